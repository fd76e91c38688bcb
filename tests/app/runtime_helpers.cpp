/*
 * Lets tests play the background workers by hand and control how threads start.
 * make_manual_runtime() starts no thread: it keeps one end of each channel in the runtime and
 * returns the other, so the test receives the wakes and sends the done signals itself.
 * RecordingStarter hands out a start function that records each request, refuses chosen names and
 * otherwise runs the body on a real detached thread. Its records live in a shared state behind one
 * mutex. Refusals must be set before the start they are meant for.
 */
#include "app/runtime_helpers.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

namespace qel::test {

ManualRuntime make_manual_runtime(const domain::Settings& settings) {
    auto wake = support::make_channel<app::WorkerSignal>();
    auto done = support::make_channel<app::WorkerDone>();
    auto runtime = std::make_shared<app::BackgroundRuntime>();
    runtime->wake_sender = std::move(wake.first);
    runtime->shared = app::new_runtime_shared(settings, "2024-05-01T10:00:00Z");
    runtime->stop_flag = std::make_shared<app::StopFlag>(false);
    runtime->metrics_thread = std::make_shared<support::Parker>();
    **runtime->done_receiver.lock() = std::move(done.second);
    return ManualRuntime{std::move(runtime), std::move(wake.second), std::move(done.first)};
}

void RecordingStarter::refuse(std::string name) {
    std::lock_guard lock(state_->mutex);
    state_->refused.push_back(std::move(name));
}

void RecordingStarter::refuse_once(std::string name, std::function<void()> before_refusing) {
    std::lock_guard lock(state_->mutex);
    state_->refused_once.emplace(std::move(name), std::move(before_refusing));
}

app::ThreadStarter RecordingStarter::starter() {
    // Holds the state by shared pointer, so the function and its detached threads may outlive the
    // RecordingStarter.
    return [state = state_](std::string_view name, support::ThreadBody body) -> std::expected<void, std::error_code> {
        const std::string own(name);
        const auto refusal = std::make_error_code(std::errc::resource_unavailable_try_again);
        std::optional<std::function<void()>> refuse_now;
        {
            std::lock_guard lock(state->mutex);
            // Recorded before the refusal checks, so requested() lists refused attempts too.
            state->requested.push_back(own);
            if (std::ranges::find(state->refused, own) != state->refused.end()) return std::unexpected(refusal);
            if (const auto once = state->refused_once.find(own); once != state->refused_once.end()) {
                // Only taken out here; it runs after the lock is released, so it may call
                // requested() or start another thread without deadlock.
                refuse_now = std::move(once->second);
                state->refused_once.erase(once);
            }
        }
        if (refuse_now) {
            if (*refuse_now) (*refuse_now)();
            return std::unexpected(refusal);
        }
        // The thread gets its own string, as the view may not outlive this call.
        return support::start_detached_thread(name, [state, own, body = std::move(body)]() mutable {
            body();
            // The body's captures go before the thread counts as ended, as they do when a real thread ends.
            body = nullptr;
            std::lock_guard lock(state->mutex);
            ++state->ended[own];
        });
    };
}

std::vector<std::string> RecordingStarter::requested() const {
    std::lock_guard lock(state_->mutex);
    return state_->requested;
}

bool RecordingStarter::ended(const std::string& name) const {
    std::lock_guard lock(state_->mutex);
    const auto found = state_->ended.find(name);
    return found != state_->ended.end() && found->second > 0;
}

bool RecordingStarter::wait_ended(const std::string& name) const {
    return eventually([&] { return ended(name); });
}

bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + long_wait;
    while (!condition()) {
        // Checked only after the condition has failed, so the condition is tried at least once.
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace qel::test
