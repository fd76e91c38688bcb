/*
 * Reads files whole or from the tail. Both readers open the path through one helper, which hands
 * on a descriptor and its fstat data only for a regular file, then share one loop that appends
 * chunks to a string. The whole-file reader treats more than the cap as an error, while the tail
 * reader seeks first and keeps what it gets. The type check uses the open descriptor, so the file
 * checked is the file read.
 */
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

struct OpenedFile {
    UniqueFd fd;
    struct stat info {};
};

// The file open for reading once it is known to be a regular file.
std::expected<OpenedFile, FileReadError> open_regular_file(const std::filesystem::path& path,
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
        // O_NOFOLLOW makes open fail with ELOOP on a final symbolic link; without the option ELOOP
        // means too many links and stays a general failure.
        if (errno == ELOOP && options.refuse_symlink) return std::unexpected(FileReadError::not_regular);
        return std::unexpected(FileReadError::failed);
    }
    OpenedFile opened{UniqueFd(fd), {}};
    if (::fstat(opened.fd.get(), &opened.info) != 0) return std::unexpected(FileReadError::failed);
    if (!S_ISREG(opened.info.st_mode)) return std::unexpected(FileReadError::not_regular);
    return opened;
}

// Appends up to `limit` bytes from the current position; false on a read error.
bool read_up_to(int fd, std::size_t limit, std::string& bytes) {
    // The limit counts the string's total length. A short read only goes round again; a read of 0
    // bytes ends the loop.
    while (bytes.size() < limit) {
        const std::size_t want = std::min(chunk_size, limit - bytes.size());
        const std::size_t old_size = bytes.size();
        bytes.resize(old_size + want);
        const ssize_t got = ::read(fd, bytes.data() + old_size, want);
        if (got < 0) {
            // Cuts off the unfilled space before a retry or a failure. Shrinking allocates
            // nothing, so errno still holds the read's error.
            bytes.resize(old_size);
            if (errno == EINTR) continue;
            return false;
        }
        bytes.resize(old_size + static_cast<std::size_t>(got));
        if (got == 0) break;
    }
    return true;
}

}  // namespace

std::expected<std::string, FileReadError> read_file_capped(const std::filesystem::path& path, std::size_t cap,
                                                           FileReadOptions options) {
    auto opened = open_regular_file(path, options);
    if (!opened) return std::unexpected(opened.error());
    const int file = opened->fd.get();
    const struct stat& info = opened->info;

    // One byte past the cap tells an oversized file from one that just fits: with cap 10, an 11th
    // byte means too_large. At the largest cap, adding one would wrap to 0 and nothing would be
    // read.
    const std::size_t limit = cap == std::numeric_limits<std::size_t>::max() ? cap : cap + 1;
    std::string bytes;
    // The size is only a hint: the file may change between fstat and the reads.
    const auto hinted = info.st_size > 0 ? static_cast<std::uintmax_t>(info.st_size) : 0;
    bytes.reserve(static_cast<std::size_t>(std::min<std::uintmax_t>(hinted, limit)));
    if (!read_up_to(file, limit, bytes)) return std::unexpected(FileReadError::failed);
    if (bytes.size() > cap) return std::unexpected(FileReadError::too_large);
    return bytes;
}

std::expected<FileTail, FileReadError> read_file_tail(const std::filesystem::path& path, std::size_t max_bytes,
                                                      FileReadOptions options) {
    auto opened = open_regular_file(path, options);
    if (!opened) return std::unexpected(opened.error());
    FileTail tail;
    tail.size = opened->info.st_size > 0 ? static_cast<std::uint64_t>(opened->info.st_size) : 0;
    // With max_bytes 300, a 1000-byte file is read from 700 and a 200-byte file from 0, where the
    // unsigned subtraction would wrap.
    const std::uint64_t start = tail.size > max_bytes ? tail.size - max_bytes : 0;
    if (::lseek(opened->fd.get(), static_cast<off_t>(start), SEEK_SET) < 0) return std::unexpected(FileReadError::failed);
    tail.bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(tail.size - start, max_bytes)));
    // A file that grew since fstat can yield more than was reserved: 200 bytes then, 250 now,
    // gives 250 bytes with size still 200.
    if (!read_up_to(opened->fd.get(), max_bytes, tail.bytes)) return std::unexpected(FileReadError::failed);
    return tail;
}

}  // namespace qel::support
