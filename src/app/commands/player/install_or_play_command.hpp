#pragma once
// The asynchronous player command roblox_install_or_play (the common course: async_task.hpp).

#include <atomic>
#include <expected>

#include "app/commands/async_command_helpers.hpp"

namespace qel::app {

// Starts the verified player, installing it first when needed; answers the InstallOutcome, the work's AppError,
// PLAYER_OPERATION_BUSY while another run is in progress, or PLAYER_OPERATION_FAILED when its work cannot complete.
void roblox_install_or_play(shell::Shell& shell, shell::Invocation invocation, shell::Responder responder);

// True from the admission of a roblox_install_or_play until its work has ended; one run at a time.
std::atomic<bool>& player_operation_busy();

// `state`, then the busy flag, then the platform object, the data folder and `optimize` copied under the lock.
std::expected<TaskWork, TaskRefusal> roblox_install_or_play_body(shell::Shell& shell,
                                                                 const shell::Invocation& invocation,
                                                                 const AsyncServices& services);

}  // namespace qel::app
