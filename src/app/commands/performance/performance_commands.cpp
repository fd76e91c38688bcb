/*
 * Serves the performance page in two ways: the snapshot is read and answered during the call,
 * while opening the monitor window is left to a task.
 */
#include "app/commands/performance/performance_commands.hpp"

#include <string>
#include <utility>

#include "app/commands/sync_command_helpers.hpp"
#include "app/state/registered_state.hpp"
#include "app/workers/monitor_window.hpp"
#include "app/workers/runtime_snapshot.hpp"

namespace qel::app {

void performance_get_snapshot(shell::Shell& shell, const shell::Invocation& invocation,
                              shell::Responder& responder) {
    auto runtime = runtime_arg(invocation.command, shell);
    // A runtime that is not registered is answered as plain text; a failed snapshot read below is
    // answered as an application error.
    if (!runtime) return responder.reject_text(runtime.error());

    auto snapshot = read_runtime_snapshot(**runtime);
    if (!snapshot) return responder.reject(snapshot.error());
    answer_with(responder, [&] { return serialize_runtime_snapshot(*snapshot); });
}

// Reads no arguments and never refuses: whatever the page sent is ignored, and a failure can only
// come from the work itself.
std::expected<TaskWork, TaskRefusal> performance_open_monitor_body(shell::Shell& shell, const shell::Invocation&,
                                                                   const AsyncServices&) {
    // The shell lives until the process ends, so the work may hold on to it.
    return TaskWork([&shell]() -> Result<JsonAnswer> {
        auto opened = open_monitor_window(shell, true);
        if (!opened) return fail(opened.error());
        // Success has no value to report, so the answer is the JSON literal null.
        return JsonAnswer([] { return std::string("null"); });
    });
}

void performance_open_monitor(shell::Shell& shell, shell::Invocation invocation, shell::Responder responder) {
    // The code given here names a failure of the task as a whole; an error returned by
    // open_monitor_window keeps its own.
    start_command_task(shell, std::move(invocation), std::move(responder), "MONITOR_OPEN_FAILED",
                       &performance_open_monitor_body);
}

}  // namespace qel::app
