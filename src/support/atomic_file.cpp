#include "support/atomic_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "support/random_name.hpp"

namespace qel::support {

std::optional<std::string> FileOps::draw_temp_name() { return random_temp_name(); }

int FileOps::create_new_file(const std::filesystem::path& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

ssize_t FileOps::write_some(int fd, const char* data, std::size_t size) { return ::write(fd, data, size); }

int FileOps::sync_file(int fd) { return ::fsync(fd); }

int FileOps::close_file(int fd) { return ::close(fd); }

int FileOps::rename_over(const std::filesystem::path& from, const std::filesystem::path& to) {
    return std::rename(from.c_str(), to.c_str());
}

int FileOps::remove_file(const std::filesystem::path& path) { return ::unlink(path.c_str()); }

int FileOps::sync_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    const int synced = ::fsync(fd);
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return synced;
}

bool FileOps::create_folders(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);  // false without an error when it exists already
    if (error) return false;
    return std::filesystem::is_directory(folder, error);
}

std::expected<std::string, FileReadError> FileOps::read_back(const std::filesystem::path& path, std::size_t cap) {
    return read_file_capped(path, cap);
}

FileOps& system_file_ops() {
    static FileOps ops;  // stateless
    return ops;
}

bool write_all(FileOps& ops, int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ops.write_some(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write that takes nothing would repeat forever.
        if (wrote == 0) return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

bool sync_all(FileOps& ops, int fd) {
    int synced;
    do {
        synced = ops.sync_file(fd);
    } while (synced != 0 && errno == EINTR);
    return synced == 0;
}

namespace {

// Creates the temporary file; its descriptor and path, or nothing (and nothing left behind).
struct TempFile {
    int fd;
    std::filesystem::path path;
};

std::optional<TempFile> create_temp_file(FileOps& ops, const std::filesystem::path& folder) {
    for (std::size_t attempt = 0; attempt < temp_name_attempts; ++attempt) {
        const auto name = ops.draw_temp_name();
        if (!name) return std::nullopt;
        std::filesystem::path path = folder.empty() ? std::filesystem::path(*name) : folder / *name;
        const int fd = ops.create_new_file(path);
        if (fd >= 0) return TempFile{fd, std::move(path)};
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

// The shared core: everything up to and including the rename. On failure the temporary file is gone and the
// target untouched.
Status replace_in_folder(FileOps& ops, const std::filesystem::path& folder, const std::filesystem::path& target,
                         std::string_view bytes, std::string_view failure_code) {
    auto temp = create_temp_file(ops, folder);
    if (!temp) return fail(failure_code);

    const auto abandon = [&](bool still_open) {
        if (still_open) ops.close_file(temp->fd);
        ops.remove_file(temp->path);  // a failed delete is ignored: the target is what matters
        return fail(failure_code);
    };

    if (!write_all(ops, temp->fd, bytes)) return abandon(true);
    if (!sync_all(ops, temp->fd)) return abandon(true);
    // The descriptor is released even when close reports an error, but such an error may mean lost data.
    if (ops.close_file(temp->fd) != 0) return abandon(false);
    if (ops.rename_over(temp->path, target) != 0) return abandon(false);

    // The rename has happened: the target already holds the new bytes and cannot be put back. A failed folder
    // flush only means the rename might not survive a crash of the machine, so it is not reported as a failure;
    // doing so would tell the caller "unchanged" about a file that has changed. (Some file systems refuse fsync
    // on folders altogether.)
    const std::filesystem::path synced_folder = folder.empty() ? std::filesystem::path(".") : folder;
    (void)ops.sync_folder(synced_folder);
    return {};
}

bool is_plain_file_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

}  // namespace

Status write_file_atomically(const std::filesystem::path& folder, std::string_view file_name, std::string_view bytes,
                             FileOps& ops) {
    if (!is_plain_file_name(file_name)) return fail("SETTINGS_WRITE_FAILED");
    const std::filesystem::path target = folder / std::filesystem::path(std::string(file_name));
    if (auto replaced = replace_in_folder(ops, folder, target, bytes, "SETTINGS_WRITE_FAILED"); !replaced) {
        return replaced;
    }
    // Read back exactly as many bytes as were written: anything longer is seen as too large, so a target that
    // changed in between is caught by length as well as by content.
    auto read = ops.read_back(target, bytes.size());
    if (!read) {
        return fail(read.error() == FileReadError::too_large ? "SETTINGS_VERIFY_FAILED" : "SETTINGS_READ_FAILED");
    }
    if (*read != bytes) return fail("SETTINGS_VERIFY_FAILED");
    return {};
}

Status write_file_atomically(const std::filesystem::path& folder, std::string_view file_name,
                             std::string_view bytes) {
    return write_file_atomically(folder, file_name, bytes, system_file_ops());
}

Status replace_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                               std::string_view failure_code, FileOps& ops) {
    if (!is_plain_file_name(target.filename().native())) return fail(failure_code);
    const std::filesystem::path folder = target.parent_path();
    if (!folder.empty() && !ops.create_folders(folder)) return fail(failure_code);
    return replace_in_folder(ops, folder, target, bytes, failure_code);
}

Status replace_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                               std::string_view failure_code) {
    return replace_file_atomically(target, bytes, failure_code, system_file_ops());
}

}  // namespace qel::support
