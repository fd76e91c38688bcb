#pragma once
// The check every executable passes before the launcher trusts or starts it: a valid Authenticode signature
// whose chain verifies for code signing with revocation checked over the whole chain, and a signing
// certificate that names the official publisher as common name and organisation.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "domain/official_installation.hpp"
#include "support/app_error.hpp"
#include "support/unique_fd.hpp"

namespace qel::platform {

inline constexpr std::string_view official_publisher = domain::official_signer_name;

// What identifies the verified file on disk; a caller that starts the file compares it with the path first.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t change_time_sec = 0;
    std::int64_t change_time_nsec = 0;

    bool operator==(const FileIdentity&) const = default;
};

// An executable that passed the check. It keeps the file open with a read lock until it is released, so
// cooperating writers cannot change it in the meantime. Move-only; releasing closes the descriptor.
class VerifiedFile {
public:
    VerifiedFile(std::filesystem::path path, int fd, FileIdentity identity) noexcept;
    VerifiedFile(VerifiedFile&& other) noexcept = default;
    VerifiedFile& operator=(VerifiedFile&& other) noexcept = default;

    const std::filesystem::path& path() const noexcept { return path_; }
    int fd() const noexcept { return fd_.get(); }
    const FileIdentity& identity() const noexcept { return identity_; }

private:
    std::filesystem::path path_;  // exactly as given to the check
    support::UniqueFd fd_;  // closing it also drops its OFD lock
    FileIdentity identity_;
};

// OFFICIAL_SIGNATURE_INVALID, OFFICIAL_SIGNATURE_UNAVAILABLE or OFFICIAL_PUBLISHER_MISMATCH, never with details.
Result<VerifiedFile> verify_official_signature(const std::filesystem::path& path);

// Both names equal the official publisher, ASCII letters compared without case; nothing else is normalised.
bool is_official_publisher(std::string_view common_name, std::string_view organisation);

}  // namespace qel::platform
