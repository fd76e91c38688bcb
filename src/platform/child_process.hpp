#pragma once
// A process the platform object started. Its owner can ask, without waiting, whether it has ended and with
// which exit code. Releasing it never ends the process: a child that still runs is handed to the reaper, which
// collects its exit once it comes, so no ended child stays behind as a zombie.

#include <cstdint>
#include <optional>

namespace qel::platform {

enum class ChildState { running, exited, unavailable };

struct ChildPoll {
    ChildState state = ChildState::unavailable;
    // The exit code once `exited`: the program's own code, or 128 plus the signal that ended it.
    int exit_code = 0;

    bool operator==(const ChildPoll&) const = default;
};

class ChildProcess {
public:
    // Takes over a started child of this process: its pid and a pidfd of it (-1 when none could be opened).
    ChildProcess(std::int32_t pid, int pidfd) noexcept;
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    std::int32_t pid() const noexcept { return pid_; }

    // Never waits. The exit status is read from the system once and kept: later polls answer the same.
    ChildPoll poll_exit() noexcept;
    // True once a poll has seen the process end.
    bool exit_seen() const noexcept { return exit_code_.has_value(); }

private:
    void release() noexcept;

    std::int32_t pid_ = -1;
    int pidfd_ = -1;
    std::optional<int> exit_code_;
};

}  // namespace qel::platform
