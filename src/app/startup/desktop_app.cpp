/*
 * Builds the application inside the shell and stops its workers at the end. Setup goes from folder
 * to state to workers, and what it registers in shell.state() is what on_run_event later looks up.
 * Closing the main window only requests an exit; stopping the workers hangs on the run events.
 */
#include "app/startup/desktop_app.hpp"

#include <memory>
#include <utility>

#include "app/commands/settings/color_scheme.hpp"
#include "app/state/app_state.hpp"
#include "app/state/registered_state.hpp"
#include "platform/linux/linux_platform.hpp"

namespace qel::app {

DesktopServices default_desktop_services(std::shared_ptr<platform::BrowserPort> browser) {
    // The factory holds its own share of the browser, which therefore lives until the platform
    // object is made.
    return DesktopServices{[browser] { return platform::linux_platform(browser); }, RuntimeOptions{}};
}

Status setup_application(shell::Shell& shell, const DesktopServices& services) {
    auto folder = shell.app_data_dir();
    if (!folder) return fail(folder.error());
    auto state = init_app_state(*folder, services.platform ? services.platform() : nullptr);
    if (!state) return fail(state.error());
    // Copied before the state is moved away below, so the workers can start from it without taking
    // the lock.
    const domain::Settings settings = state->settings;
    shell.set_color_scheme(color_scheme_for(settings.theme));

    shell.state().manage(RegisteredAppState(std::make_shared<SharedAppState>(std::move(*state))));

    auto runtime = start_background_runtime(std::make_shared<ShellApplication>(shell), settings, services.runtime);
    if (!runtime) return fail(runtime.error());
    // Registered only after a successful start, which is why on_run_event must cope with finding
    // no runtime.
    shell.state().manage(RegisteredRuntime(std::move(*runtime)));
    return {};
}

Status setup_application(shell::Shell& shell) { return setup_application(shell, default_desktop_services()); }

void on_main_window_event(shell::Shell& shell, std::string_view label, const shell::WindowEvent& event) noexcept {
    try {
        if (label == main_window_label && event.kind == shell::WindowEventKind::close_requested) shell.exit(0);
    } catch (...) {
    }
}

void on_run_event(shell::Shell& shell, const shell::RunEvent& event) noexcept {
    try {
        if (event.kind != shell::RunEventKind::exit_requested && event.kind != shell::RunEventKind::exit) return;
        // The stop acts once: the exit request stops the workers and the exit that follows finds them stopped.
        if (auto* runtime = shell.state().try_get<RegisteredRuntime>(); runtime && *runtime)
            stop_background_runtime(**runtime);
    } catch (...) {
    }
}

config::AppContext context_thread_main(config::EmbeddedFiles files) {
    return config::build_app_context(std::move(files));
}

}  // namespace qel::app
