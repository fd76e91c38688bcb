#pragma once
// Downloading the official installer: one GET of the official download address over HTTPS, redirects followed
// only to the official hosts, the response checked before anything is stored, and the body streamed into a fresh
// file of the installer folder, refused unless it starts like a Windows executable and stays within 64 MiB.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "support/app_error.hpp"
#include "support/atomic_file.hpp"
#include "support/https_client.hpp"
#include "support/url.hpp"

namespace qel::infra {

inline constexpr std::string_view installer_accept_type = "application/octet-stream";
inline constexpr std::chrono::seconds installer_connect_timeout{15};
inline constexpr std::chrono::seconds installer_total_timeout{120};
// A redirect is followed only while at most this many addresses were requested before it.
inline constexpr std::size_t installer_redirect_limit = 3;
inline constexpr std::string_view installer_redirect_rejected = "official installer redirect rejected";
inline constexpr std::uint64_t installer_size_limit = 67'108'864;  // 64 MiB, over the whole file
inline constexpr std::size_t installer_copy_buffer_bytes = 32'768;
inline constexpr std::string_view installer_leading_bytes = "MZ";
inline constexpr std::string_view installer_folder_name = "installers";
inline constexpr std::string_view installer_file_prefix = "RobloxPlayerInstaller-";
inline constexpr std::size_t installer_file_random_length = 6;
inline constexpr std::string_view installer_file_suffix = ".exe";

// Scheme "https", no user name or password, no explicit port, no fragment, and a host that is exactly the
// official website's host or the official download host.
bool is_official_download_url(const support::Url& url);

// Follows `next` while at most `installer_redirect_limit` addresses were visited before it and `next` is
// official; otherwise refuses with `installer_redirect_rejected`.
std::expected<void, std::string> installer_redirect_policy(const support::Url& next,
                                                           std::span<const support::Url> visited);

// The installer file while it is written: its descriptor (owned by the caller) and the operations used on it.
struct InstallerFile {
    support::FileOps& ops;
    int fd;
};

// Copies the body into the file: "MZ" first, then chunks of at most 32 KiB, refused once the total passes
// 64 MiB (nothing more is written then). The file is neither flushed nor closed here.
Status copy_installer_download(support::BodyReader& body, InstallerFile& file);

// The error codes of storage and download failures; the underlying error is dropped.
AppError installer_storage_error(const std::error_code& cause);
AppError download_failed_error(const std::error_code& cause);

// How a download is made. The program uses the defaults; tests shorten the waits, trust their own root, send
// the connections to a local server and make single file operations or the random source fail.
struct InstallerDownloadOptions {
    std::chrono::milliseconds connect_timeout = installer_connect_timeout;
    std::chrono::milliseconds total_timeout = installer_total_timeout;
    std::optional<std::filesystem::path> ca_file;
    std::vector<std::string> connect_to;
    support::FileOps* file_ops = nullptr;  // nothing: the real system calls
    // The random part of the file name; nothing when the random source fails.
    std::function<std::optional<std::string>()> draw_file_suffix;
};

// Creates the installer folder below `base_folder`, downloads the official installer into a new file there and
// returns its path; the file is flushed, closed and left in place. Every failure after the file was created
// deletes it.
Result<std::filesystem::path> download_official_installer(const std::filesystem::path& base_folder,
                                                          const InstallerDownloadOptions& options = {});

}  // namespace qel::infra
