/*
 * Runs the graphics preset command as an asynchronous task. The entry point hands the call to
 * start_command_task, whose task runs the body: it reads the inputs, then returns the work as a
 * closure owning copies of all it uses. That closure applies or restores the preset later, without
 * the application-state lock.
 */
#include "app/async_commands.hpp"

#include <filesystem>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/command_args.hpp"
#include "app/registered_state.hpp"

namespace qel::app {

void start_command_task(shell::Shell& shell, shell::Invocation invocation, shell::Responder responder,
                        std::string_view failure_code, CommandTaskBody body) {
    AsyncServices services = async_services(shell);
    // Copied out first because the closure below takes the services by move, and the order in
    // which arguments are evaluated is not fixed.
    auto runtime = services.runtime;
    start_async_task(std::move(runtime), std::move(responder), failure_code,
                     [&shell, invocation = std::move(invocation), services = std::move(services), body] {
                         return body(shell, invocation, services);
                     });
}

std::expected<ChangeInputs, TaskRefusal> read_change_inputs(shell::Shell& shell, const shell::Invocation& invocation) {
    auto state = state_arg(invocation.command, shell);
    // The first failing input decides the refusal: a missing state is reported even when "restore"
    // is bad as well.
    if (!state) return std::unexpected(TaskRefusal(state.error()));
    auto restore = read_bool_arg(invocation.command, "restore", invocation);
    if (!restore) return std::unexpected(TaskRefusal(restore.error()));
    auto data_dir = copy_from_state(**state, [](const AppState& locked) { return locked.data_dir; });
    if (!data_dir) return std::unexpected(std::move(data_dir.error()));
    return ChangeInputs{std::move(*data_dir), *restore};
}

std::expected<TaskWork, TaskRefusal> optimization_change_body(shell::Shell& shell, const shell::Invocation& invocation,
                                                              const AsyncServices& services) {
    auto inputs = read_change_inputs(shell, invocation);
    if (!inputs) return std::unexpected(std::move(inputs.error()));

    return TaskWork([data_dir = std::move(inputs->data_dir), restore = inputs->restore,
                     environment = services.optimization]() -> Result<JsonAnswer> {
        // Inputs and environment are held by value, since the invocation and services belong to
        // the task and may be gone when this runs.
        auto outcome = infra::optimization_change_blocking(data_dir, restore, environment);
        if (!outcome) return fail(outcome.error());
        // Serialising is deferred to the answer step: dump throws on text that is not valid UTF-8,
        // and there the call is rejected with that message instead of OPTIMIZATION_FAILED.
        return JsonAnswer([text = std::move(*outcome)] { return nlohmann::json(text).dump(); });
    });
}

void optimization_change(shell::Shell& shell, shell::Invocation invocation, shell::Responder responder) {
    start_command_task(shell, std::move(invocation), std::move(responder), "OPTIMIZATION_FAILED",
                       &optimization_change_body);
}

}  // namespace qel::app
