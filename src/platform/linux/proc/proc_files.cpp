/*
 * Opens a process folder and reads files and links relative to its descriptor, reporting failure
 * as an empty result or an invalid descriptor. parse_decimal is the strict number reader for the
 * text so obtained.
 */
#include "platform/linux/proc/proc_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>

namespace qel::platform::linux_proc {

support::UniqueFd open_process_folder(unsigned long pid) {
    const std::string path = "/proc/" + std::to_string(pid);
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return support::UniqueFd(fd);
}

std::optional<std::string> read_leading_bytes(int folder_fd, const char* name, std::size_t max_bytes) {
    int fd;
    do {
        // With O_NOFOLLOW a name that is itself a symbolic link fails to open; links are read
        // through read_link instead.
        fd = ::openat(folder_fd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::nullopt;
    const support::UniqueFd file(fd);
    std::string bytes(max_bytes, '\0');
    std::size_t filled = 0;
    // One read may return less than asked, so this goes on until end of file or the cap; a longer
    // file is cut without notice.
    while (filled < max_bytes) {
        const ssize_t got = ::read(file.get(), bytes.data() + filled, max_bytes - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return bytes;
}

std::optional<std::string> read_link(int folder_fd, const char* name, int* error) {
    // Paths in /proc links are at most PATH_MAX; a longer answer is cut and refused below.
    std::string target(4096, '\0');
    const ssize_t got = ::readlinkat(folder_fd, name, target.data(), target.size());
    // readlinkat gives no sign of truncation, so a target that fills all 4096 bytes is refused;
    // 4095 is the longest accepted.
    if (got < 0 || static_cast<std::size_t>(got) >= target.size()) {
        if (error) *error = got < 0 ? errno : ENAMETOOLONG;
        return std::nullopt;
    }
    target.resize(static_cast<std::size_t>(got));
    return target;
}

std::optional<std::uint64_t> parse_decimal(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first non-digit, so the end check is what refuses "12 ns"; a sign,
    // leading space or overflow sets error.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace qel::platform::linux_proc
