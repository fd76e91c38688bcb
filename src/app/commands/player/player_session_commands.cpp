/*
 * Lists the running player sessions and asks one of them to close, each as a body that prepares
 * the work and a command that starts it. A body reads its arguments and copies the session
 * environment into the work, so the work refers to neither the shell nor the invocation. The work
 * returns an error or a JsonAnswer, a callable that produces the JSON text.
 */
#include "app/commands/player/player_session_commands.hpp"

#include <utility>

#include "app/commands/command_args.hpp"
#include "platform/desktop_windows.hpp"

namespace qel::app {

std::expected<TaskWork, TaskRefusal> player_sessions_body(shell::Shell&, const shell::Invocation&,
                                                          const AsyncServices& services) {
    return TaskWork([environment = services.sessions]() -> Result<JsonAnswer> {
        auto sessions = infra::player_sessions_task(environment);
        if (!sessions) return fail(sessions.error());
        // The list is moved into the callable, which therefore owns its data after the work's own
        // locals are gone.
        return JsonAnswer([sessions = std::move(*sessions)] { return infra::serialize_player_sessions(sessions); });
    });
}

void player_sessions(shell::Shell& shell, shell::Invocation invocation, shell::Responder responder) {
    start_command_task(shell, std::move(invocation), std::move(responder), "PLAYER_STATUS_UNAVAILABLE",
                       &player_sessions_body);
}

std::expected<TaskWork, TaskRefusal> player_request_close_body(shell::Shell&, const shell::Invocation& invocation,
                                                               const AsyncServices& services) {
    // Arguments are read in a fixed order: when both are bad, the refusal names pid. A refusal
    // here means no work is created.
    auto pid = read_u32_arg(invocation.command, "pid", invocation);
    if (!pid) return std::unexpected(TaskRefusal(pid.error()));
    auto started_at = read_u64_arg(invocation.command, "startedAtUnixMs", invocation);
    if (!started_at) return std::unexpected(TaskRefusal(started_at.error()));

    // The start time goes along with the pid because Windows reuses process ids, so the pid alone
    // could mean a different process by the time the work runs.
    return TaskWork([pid = *pid, started_at = *started_at, environment = services.sessions]() -> Result<JsonAnswer> {
        if (auto closed = infra::close_player_session(pid, started_at, environment); !closed)
            return fail(closed.error());
        return JsonAnswer([] { return std::string("null"); });
    });
}

void player_request_close(shell::Shell& shell, shell::Invocation invocation, shell::Responder responder) {
    // The window work runs on a pool thread; what it needs process-wide is set up here, on the main thread.
    platform::prepare_desktop_windows();
    // The code passed here answers a task that could not complete; errors returned by the work
    // keep their own codes.
    start_command_task(shell, std::move(invocation), std::move(responder), "PLAYER_CLOSE_FAILED",
                       &player_request_close_body);
}

}  // namespace qel::app
