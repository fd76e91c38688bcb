#pragma once
// What the desktop start-up registers with the shell's state registry, one value per type, and how commands find
// it again. The registry keeps each value for the rest of the run.

#include <memory>
#include <string_view>

#include "app/commands/command_args.hpp"
#include "app/state/app_state.hpp"
#include "app/state/runtime_shared.hpp"
#include "shell/shell.hpp"

namespace qel::app {

// The application state behind its poisonable lock. The lock cannot move, so the registry holds it by pointer.
using RegisteredAppState = std::shared_ptr<SharedAppState>;

// The background runtime as start_background_runtime returns it.
using RegisteredRuntime = std::shared_ptr<BackgroundRuntime>;

// The input `state` of a command: the registered application state, or the shell's rejection naming the key.
inline ArgResult<SharedAppState*> state_arg(std::string_view command, shell::Shell& shell) {
    auto registered = registered_arg<RegisteredAppState>(command, "state", shell);
    if (!registered) return std::unexpected(std::move(registered.error()));
    if (!**registered) return std::unexpected(state_not_managed_text(command, "state"));
    return (*registered)->get();
}

// The input `runtime` of a command.
inline ArgResult<BackgroundRuntime*> runtime_arg(std::string_view command, shell::Shell& shell) {
    auto registered = registered_arg<RegisteredRuntime>(command, "runtime", shell);
    if (!registered) return std::unexpected(std::move(registered.error()));
    if (!**registered) return std::unexpected(state_not_managed_text(command, "runtime"));
    return (*registered)->get();
}

}  // namespace qel::app
