#pragma once
// The per-user store of downloaded revocation lists: one file per distribution point, in the application's
// cache folder. A file holds one list in DER, is only ever replaced whole, and is trusted for nothing: every list
// read back is judged like a download. One lock file per distribution point lets processes that need the same
// list fetch it once between them.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/authenticode/openssl_handles.hpp"
#include "support/unique_fd.hpp"

namespace qel::platform::authenticode {

// A distribution point's lock: held until released, busy when another holder kept it past the deadline, or
// unavailable when no lock file can be had at all (no folder, one that cannot be written).
struct CrlLock {
    enum class State { held, busy, unavailable };
    State state = State::unavailable;
    support::UniqueFd fd;
};

class CrlCache {
public:
    // `folder` is where the files go; none: nothing is kept and nothing is locked.
    CrlCache(std::optional<std::filesystem::path> folder, std::size_t max_bytes)
        : folder_(std::move(folder)), max_bytes_(max_bytes) {}

    const std::optional<std::filesystem::path>& folder() const { return folder_; }
    // Where the list of `address` is kept; none without a folder.
    std::optional<std::filesystem::path> file_of(std::string_view address) const;

    // The list kept for `address`, when there is a readable one. A file that cannot be a kept list (no list, too
    // long, a link or anything but a regular file) is removed.
    X509CrlPtr read(std::string_view address) const;
    // Removes what is kept for `address`.
    void remove(std::string_view address) const;
    // Keeps the list `der` for `address` in place of what was there; false when it could not be written.
    bool write(std::string_view address, std::string_view der) const;

    // Creates the folder if need be and takes the lock of `address`, shared by every process of the user, waiting
    // until `deadline` at most.
    CrlLock lock(std::string_view address, std::chrono::steady_clock::time_point deadline) const;

    // The file names used for `address`: a digest of it, so any address makes a plain and fixed-length name.
    static std::string file_name(std::string_view address);
    static std::string lock_file_name(std::string_view address);

private:
    std::optional<std::filesystem::path> folder_;
    std::size_t max_bytes_;
};

// The cache of this user: "crl" in the application's cache folder (`$XDG_CACHE_HOME`, else `~/.cache`), or none.
CrlCache user_crl_cache(std::size_t max_bytes);

}  // namespace qel::platform::authenticode
