#pragma once
// Linux keeps a nice value per thread, so the launcher's priority is that of every thread of this process
// (/proc/self/task); the web engine's helper processes are not the launcher and are left alone.
//
// Raising a thread's nice value is always allowed, lowering it again needs CAP_SYS_NICE or an RLIMIT_NICE
// ceiling that reaches the old value. The launcher is slowed only where it can be sped up again afterwards, so it
// never stays slowed once the player has gone.

#include <optional>
#include <vector>

#include "platform/process_priority.hpp"

namespace qel::platform::linux_priority {

// How much nicer than normal "below normal" runs: about a third of the processor share under contention.
inline constexpr int below_normal_step = 5;
inline constexpr int max_nice = 19;

// The nice value of each class, from the process's normal one (the value it started with).
int nice_for(PriorityClass priority, int normal_nice);

// Whether a thread at a higher nice value may go back to `normal_nice`: with CAP_SYS_NICE, or when the
// RLIMIT_NICE soft limit lets it (the lowest reachable nice value is 20 - limit).
bool can_return_to(int normal_nice, std::optional<unsigned long long> nice_limit, bool has_cap_sys_nice);

// The ids of this process's threads; empty when /proc/self/task cannot be read.
std::vector<int> own_thread_ids();

// The nice value of one thread of this process; nothing when it cannot be read.
std::optional<int> thread_nice(int tid);

// The Linux layer: remembers the normal nice value when it is created.
class ThreadNicePriority final : public ProcessPriority {
public:
    ThreadNicePriority();
    bool set_launcher_priority(PriorityClass priority) override;
    int normal_nice() const { return normal_nice_; }

private:
    int normal_nice_ = 0;
};

}  // namespace qel::platform::linux_priority
