/*
 * Chooses the services for asynchronous commands: a record registered with the shell wins over the
 * process-wide one, which is built once on first use.
 */
#include "app/commands/async_services.hpp"

#include "platform/linux/linux_platform.hpp"

namespace qel::app {

const AsyncServices& system_async_services() {
    // Never destroyed, like the runtime it holds.
    static const auto* services = new AsyncServices{process_task_runtime(), infra::system_optimization_environment(),
                                                      {}, infra::system_session_environment(),
                                                      infra::sky_change_environment(platform::system_installation_probe())};
    return *services;
}

const AsyncServices& async_services(shell::Shell& shell) {
    // Both the lookup and the shared pointer it finds are tested, so a registered null falls back
    // to the system services.
    if (const auto* registered = shell.state().try_get<RegisteredAsyncServices>(); registered && *registered)
        return **registered;
    return system_async_services();
}

}  // namespace qel::app
