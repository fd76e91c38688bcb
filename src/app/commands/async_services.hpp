#pragma once
// What the asynchronous commands run on and call out to: the task runtime and the outside services of their
// work. The program uses the process-wide runtime and the real services; a test registers its own record with
// the shell's state registry to run the same commands against made-up surroundings.

#include <memory>

#include "app/runtime/task_runtime.hpp"
#include "infrastructure/installer/install_pipeline.hpp"
#include "infrastructure/optimization/optimization_preset.hpp"
#include "infrastructure/player_sessions.hpp"
#include "infrastructure/skybox/sky_change.hpp"
#include "shell/shell.hpp"

namespace qel::app {

struct AsyncServices {
    std::shared_ptr<TaskRuntime> runtime;
    infra::OptimizationEnvironment optimization;
    infra::InstallerOptions installer;
    infra::SessionEnvironment sessions;
    infra::SkyChangeEnvironment sky;
};

using RegisteredAsyncServices = std::shared_ptr<AsyncServices>;

// The process-wide runtime with the real sampler and the player's folders.
const AsyncServices& system_async_services();

// The registered record when there is one, else the system's.
const AsyncServices& async_services(shell::Shell& shell);

}  // namespace qel::app
