#pragma once
// The asynchronous page commands. Each takes the call over and answers later from its task (the common
// course, async_task.hpp); none of them runs anything but the hand-over on the calling (main) thread.

#include <expected>

#include "app/async_services.hpp"
#include "app/async_task.hpp"
#include "shell/responder.hpp"
#include "shell/shell.hpp"

namespace qel::app {

// restore: apply (false) or restore (true) the graphics preset; answers "applied", "restored" or
// "not_created_yet", the preset's AppError, or OPTIMIZATION_FAILED when its work cannot complete.
void optimization_change(shell::Shell& shell, shell::Invocation invocation, shell::Responder responder);

// The task's first steps: `state`, then `restore`, then the data folder copied under the state lock.
std::expected<TaskWork, TaskRefusal> optimization_change_body(shell::Shell& shell, const shell::Invocation& invocation,
                                                              const infra::OptimizationEnvironment& environment);

}  // namespace qel::app
