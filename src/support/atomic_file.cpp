#include "support/atomic_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include "support/random_name.hpp"
#include "support/temp_leftovers.hpp"

namespace qel::support {

std::optional<std::string> FileOps::draw_temp_name() { return random_temp_name(); }

int FileOps::create_new_file(const std::filesystem::path& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int FileOps::create_unnamed_file(const std::filesystem::path& folder) {
    int fd;
    do {
        fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int FileOps::link_file(int fd, const std::filesystem::path& path) {
    const std::string own = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, own.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno == EEXIST) return -1;
    // Without /proc the kernel links the descriptor itself, but only for a caller allowed to search any folder.
    return ::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH);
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

void FileOps::tidy_folder(const std::filesystem::path& folder) { remove_leftover_temp_files(folder); }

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

// The temporary file while it is written: its descriptor, and its name once it has one.
struct TempFile {
    int fd;
    std::filesystem::path path;
};

std::filesystem::path in_folder(const std::filesystem::path& folder, const std::string& name) {
    return folder.empty() ? std::filesystem::path(name) : folder / name;
}

// Gives a fresh temporary name beside the target through `make_name` (0, or -1 with errno, EEXIST for a taken
// name), drawing again while names are taken. Nothing when no name could be drawn, when every attempt found its
// name taken, or when `make_name` failed otherwise; only in the last case is `refused` set.
template <class MakeName>
std::optional<std::filesystem::path> take_temp_name(FileOps& ops, const std::filesystem::path& folder,
                                                    MakeName make_name, bool* refused = nullptr) {
    if (refused) *refused = false;
    for (std::size_t attempt = 0; attempt < temp_name_attempts; ++attempt) {
        const auto name = ops.draw_temp_name();
        if (!name) return std::nullopt;
        std::filesystem::path path = in_folder(folder, *name);
        if (make_name(path) == 0) return path;
        if (errno != EEXIST) {
            if (refused) *refused = true;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

enum class Written { done, failed, unnamed_unusable };

// The bytes into a file without a name, flushed, then named: a write killed before the name is given leaves
// nothing behind. `unnamed_unusable` when the file system refuses unnamed files or this one cannot be linked.
Written write_unnamed(FileOps& ops, const std::filesystem::path& folder, std::string_view bytes, TempFile* temp) {
    const int fd = ops.create_unnamed_file(folder.empty() ? std::filesystem::path(".") : folder);
    if (fd < 0) return Written::unnamed_unusable;
    if (!write_all(ops, fd, bytes) || !sync_all(ops, fd)) {
        ops.close_file(fd);  // the file never had a name: nothing is left
        return Written::failed;
    }
    bool refused = false;
    auto path = take_temp_name(
        ops, folder, [&](const std::filesystem::path& candidate) { return ops.link_file(fd, candidate); }, &refused);
    if (!path) {
        ops.close_file(fd);
        // A broken random source, or a folder full of taken names, fails the other way of writing just as well.
        return refused ? Written::unnamed_unusable : Written::failed;
    }
    *temp = TempFile{fd, std::move(*path)};
    return Written::done;
}

// The bytes into a new named file, flushed; a failure removes it again.
Written write_named(FileOps& ops, const std::filesystem::path& folder, std::string_view bytes, TempFile* temp) {
    int fd = -1;
    auto path = take_temp_name(ops, folder, [&](const std::filesystem::path& candidate) {
        fd = ops.create_new_file(candidate);
        return fd < 0 ? -1 : 0;
    });
    if (!path) return Written::failed;
    if (!write_all(ops, fd, bytes) || !sync_all(ops, fd)) {
        ops.remove_file(*path);  // a failed delete is ignored: the target is what matters
        ops.close_file(fd);
        return Written::failed;
    }
    *temp = TempFile{fd, std::move(*path)};
    return Written::done;
}

// The shared core: everything up to and including the rename. On failure no temporary file is left and the
// target is untouched. The temporary file stays open for as long as it has a name, which is what tells the
// tidying of another writer that it is in use.
Status replace_in_folder(FileOps& ops, const std::filesystem::path& folder, const std::filesystem::path& target,
                         std::string_view bytes, std::string_view failure_code) {
    ops.tidy_folder(folder);

    TempFile temp{-1, {}};
    Written written = write_unnamed(ops, folder, bytes, &temp);
    if (written == Written::unnamed_unusable) written = write_named(ops, folder, bytes, &temp);
    if (written != Written::done) return fail(failure_code);

    if (ops.rename_over(temp.path, target) != 0) {
        ops.remove_file(temp.path);
        ops.close_file(temp.fd);
        return fail(failure_code);
    }

    // The rename has happened: the target already holds the new bytes and cannot be put back. A failed folder
    // flush only means the rename might not survive a crash of the machine, so it is not reported as a failure;
    // doing so would tell the caller "unchanged" about a file that has changed. (Some file systems refuse fsync
    // on folders altogether.) The same holds for closing: the bytes were flushed before the rename.
    const std::filesystem::path synced_folder = folder.empty() ? std::filesystem::path(".") : folder;
    (void)ops.sync_folder(synced_folder);
    (void)ops.close_file(temp.fd);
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
