#pragma once
// The asynchronous optimization command optimization_change (the common course: async_task.hpp).

#include <expected>

#include "app/commands/async_command_helpers.hpp"

namespace qel::app {

// restore: apply (false) or restore (true) the graphics preset; answers "applied", "restored" or
// "not_created_yet", the preset's AppError, or OPTIMIZATION_FAILED when its work cannot complete.
void optimization_change(shell::Shell& shell, shell::Invocation invocation, shell::Responder responder);

// The change inputs, then the preset's work.
std::expected<TaskWork, TaskRefusal> optimization_change_body(shell::Shell& shell, const shell::Invocation& invocation,
                                                              const AsyncServices& services);

}  // namespace qel::app
