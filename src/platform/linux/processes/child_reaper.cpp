#include "platform/linux/processes/child_reaper.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <vector>

#include "support/named_thread.hpp"

namespace qel::platform {

namespace {

struct Orphan {
    std::int32_t pid;
    int pidfd;
};

// True when the child has been collected (or is not ours to collect any more).
bool collect(const Orphan& orphan) noexcept {
    siginfo_t info{};
    for (;;) {
        const int rc = orphan.pidfd >= 0 ? ::waitid(P_PIDFD, static_cast<id_t>(orphan.pidfd), &info, WEXITED | WNOHANG)
                                         : ::waitid(P_PID, static_cast<id_t>(orphan.pid), &info, WEXITED | WNOHANG);
        if (rc == 0) return info.si_pid != 0;
        if (errno == EINTR) continue;
        return true;  // ECHILD: someone else collected it; nothing is left to wait for
    }
}

class Reaper {
public:
    void add(Orphan orphan) noexcept {
        if (collect(orphan)) {
            close_fd(orphan.pidfd);
            return;
        }
        std::lock_guard lock(mutex_);
        try {
            pending_.push_back(orphan);
        } catch (...) {
            return;  // out of memory: the child is left to the end of the run
        }
        if (!ensure_thread_locked()) return;
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake_fd_, &one, sizeof one);
    }

private:
    static void close_fd(int fd) noexcept {
        if (fd >= 0) ::close(fd);
    }

    bool ensure_thread_locked() noexcept {
        if (running_) return true;
        if (wake_fd_ < 0) wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_fd_ < 0) return false;
        auto started = support::start_detached_thread("qel-reaper", [this] { run(); });
        running_ = started.has_value();
        return running_;
    }

    void run() noexcept {
        std::vector<pollfd> fds;
        std::vector<Orphan> watched;
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                // Children without a pidfd cannot be waited on by poll: they are looked at once a second.
                std::erase_if(pending_, [](const Orphan& orphan) {
                    if (!collect(orphan)) return false;
                    close_fd(orphan.pidfd);
                    return true;
                });
                watched = pending_;
            }
            fds.assign(1, pollfd{wake_fd_, POLLIN, 0});
            bool any_without_fd = false;
            for (const Orphan& orphan : watched) {
                if (orphan.pidfd >= 0) fds.push_back(pollfd{orphan.pidfd, POLLIN, 0});
                else any_without_fd = true;
            }
            const int rc = ::poll(fds.data(), fds.size(), any_without_fd ? 1000 : -1);
            if (rc < 0 && errno != EINTR) {
                ::usleep(100'000);  // should not happen; keeps a broken poll from spinning
            }
            if (fds[0].revents & POLLIN) {
                std::uint64_t count = 0;
                [[maybe_unused]] const auto got = ::read(wake_fd_, &count, sizeof count);
            }
        }
    }

    std::mutex mutex_;
    std::vector<Orphan> pending_;
    int wake_fd_ = -1;
    bool running_ = false;
};

Reaper& reaper() {
    // Never destroyed: its thread may be waiting when the process ends.
    static Reaper* instance = new Reaper();
    return *instance;
}

}  // namespace

void reap_when_ended(std::int32_t pid, int pidfd) noexcept {
    if (pid <= 0) {
        if (pidfd >= 0) ::close(pidfd);
        return;
    }
    reaper().add(Orphan{pid, pidfd});
}

}  // namespace qel::platform
