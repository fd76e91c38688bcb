#pragma once
// Reading a whole file of bounded size. Only regular files are read: a FIFO, a device or a folder at the path
// is refused without blocking, so a planted special file can neither hang the caller nor feed it endless data.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace qel::support {

enum class FileReadError {
    not_found,    // nothing exists at the path (a folder on the way is missing or is not a folder)
    not_regular,  // something other than a regular file, or a refused symbolic link
    too_large,    // more than the cap: at least cap + 1 bytes were seen
    failed,       // opening, inspecting or reading failed otherwise
};

struct FileReadOptions {
    // Refuse a symbolic link at the last component of the path (as not_regular) instead of following it.
    // Links in the folders above are still followed.
    bool refuse_symlink = false;
};

// The file's bytes, at most `cap` of them. Reads at most cap + 1 bytes, so a file that grows while it is read
// is still bounded.
std::expected<std::string, FileReadError> read_file_capped(const std::filesystem::path& path, std::size_t cap,
                                                           FileReadOptions options = {});

// The last bytes of a file that may still be growing, and the size it had when it was opened.
struct FileTail {
    std::string bytes;
    std::uint64_t size = 0;
};

// At most `max_bytes` read from the position size - max_bytes (or 0) to the end, with the same refusals as
// read_file_capped (never too_large). The file is read, never locked, so its writer is not disturbed.
std::expected<FileTail, FileReadError> read_file_tail(const std::filesystem::path& path, std::size_t max_bytes,
                                                      FileReadOptions options = {});

}  // namespace qel::support
