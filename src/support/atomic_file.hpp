#pragma once
// Replacing a file so that readers see either the old bytes or the new ones, never a mixture: the bytes go to a
// new temporary file beside the target and are flushed to the disk, and the temporary file is renamed over the
// target, then the folder is flushed. Any failure before the rename leaves no temporary file and the target as
// it was.
//
// The temporary file is written without a name (O_TMPFILE) and only given one, ".tmp" and six random letters or
// digits, taken only when free, once its bytes are on the disk; the rename follows at once. A process killed
// while writing thus leaves nothing, except in the few system calls between naming and renaming. Where the file
// system has no unnamed files the temporary file is created under its name from the start. Either way the next
// replacement in the folder first removes the temporary files that no running process holds any more
// (temp_leftovers.hpp).

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/app_error.hpp"
#include "support/file_read.hpp"

namespace qel::support {

// The file operations an atomic replacement performs. Every default is the real system call; a test derives
// from this class and overrides one operation to make exactly that step fail. Operations that return int follow
// the system-call convention: 0 (or a descriptor) on success, -1 with errno set on failure.
class FileOps {
public:
    FileOps() = default;
    FileOps(const FileOps&) = delete;
    FileOps& operator=(const FileOps&) = delete;
    virtual ~FileOps() = default;

    // A fresh temporary name; nothing when the random source fails.
    virtual std::optional<std::string> draw_temp_name();
    // Creates the file only if no file of that name exists, open for reading and writing; errno EEXIST when the
    // name is taken.
    virtual int create_new_file(const std::filesystem::path& path);
    // Creates a file without a name in `folder`, open for reading and writing; -1 where the kernel or the file
    // system has no such files.
    virtual int create_unnamed_file(const std::filesystem::path& folder);
    // Gives the unnamed file open as `fd` the name `path`, never replacing a file; errno EEXIST when it is taken.
    virtual int link_file(int fd, const std::filesystem::path& path);
    // Writes some of the bytes: how many were written, or -1 with errno (EINTR when interrupted).
    virtual ssize_t write_some(int fd, const char* data, std::size_t size);
    virtual int sync_file(int fd);
    virtual int close_file(int fd);
    // Moves `from` onto `to`, replacing whatever `to` names (a symbolic link is replaced, not followed).
    virtual int rename_over(const std::filesystem::path& from, const std::filesystem::path& to);
    virtual int remove_file(const std::filesystem::path& path);
    // Flushes the folder's entries, so that a completed rename survives a crash.
    virtual int sync_folder(const std::filesystem::path& folder);
    // Removes the temporary files that earlier writers left in the folder (remove_leftover_temp_files).
    virtual void tidy_folder(const std::filesystem::path& folder);
    // Creates the folder and its missing parents; true when it exists afterwards.
    virtual bool create_folders(const std::filesystem::path& folder);
    // Reads the replaced file back (at most `cap` bytes; see read_file_capped).
    virtual std::expected<std::string, FileReadError> read_back(const std::filesystem::path& path, std::size_t cap);
};

// The real system calls.
FileOps& system_file_ops();

// Writes every byte, going on after short and interrupted writes; false on a failure (errno tells which).
bool write_all(FileOps& ops, int fd, std::string_view bytes);
// Flushes the file to the disk, repeating an interrupted flush; false on a failure.
bool sync_all(FileOps& ops, int fd);

// How many taken temporary names in a row are tolerated before the creation gives up.
inline constexpr std::size_t temp_name_attempts = 65'536;

// The settings store's replacement: `file_name` (a plain name) inside the existing `folder`, which is never
// created. Failures up to the rename are SETTINGS_WRITE_FAILED with the target unchanged. Afterwards the target is
// read back: a read failure is SETTINGS_READ_FAILED, different content SETTINGS_VERIFY_FAILED; in both cases the
// target keeps what the rename put there.
Status write_file_atomically(const std::filesystem::path& folder, std::string_view file_name, std::string_view bytes);
Status write_file_atomically(const std::filesystem::path& folder, std::string_view file_name, std::string_view bytes,
                             FileOps& ops);

// The tools' replacement: creates the target's parent folder first and reads nothing back. Every failure carries
// `failure_code`; the target is unchanged.
Status replace_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                               std::string_view failure_code = "SETTINGS_WRITE_FAILED");
Status replace_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                               std::string_view failure_code, FileOps& ops);

}  // namespace qel::support
