#pragma once
// The performance commands: performance_get_snapshot, synchronous (sync_command_helpers.hpp), and
// performance_open_monitor, asynchronous (async_task.hpp).

#include <expected>

#include "app/commands/async_command_helpers.hpp"
#include "shell/responder.hpp"
#include "shell/shell.hpp"

namespace qel::app {

// Reads the runtime's own locks inside, never while holding the application-state lock.
void performance_get_snapshot(shell::Shell& shell, const shell::Invocation& invocation,
                              shell::Responder& responder);

// Opens the monitor window or brings the open one to the front (open_monitor_window with focus) on the
// blocking pool; answers null, that operation's AppError, or MONITOR_OPEN_FAILED when its work cannot complete.
void performance_open_monitor(shell::Shell& shell, shell::Invocation invocation, shell::Responder responder);

// No inputs: the work opens the monitor window through the shell.
std::expected<TaskWork, TaskRefusal> performance_open_monitor_body(shell::Shell& shell,
                                                                   const shell::Invocation& invocation,
                                                                   const AsyncServices& services);

}  // namespace qel::app
