#pragma once
// What the asynchronous page commands share. Each takes the call over and answers later from its task (the common
// course, async_task.hpp); none of them runs anything but the hand-over on the calling (main) thread.

#include <expected>
#include <filesystem>
#include <string_view>

#include "app/commands/async_services.hpp"
#include "app/commands/async_task.hpp"
#include "shell/responder.hpp"
#include "shell/shell.hpp"

namespace qel::app {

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

}  // namespace qel::app
