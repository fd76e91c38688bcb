#pragma once
// The two asynchronous commands of the player sessions: the list and the close request. Both run their work
// on the blocking pool with their own one-shot sample and take no lock (async_task.hpp for the common course).

#include <expected>

#include "app/commands/async_command_helpers.hpp"

namespace qel::app {

// No arguments; answers the JSON array of sessions, PLAYER_STATUS_UNAVAILABLE, or PLAYER_STATUS_UNAVAILABLE
// also when its work cannot complete.
void player_sessions(shell::Shell& shell, shell::Invocation invocation, shell::Responder responder);
std::expected<TaskWork, TaskRefusal> player_sessions_body(shell::Shell& shell, const shell::Invocation& invocation,
                                                          const AsyncServices& services);

// pid (unsigned 32-bit), then startedAtUnixMs (unsigned 64-bit); answers JSON null once the close message was
// posted, PLAYER_SESSION_CHANGED, PLAYER_WINDOW_NOT_FOUND, or PLAYER_CLOSE_FAILED when its work cannot complete.
void player_request_close(shell::Shell& shell, shell::Invocation invocation, shell::Responder responder);
std::expected<TaskWork, TaskRefusal> player_request_close_body(shell::Shell& shell,
                                                               const shell::Invocation& invocation,
                                                               const AsyncServices& services);

}  // namespace qel::app
