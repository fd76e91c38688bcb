#include "platform/linux/proc/proc_process_list.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/linux/proc/proc_files.hpp"
#include "platform/linux/proc/proc_process_source.hpp"
#include "platform/linux/proc/proc_stat.hpp"

namespace qel::platform::linux_proc {

namespace {

// A process of the list as read now, and whether the Wine loader runs it.
struct Reading {
    ProcessListEntry entry;
    bool wine_loader = false;
};

// Whether `pid` names a process rather than one of its threads: every thread has a folder under /proc as well,
// but the first entry of a folder's task list is always its thread group's leader, whose pid is the process's.
// (Reading the first entry is half the cost of the status file's Tgid line.)
bool is_process(int folder_fd, std::uint32_t pid) {
    const support::UniqueFd tasks(::openat(folder_fd, "task", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!tasks) return false;
    alignas(dirent64) char buffer[256];
    for (;;) {
        const long got = ::syscall(SYS_getdents64, tasks.get(), buffer, sizeof buffer);
        if (got <= 0) return false;
        for (long at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            at += entry->d_reclen;
            const std::string_view name(entry->d_name);
            if (name == "." || name == "..") continue;
            return parse_decimal(name) == pid;
        }
    }
}

// One process: the exe link alone for most, the command line for the Wine loader, and the stat file (short name
// and state) only when the image may not be read, which is also how zombies are left out. A process with no image
// at all (a kernel thread, a zombie, or one gone since) is left out at once: on a machine whose kernel threads
// are listed they are most of /proc, and their stat files are the costly part of a walk. `check_process`: the pid
// was not found in a listing of /proc, and may be a thread's.
std::optional<Reading> read_process(int proc_fd, std::uint32_t pid, bool check_process) {
    Reading reading;
    reading.entry.pid = pid;
    const std::string folder = std::to_string(pid);
    support::UniqueFd process;
    const auto open_folder = [&] {
        if (!process)
            process = support::UniqueFd(::openat(proc_fd, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        return process.get() >= 0;
    };
    int link_error = 0;
    if (auto target = read_link(proc_fd, (folder + "/exe").c_str(), &link_error)) {
        if (check_process && (!open_folder() || !is_process(process.get(), pid))) return std::nullopt;
        std::optional<std::string> command_line;
        reading.wine_loader = is_wine_loader(last_path_component(strip_deleted(*target)));
        if (reading.wine_loader && open_folder())
            command_line = read_leading_bytes(process.get(), "cmdline", command_line_bytes);
        reading.entry.image_name = image_name_of(*target, command_line);
        if (reading.entry.image_name) return reading;
    } else if (link_error == ENOENT) {
        return std::nullopt;
    }
    if (!open_folder()) return std::nullopt;  // gone since
    if (check_process && !is_process(process.get(), pid)) return std::nullopt;
    const auto text = read_leading_bytes(process.get(), "stat", 4096);
    if (!text) return std::nullopt;
    const auto stat = parse_proc_stat(*text);
    if (stat && stat->state == 'Z') return std::nullopt;
    const auto open = text->find('(');
    const auto close = text->rfind(')');
    if (open != std::string::npos && close != std::string::npos && close > open) {
        reading.entry.short_name = text->substr(open + 1, close - open - 1);
    }
    return reading;
}

support::UniqueFd open_proc() {
    return support::UniqueFd(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

}  // namespace

std::optional<std::uint64_t> last_pid_handed_out() {
    const support::UniqueFd sys(::open("/proc/sys/kernel", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!sys) return std::nullopt;
    auto text = read_leading_bytes(sys.get(), "ns_last_pid", 32);
    if (!text) return std::nullopt;
    std::string_view value(*text);
    if (value.ends_with('\n')) value.remove_suffix(1);
    return parse_decimal(value);
}

std::optional<std::uint64_t> forks_since_boot() {
    const auto proc = open_proc();
    if (!proc) return std::nullopt;
    const auto text = read_leading_bytes(proc.get(), "stat", 1 << 16);
    if (!text) return std::nullopt;
    const std::string_view all(*text);
    const auto at = all.find("\nprocesses ");
    if (at == std::string_view::npos) return std::nullopt;
    auto value = all.substr(at + 11);
    return parse_decimal(value.substr(0, value.find('\n')));
}

RememberedProcessList::RememberedProcessList(WatchedEntry watched, ListCadence cadence)
    : watched_(std::move(watched)), cadence_(cadence) {}

bool RememberedProcessList::read_each_list(const Known& known) const {
    return known.wine_loader || known.young_lists_left > 0 || !watched_ || watched_(known.entry);
}

ProcessList RememberedProcessList::list() {
    // The pid first: a fork between the two readings then counts among the next list's pids, not its forks.
    const auto last_pid = last_pid_handed_out();
    const auto forks = forks_since_boot();
    if (!walked_ || lists_since_walk_ + 1 >= cadence_.walk_every) return walk(last_pid, forks, true);
    ++lists_since_walk_;
    const bool can_follow = last_pid && last_pid_ && forks && forks_ && *last_pid >= *last_pid_ &&
                            static_cast<double>(*last_pid - *last_pid_) <=
                                cadence_.most_new_pids_per_process *
                                    static_cast<double>(known_.size() + imageless_.size()) &&
                            *forks >= *forks_ && *forks - *forks_ <= *last_pid - *last_pid_;
    if (!can_follow) {
        const auto outcome = walk(last_pid, forks, false).outcome;
        if (outcome != ProcessList::Outcome::complete) {
            auto partial = known_list();  // what was listed before the walk broke off
            partial.outcome = outcome;
            return partial;
        }
    } else {
        forks_ = forks;
        follow_new_pids(*last_pid);
    }
    read_again();
    return known_list();
}

ProcessList RememberedProcessList::known_list() const {
    ProcessList list;
    list.entries.reserve(known_.size());
    for (const auto& [pid, known] : known_) list.entries.push_back(known.entry);
    return list;
}

ProcessList RememberedProcessList::walk(std::optional<std::uint64_t> last_pid, std::optional<std::uint64_t> forks,
                                        bool read_all) {
    ProcessList list;
    auto previous = std::exchange(known_, {});
    auto imageless = std::exchange(imageless_, {});
    const bool first = !walked_;
    walked_ = false;
    look_again_.clear();
    if (read_all) lists_since_walk_ = 0;
    last_pid_ = last_pid;
    forks_ = forks;
    std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), &::closedir);
    if (!proc) {
        list.outcome = ProcessList::Outcome::unavailable;
        return list;
    }
    const int proc_fd = ::dirfd(proc.get());
    bool any_entry = false;  // a process entry has been read
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(proc.get());
        if (entry == nullptr) {
            if (errno != 0) {
                list.outcome = any_entry ? ProcessList::Outcome::incomplete : ProcessList::Outcome::unavailable;
            }
            break;
        }
        const auto pid = parse_decimal(entry->d_name);
        if (!pid || *pid == 0 || *pid > std::numeric_limits<std::uint32_t>::max()) continue;
        any_entry = true;  // a failure from here on breaks off a list that had begun
        const auto id = static_cast<std::uint32_t>(*pid);
        const auto before = previous.find(id);
        const auto inode = static_cast<std::uint64_t>(entry->d_ino);
        if (!read_all && before != previous.end() && inode != 0 && before->second.folder_inode == inode) {
            known_.emplace(id, before->second);  // the same folder: the same process, read again only if it may change
            continue;
        }
        const auto none = imageless.find(id);
        if (!read_all && none != imageless.end() && inode != 0 && none->second == inode) {
            imageless_.emplace(id, inode);  // still the kernel thread or zombie it was
            continue;
        }
        auto reading = read_process(proc_fd, id, false);
        if (!reading) imageless_.emplace(id, inode);
        if (reading) {
            list.entries.push_back(reading->entry);
            // A process already running at the first list has most likely long finished its start; one that
            // appeared since the last walk may still be in it.
            const unsigned young = first                   ? 0
                                   : before == previous.end() ? cadence_.young_lists
                                   : before->second.young_lists_left > 0 ? before->second.young_lists_left - 1
                                                                         : 0;
            known_.emplace(id, Known{std::move(reading->entry), reading->wine_loader, young, !read_all, inode});
        }
    }
    // Only a whole list can be followed from; otherwise the next list walks again.
    walked_ = list.outcome == ProcessList::Outcome::complete;
    return list;
}

void RememberedProcessList::follow_new_pids(std::uint64_t last_pid) {
    const auto proc = open_proc();
    std::vector<std::uint32_t> candidates = std::exchange(look_again_, {});
    const std::size_t retried = candidates.size();
    for (std::uint64_t pid = *last_pid_ + 1; pid <= last_pid; ++pid) {
        if (pid <= std::numeric_limits<std::uint32_t>::max()) candidates.push_back(static_cast<std::uint32_t>(pid));
    }
    last_pid_ = last_pid;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const auto pid = candidates[i];
        // A pid handed out anew is no longer the process remembered under it.
        if (i >= retried) known_.erase(pid);
        auto reading = proc ? read_process(proc.get(), pid, true) : std::nullopt;
        if (reading) {
            known_.insert_or_assign(pid, Known{std::move(reading->entry), reading->wine_loader, cadence_.young_lists,
                                               true});
        } else if (i >= retried) {
            look_again_.push_back(pid);  // not visible yet, or gone already: once more, next time
        }
    }
}

void RememberedProcessList::read_again() {
    const auto proc = open_proc();
    for (auto it = known_.begin(); it != known_.end();) {
        Known& known = it->second;
        if (std::exchange(known.read_in_this_list, false) || !read_each_list(known)) {
            ++it;
            continue;
        }
        auto reading = proc ? read_process(proc.get(), it->first, false) : std::nullopt;
        if (!reading) {
            it = known_.erase(it);
            continue;
        }
        known.entry = std::move(reading->entry);
        known.wine_loader = reading->wine_loader;
        if (known.young_lists_left > 0) --known.young_lists_left;
        ++it;
    }
}

}  // namespace qel::platform::linux_proc
