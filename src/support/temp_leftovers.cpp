#include "support/temp_leftovers.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/random_name.hpp"
#include "support/unique_fd.hpp"

namespace qel::support {

namespace {

struct Candidate {
    std::string name;
    dev_t device;
    ino_t inode;
    bool in_use = false;
};

// Calls `visit` with each name in the folder open as `folder_fd`, "." and ".." left out. The descriptor stays
// the caller's.
template <class Visit>
bool for_each_entry(int folder_fd, Visit visit) {
    const int listing_fd = ::dup(folder_fd);
    if (listing_fd < 0) return false;
    DIR* listing = ::fdopendir(listing_fd);
    if (!listing) {
        ::close(listing_fd);
        return false;
    }
    ::rewinddir(listing);
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        visit(name);
    }
    ::closedir(listing);
    return true;
}

bool is_number(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Marks the candidates that some process holds open, by the identity of each descriptor's file (every
// /proc/PID/fd entry is a link to the open file itself, whatever its name now). False when /proc cannot be read.
bool mark_open_files(std::vector<Candidate>& candidates) {
    const UniqueFd proc(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!proc) return false;
    {
        // Our own descriptors must be readable, or the look would be blind to the writers of this process.
        const UniqueFd own(::openat(proc.get(), "self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!own) return false;
    }
    return for_each_entry(proc.get(), [&](std::string_view pid) {
        if (!is_number(pid)) return;
        const std::string fd_folder = std::string(pid) + "/fd";
        // Other users' processes, and processes that ended meanwhile, cannot be read: passed over.
        const UniqueFd fds(::openat(proc.get(), fd_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fds) return;
        for_each_entry(fds.get(), [&](std::string_view fd) {
            struct stat st {};
            if (::fstatat(fds.get(), std::string(fd).c_str(), &st, 0) != 0) return;
            for (auto& candidate : candidates) {
                if (candidate.device == st.st_dev && candidate.inode == st.st_ino) candidate.in_use = true;
            }
        });
    });
}

}  // namespace

bool is_temp_file_name(std::string_view name) {
    if (name.size() != 10 || !name.starts_with(".tmp")) return false;
    return std::all_of(name.begin() + 4, name.end(),
                       [](char c) { return random_name_alphabet.find(c) != std::string_view::npos; });
}

void remove_leftover_temp_files(const std::filesystem::path& folder) {
    const std::filesystem::path opened = folder.empty() ? std::filesystem::path(".") : folder;
    const UniqueFd folder_fd(::open(opened.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder_fd) return;

    std::vector<Candidate> candidates;
    const uid_t user = ::geteuid();
    for_each_entry(folder_fd.get(), [&](std::string_view name) {
        if (!is_temp_file_name(name)) return;
        const std::string owned(name);
        struct stat st {};
        if (::fstatat(folder_fd.get(), owned.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
        if (!S_ISREG(st.st_mode) || st.st_uid != user || st.st_nlink != 1) return;
        candidates.push_back({owned, st.st_dev, st.st_ino});
    });
    if (candidates.empty()) return;
    if (!mark_open_files(candidates)) return;

    for (const auto& candidate : candidates) {
        if (candidate.in_use) continue;
        // Still the same file: a name that was replaced meanwhile is someone's new file.
        struct stat st {};
        if (::fstatat(folder_fd.get(), candidate.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (st.st_dev != candidate.device || st.st_ino != candidate.inode) continue;
        (void)::unlinkat(folder_fd.get(), candidate.name.c_str(), 0);
    }
}

}  // namespace qel::support
