/*
 * Changes the nice value of the whole process by listing its threads in /proc/self/task and
 * setting them one by one. The normal value is read once, when the object is created, and both
 * priority classes are computed from it, so repeated calls do not add up. Before raising the
 * value, the code checks the capability set and RLIMIT_NICE to see whether the old value could be
 * reached again, and refuses otherwise.
 */
#include "platform/linux/processes/thread_nice_priority.hpp"

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/linux/proc/proc_files.hpp"

namespace qel::platform::linux_priority {

namespace {

std::optional<unsigned long long> nice_soft_limit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NICE, &limit) != 0) return std::nullopt;
    return static_cast<unsigned long long>(limit.rlim_cur);
}

// The effective capability set from /proc/self/status ("CapEff:\t<hex>").
bool has_effective_cap_sys_nice() {
    const auto self = linux_proc::open_process_folder(static_cast<unsigned long>(getpid()));
    if (!self) return false;
    const auto status = linux_proc::read_leading_bytes(self.get(), "status", 64 * 1024);
    if (!status) return false;
    // The leading newline ties the match to the start of a line; the 8 added below skips that
    // newline and "CapEff:".
    const auto at = status->find("\nCapEff:");
    if (at == std::string::npos) return false;
    std::size_t begin = at + 8;
    while (begin < status->size() && ((*status)[begin] == '\t' || (*status)[begin] == ' ')) ++begin;
    unsigned long long mask = 0;
    const auto parsed = std::from_chars(status->data() + begin, status->data() + status->size(), mask, 16);
    if (parsed.ec != std::errc{}) return false;
    // The mask holds one bit per capability number: CAP_SYS_NICE is 23, so a mask of 800000 (hex)
    // has it and 400000 does not.
    return (mask >> CAP_SYS_NICE) & 1ULL;
}

// On Linux PRIO_PROCESS with a thread id changes that one thread, not its whole process.
bool set_thread_nice(int tid, int nice) {
    return setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0;
}

}  // namespace

int nice_for(PriorityClass priority, int normal_nice) {
    if (priority == PriorityClass::normal) return normal_nice;
    // Capped at the highest nice value: from 0 this gives 5, from 16 it gives 19 rather than 21.
    return std::min(normal_nice + below_normal_step, max_nice);
}

bool can_return_to(int normal_nice, std::optional<unsigned long long> nice_limit, bool has_cap_sys_nice) {
    if (has_cap_sys_nice) return true;
    // An unreadable limit counts as no way back.
    if (!nice_limit) return false;
    if (*nice_limit == RLIM_INFINITY) return true;
    // The limit maps to the lowest nice value allowed: 20 - limit (limit 20 reaches 0, limit 40 reaches -20).
    const long long lowest = 20 - static_cast<long long>(std::min<unsigned long long>(*nice_limit, 40));
    // With limit 0 the lowest is 20, so no normal value qualifies; with limit 20 it is 0, which
    // admits a normal of 0 but not of -5.
    return lowest <= normal_nice;
}

std::vector<int> own_thread_ids() {
    std::vector<int> ids;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        int tid = 0;
        const auto parsed = std::from_chars(name.data(), name.data() + name.size(), tid);
        // The whole name must be a positive number; a partly numeric one is skipped.
        if (parsed.ec == std::errc{} && parsed.ptr == name.data() + name.size() && tid > 0) ids.push_back(tid);
    }
    return ids;
}

std::optional<int> thread_nice(int tid) {
    // -1 is also a valid nice value, so only errno, cleared beforehand, tells it from a failure.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    if (nice == -1 && errno != 0) return std::nullopt;
    return nice;
}

ThreadNicePriority::ThreadNicePriority() {
    // Reads the creating thread's value, so create this before any slowing down: made on a thread
    // already at 5, it would take 5 for normal. An unreadable value counts as 0.
    normal_nice_ = thread_nice(static_cast<int>(syscall(SYS_gettid))).value_or(0);
}

bool ThreadNicePriority::set_launcher_priority(PriorityClass priority) {
    const int target = nice_for(priority, normal_nice_);
    // Slowing down is only done when the way back is open; otherwise the launcher stays at normal.
    if (target > normal_nice_ && !can_return_to(normal_nice_, nice_soft_limit(), has_effective_cap_sys_nice()))
        return false;
    const auto ids = own_thread_ids();
    if (ids.empty()) return false;
    // One refused thread does not stop the loop; the others are still set, and the result is
    // false.
    bool all = true;
    for (const int tid : ids) {
        // A thread that ended since the listing is no failure.
        if (!set_thread_nice(tid, target) && errno != ESRCH) all = false;
    }
    return all;
}

}  // namespace qel::platform::linux_priority

namespace qel::platform {

std::shared_ptr<ProcessPriority> linux_process_priority() {
    return std::make_shared<linux_priority::ThreadNicePriority>();
}

}  // namespace qel::platform
