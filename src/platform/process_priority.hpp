#pragma once
// The scheduling priority of the launcher's own process. While the player runs and the user asked for it, the
// launcher steps back so that the player gets the processor first; otherwise it runs at its normal priority.

#include <memory>

namespace qel::platform {

enum class PriorityClass {
    normal,
    below_normal,
};

class ProcessPriority {
public:
    virtual ~ProcessPriority() = default;
    // Puts the launcher's own process in `priority`. Setting the class it already has is harmless. False when
    // the class could not be set (wholly or for some of its threads).
    virtual bool set_launcher_priority(PriorityClass priority) = 0;
};

// Every thread of this process, through their nice values.
std::shared_ptr<ProcessPriority> linux_process_priority();

}  // namespace qel::platform
