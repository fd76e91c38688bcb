#include "platform/folder_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace qel::platform {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};

std::optional<support::UnixInstant> birth_time(int folder_fd, const char* name) {
    struct statx info {};
    if (::statx(folder_fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BTIME, &info) != 0) return std::nullopt;
    // A file system that keeps no creation time leaves the bit clear.
    if ((info.stx_mask & STATX_BTIME) == 0) return std::nullopt;
    return support::UnixInstant{info.stx_btime.tv_sec, info.stx_btime.tv_nsec};
}

}  // namespace

std::optional<std::vector<FolderEntry>> list_folder_birth_times(const std::filesystem::path& folder,
                                                                std::size_t max_entries) {
    // O_NONBLOCK | O_DIRECTORY: anything but a folder is refused at once, never waited on.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
    if (!dir) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<FolderEntry> entries;
    while (entries.size() < max_entries) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) break;  // the end, or a listing error: what was read stands
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        entries.push_back(FolderEntry{entry->d_name, birth_time(::dirfd(dir.get()), entry->d_name)});
    }
    return entries;
}

}  // namespace qel::platform
