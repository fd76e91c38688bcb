#pragma once
// The asynchronous page commands. Each takes the call over and answers later from its task (the common
// course, async_task.hpp); none of them runs anything but the hand-over on the calling (main) thread.

#include <atomic>
#include <expected>
#include <filesystem>
#include <string_view>

#include "app/commands/async_services.hpp"
#include "app/commands/async_task.hpp"
#include "shell/responder.hpp"
#include "shell/shell.hpp"

namespace qel::app {

// restore: apply (false) or restore (true) the graphics preset; answers "applied", "restored" or
// "not_created_yet", the preset's AppError, or OPTIMIZATION_FAILED when its work cannot complete.
void optimization_change(shell::Shell& shell, shell::Invocation invocation, shell::Responder responder);

// Opens the monitor window or brings the open one to the front (open_monitor_window with focus) on the
// blocking pool; answers null, that operation's AppError, or MONITOR_OPEN_FAILED when its work cannot complete.
void performance_open_monitor(shell::Shell& shell, shell::Invocation invocation, shell::Responder responder);

// Starts the verified player, installing it first when needed; answers the InstallOutcome, the work's AppError,
// PLAYER_OPERATION_BUSY while another run is in progress, or PLAYER_OPERATION_FAILED when its work cannot complete.
void roblox_install_or_play(shell::Shell& shell, shell::Invocation invocation, shell::Responder responder);

// True from the admission of a roblox_install_or_play until its work has ended; one run at a time.
std::atomic<bool>& player_operation_busy();

// The first steps of a command's task: decode the inputs, copy from the state, and give the work.
using CommandTaskBody = std::expected<TaskWork, TaskRefusal> (*)(shell::Shell& shell,
                                                                 const shell::Invocation& invocation,
                                                                 const AsyncServices& services);

// Runs `body` as the call's task on the services' runtime, with a copy of the services taken now.
// `failure_code` answers when the task or its work cannot complete.
void start_command_task(shell::Shell& shell, shell::Invocation invocation, shell::Responder responder,
                        std::string_view failure_code, CommandTaskBody body);

// The inputs of the commands that apply or restore something in the player's files: `state`, then `restore`,
// then the data folder copied under the state lock.
struct ChangeInputs {
    std::filesystem::path data_dir;
    bool restore = false;
};
std::expected<ChangeInputs, TaskRefusal> read_change_inputs(shell::Shell& shell, const shell::Invocation& invocation);

// The change inputs, then the preset's work.
std::expected<TaskWork, TaskRefusal> optimization_change_body(shell::Shell& shell, const shell::Invocation& invocation,
                                                              const AsyncServices& services);

// No inputs: the work opens the monitor window through the shell.
std::expected<TaskWork, TaskRefusal> performance_open_monitor_body(shell::Shell& shell,
                                                                   const shell::Invocation& invocation,
                                                                   const AsyncServices& services);

// `state`, then the busy flag, then the platform object, the data folder and `optimize` copied under the lock.
std::expected<TaskWork, TaskRefusal> roblox_install_or_play_body(shell::Shell& shell,
                                                                 const shell::Invocation& invocation,
                                                                 const AsyncServices& services);

}  // namespace qel::app
