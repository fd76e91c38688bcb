/*
 * Owns a started child by pid and, where there is one, pidfd, and collects its exit status without
 * blocking. Once a poll has seen the exit, the status is kept and the pid is not waited on again.
 * A child dropped before that goes to the reaper, so it does not remain a zombie.
 */
#include "platform/child_process.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/linux/processes/child_reaper.hpp"

namespace qel::platform {

ChildProcess::ChildProcess(std::int32_t pid, int pidfd) noexcept : pid_(pid), pidfd_(pidfd) {}

// The source is left with pid -1, which makes its own release do nothing.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::exchange(other.pidfd_, -1)),
      exit_code_(std::exchange(other.exit_code_, std::nullopt)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // The child held so far must be let go first, or its pidfd would be lost and nobody would
        // collect it.
        release();
        pid_ = std::exchange(other.pid_, -1);
        pidfd_ = std::exchange(other.pidfd_, -1);
        exit_code_ = std::exchange(other.exit_code_, std::nullopt);
    }
    return *this;
}

ChildProcess::~ChildProcess() { release(); }

void ChildProcess::release() noexcept {
    if (pid_ <= 0) return;
    if (exit_code_) {
        if (pidfd_ >= 0) ::close(pidfd_);
    } else {
        // The reaper takes over the pidfd too and closes it, so it must not be closed here.
        reap_when_ended(pid_, pidfd_);
    }
    pid_ = -1;
    pidfd_ = -1;
}

ChildPoll ChildProcess::poll_exit() noexcept {
    if (exit_code_) return ChildPoll{ChildState::exited, *exit_code_};
    if (pid_ <= 0) return ChildPoll{};
    siginfo_t info{};
    for (;;) {
        const int rc = pidfd_ >= 0 ? ::waitid(P_PIDFD, static_cast<id_t>(pidfd_), &info, WEXITED | WNOHANG)
                                   : ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG);
        if (rc == 0) break;
        if (errno == EINTR) continue;
        return ChildPoll{};
    }
    // waitid also returns 0 while the child runs; si_pid, zeroed beforehand, then stays 0. A child
    // ended by signal 9 is reported below as 137.
    if (info.si_pid == 0) return ChildPoll{ChildState::running, 0};
    // The status can be read only once; it is kept for every later poll.
    exit_code_ = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
    return ChildPoll{ChildState::exited, *exit_code_};
}

}  // namespace qel::platform
