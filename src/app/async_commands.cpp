#include "app/async_commands.hpp"

#include <filesystem>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/command_args.hpp"
#include "app/registered_state.hpp"

namespace qel::app {

std::expected<TaskWork, TaskRefusal> optimization_change_body(shell::Shell& shell, const shell::Invocation& invocation,
                                                              const infra::OptimizationEnvironment& environment) {
    auto state = state_arg(invocation.command, shell);
    if (!state) return std::unexpected(TaskRefusal(state.error()));
    auto restore = read_bool_arg(invocation.command, "restore", invocation);
    if (!restore) return std::unexpected(TaskRefusal(restore.error()));
    auto data_dir = copy_from_state(**state, [](const AppState& locked) { return locked.data_dir; });
    if (!data_dir) return std::unexpected(std::move(data_dir.error()));

    return TaskWork([data_dir = std::move(*data_dir), restore = *restore, environment]() -> Result<JsonAnswer> {
        auto outcome = infra::optimization_change_blocking(data_dir, restore, environment);
        if (!outcome) return fail(outcome.error());
        return JsonAnswer([text = std::move(*outcome)] { return nlohmann::json(text).dump(); });
    });
}

void optimization_change(shell::Shell& shell, shell::Invocation invocation, shell::Responder responder) {
    const AsyncServices& services = async_services(shell);
    start_async_task(services.runtime, std::move(responder), "OPTIMIZATION_FAILED",
                     [&shell, invocation = std::move(invocation), environment = services.optimization] {
                         return optimization_change_body(shell, invocation, environment);
                     });
}

}  // namespace qel::app
