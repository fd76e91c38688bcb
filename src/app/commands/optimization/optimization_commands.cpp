/*
 * Runs the graphics preset change as a task: the inputs are read first, and the blocking work is
 * packed into a closure that start_command_task is given the means to build.
 */
#include "app/commands/optimization/optimization_commands.hpp"

#include <utility>

#include <nlohmann/json.hpp>

namespace qel::app {

std::expected<TaskWork, TaskRefusal> optimization_change_body(shell::Shell& shell, const shell::Invocation& invocation,
                                                              const AsyncServices& services) {
    auto inputs = read_change_inputs(shell, invocation);
    if (!inputs) return std::unexpected(std::move(inputs.error()));

    // The closure owns its directory, flag and environment by value, so it does not depend on the
    // invocation or on the local inputs, which are gone when the work runs.
    return TaskWork([data_dir = std::move(inputs->data_dir), restore = inputs->restore,
                     environment = services.optimization]() -> Result<JsonAnswer> {
        auto outcome = infra::optimization_change_blocking(data_dir, restore, environment);
        if (!outcome) return fail(outcome.error());
        // Dumping through nlohmann::json adds the quotes and escapes: the seven letters of applied
        // become a nine-character JSON string.
        return JsonAnswer([text = std::move(*outcome)] { return nlohmann::json(text).dump(); });
    });
}

void optimization_change(shell::Shell& shell, shell::Invocation invocation, shell::Responder responder) {
    start_command_task(shell, std::move(invocation), std::move(responder), "OPTIMIZATION_FAILED",
                       &optimization_change_body);
}

}  // namespace qel::app
