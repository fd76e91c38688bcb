#pragma once
// The common course of an asynchronous command's task: on a task thread, decode the inputs and copy what the
// work needs (taking the application-state lock only for the copy); hand the work to the blocking pool; answer
// the page with the work's JSON, its AppError, or the command's own code when the work cannot complete (it ended
// abnormally, or the pool discarded it without running it). A command is one body that prepares its
// work and one code; nothing else.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "app/runtime/task_runtime.hpp"
#include "app/state/app_state.hpp"
#include "shell/responder.hpp"
#include "support/app_error.hpp"

namespace qel::app {

// Writes the work's result as JSON text; a writer that throws rejects the call with its message.
using JsonAnswer = std::move_only_function<std::string()>;
// The work with its own copies of everything it needs; runs on the blocking pool. `unrun`, when given, is
// called instead of `run` when the pool lets the work go unrun while the runtime goes on (no thread could be
// started for it), before the task answers; a work let go by the runtime's shut-down calls nothing.
struct TaskWork {
    template <class Run>
        requires std::is_invocable_r_v<Result<JsonAnswer>, Run&>
    TaskWork(Run work, std::move_only_function<void()> if_unrun = {})
        : run(std::move(work)), unrun(std::move(if_unrun)) {}

    std::move_only_function<Result<JsonAnswer>()> run;
    std::move_only_function<void()> unrun;
};
// Why a task ends before its work: the shell's plain argument text, or an AppError of the task itself.
using TaskRefusal = std::variant<std::string, AppError>;
// The task's first steps (decode, lock, copy, release); runs on a task thread.
using TaskStart = std::move_only_function<std::expected<TaskWork, TaskRefusal>()>;

// Runs the task on `runtime` and answers through `responder`, exactly once. Neither the task nor its work ever
// runs on the caller's thread; only a runtime that no longer takes work answers there, with `failure_code`,
// which also answers every other way the task or its work cannot complete.
void start_async_task(std::shared_ptr<TaskRuntime> runtime, shell::Responder responder, std::string_view failure_code,
                      TaskStart start);

// A copy taken under the application-state lock, released before anything else happens:
// APPLICATION_STATE_UNAVAILABLE when the lock is poisoned.
template <class Copy>
auto copy_from_state(SharedAppState& state, Copy&& copy)
    -> std::expected<decltype(copy(std::declval<const AppState&>())), TaskRefusal> {
    auto guard = lock_app_state(state);
    if (!guard) return std::unexpected(TaskRefusal(guard.error()));
    return copy(**guard);
}

}  // namespace qel::app
