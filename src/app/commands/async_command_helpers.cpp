/*
 * Holds the steps shared by commands that run as tasks: binding a body to its call and services,
 * and reading the inputs of a change. The bound closure owns the invocation and services but only
 * refers to the shell, which must therefore outlive the task.
 */
#include "app/commands/async_command_helpers.hpp"

#include <utility>

#include "app/commands/command_args.hpp"
#include "app/state/registered_state.hpp"

namespace qel::app {

void start_command_task(shell::Shell& shell, shell::Invocation invocation, shell::Responder responder,
                        std::string_view failure_code, CommandTaskBody body) {
    AsyncServices services = async_services(shell);
    auto runtime = services.runtime;
    start_async_task(std::move(runtime), std::move(responder), failure_code,
                     [&shell, invocation = std::move(invocation), services = std::move(services), body] {
                         return body(shell, invocation, services);
                     });
}

std::expected<ChangeInputs, TaskRefusal> read_change_inputs(shell::Shell& shell, const shell::Invocation& invocation) {
    auto state = state_arg(invocation.command, shell);
    if (!state) return std::unexpected(TaskRefusal(state.error()));
    auto restore = read_bool_arg(invocation.command, "restore", invocation);
    if (!restore) return std::unexpected(TaskRefusal(restore.error()));
    // The lambda returns the path by value, so the copy is finished before the lock is released
    // and later work needs no lock.
    auto data_dir = copy_from_state(**state, [](const AppState& locked) { return locked.data_dir; });
    if (!data_dir) return std::unexpected(std::move(data_dir.error()));
    return ChangeInputs{std::move(*data_dir), *restore};
}

}  // namespace qel::app
