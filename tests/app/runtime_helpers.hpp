#pragma once
// Helpers for the background-runtime tests: a runtime assembled by hand whose far ends the test holds, poisoning
// a lock the way a failed holder does, a thread starter that records and can refuse, and the thread list.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/state/runtime_shared.hpp"
#include "common/process_runner.hpp"
#include "config/app_config.hpp"
#include "shell/fake_shell.hpp"
#include "support/poisonable.hpp"

namespace qel::test {

// Long enough never to run out on a loaded machine; a wait that must end early is not allowed to end by it.
inline constexpr std::chrono::seconds long_wait{10};

// A `BackgroundRuntime` as the start builds it, except that no thread runs: the test holds the receiving end of
// the wake channel and the sending end of the done channel.
struct ManualRuntime {
    std::shared_ptr<app::BackgroundRuntime> runtime;
    support::Receiver<app::WorkerSignal> wake;
    support::Sender<app::WorkerDone> done;
};
ManualRuntime make_manual_runtime(const domain::Settings& settings = domain::default_settings());

// Leaves the lock poisoned, as a holder whose work threw would.
template <class T>
void poison(support::Poisonable<T>& lock) {
    try {
        auto guard = lock.lock();
        throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
}

// Whether another thread can take the lock within the time allowed (the lock is left free either way, unless
// that thread is still waiting for it).
template <class T>
bool can_lock_from_another_thread(support::Poisonable<T>& lock) {
    auto taken = std::make_shared<std::atomic<bool>>(false);
    std::thread([&lock, taken] {
        { auto guard = lock.lock(); }
        taken->store(true);
    }).detach();
    const auto deadline = std::chrono::steady_clock::now() + long_wait;
    while (!taken->load() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return taken->load();
}

// Starts threads like the real starter, but records every name asked for, can refuse chosen names, and counts
// the bodies that have ended.
class RecordingStarter {
public:
    void refuse(std::string name);
    // Refuses the next start of `name` only, after running `before_refusing` (outside the recorder's lock).
    void refuse_once(std::string name, std::function<void()> before_refusing = {});
    app::ThreadStarter starter();

    std::vector<std::string> requested() const;
    bool ended(const std::string& name) const;
    // Waits until the named body has ended; false when it has not within `long_wait`.
    bool wait_ended(const std::string& name) const;

private:
    struct State {
        mutable std::mutex mutex;
        std::vector<std::string> requested;
        std::vector<std::string> refused;
        std::multimap<std::string, std::function<void()>> refused_once;
        std::map<std::string, int> ended;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The names of this process's threads, from /proc/self/task/*/comm.

// Polls until the condition holds or `long_wait` has passed.
bool eventually(const std::function<bool()>& condition);

// An application over the in-process shell: no window, no page; what the workers emit is recorded there.
class FakeApplication : public app::ApplicationHandle {
public:
    FakeApplication() : shell_(config::build_app_context({}), shell::ShellHandlers{}, "/nonexistent/qel-test") {}
    shell::Shell& shell() const override { return shell_; }
    shell::FakeShell& fake() const { return shell_; }

private:
    mutable shell::FakeShell shell_;
};

}  // namespace qel::test
