#include "support/file_read.hpp"
#include "support/unique_fd.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace qel::support {

namespace {

constexpr std::size_t chunk_size = 64 * 1024;

}  // namespace

std::expected<std::string, FileReadError> read_file_capped(const std::filesystem::path& path, std::size_t cap,
                                                           FileReadOptions options) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer before fstat could refuse it.
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    if (options.refuse_symlink) flags |= O_NOFOLLOW;
    int fd;
    do {
        fd = ::open(path.c_str(), flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::unexpected(FileReadError::not_found);
        if (errno == ELOOP && options.refuse_symlink) return std::unexpected(FileReadError::not_regular);
        return std::unexpected(FileReadError::failed);
    }
    const UniqueFd file(fd);

    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return std::unexpected(FileReadError::failed);
    if (!S_ISREG(info.st_mode)) return std::unexpected(FileReadError::not_regular);

    const std::size_t limit = cap == std::numeric_limits<std::size_t>::max() ? cap : cap + 1;
    std::string bytes;
    // The size is only a hint: the file may change between fstat and the reads.
    const auto hinted = info.st_size > 0 ? static_cast<std::uintmax_t>(info.st_size) : 0;
    bytes.reserve(static_cast<std::size_t>(std::min<std::uintmax_t>(hinted, limit)));
    while (bytes.size() < limit) {
        const std::size_t want = std::min(chunk_size, limit - bytes.size());
        const std::size_t old_size = bytes.size();
        bytes.resize(old_size + want);
        const ssize_t got = ::read(file.get(), bytes.data() + old_size, want);
        if (got < 0) {
            bytes.resize(old_size);
            if (errno == EINTR) continue;
            return std::unexpected(FileReadError::failed);
        }
        bytes.resize(old_size + static_cast<std::size_t>(got));
        if (got == 0) break;
    }
    if (bytes.size() > cap) return std::unexpected(FileReadError::too_large);
    return bytes;
}

}  // namespace qel::support
