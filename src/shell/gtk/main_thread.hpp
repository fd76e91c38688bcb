#pragma once
// All GTK and WebKit work happens on the main thread. Other threads hand work over through these helpers: the
// work runs inline when the caller is the main thread, and the call fails instead of hanging once the main loop
// has ended.

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include "support/app_error.hpp"

namespace qel::shell::main_thread {

// Marks the calling thread as the main thread and opens the hand-off. Called once, before the loop runs.
void bind_current_thread();
// Closes the hand-off: waiting callers fail at once, later calls fail. Called when the loop has ended.
void shut_down();
bool on_main_thread();
bool accepting();

// Runs `work` on the main thread and waits for it. SHELL_UNAVAILABLE when the loop has ended (or ends before
// the work ran) or when the work ended abnormally.
Status run(std::function<void()> work);
// Queues `work` for the main thread without waiting (inline on the main thread). SHELL_UNAVAILABLE when the
// loop has ended; the work then never runs.
Status post(std::function<void()> work);

// run() for work that answers a Result or Status.
template <class F>
auto call(F&& work) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    std::optional<R> out;
    auto status = run([&] { out.emplace(work()); });
    if (!status) return std::unexpected(status.error());
    return std::move(*out);
}

}  // namespace qel::shell::main_thread
