// The desktop start-up in the shell: linked into the desktop module (and into test hosts that run the same
// start-up), never into the executable itself, which opens the module only in the desktop mode.

#include "app/commands/dispatcher.hpp"
#include "app/commands/sky/sky_commands.hpp"
#include "app/startup/desktop_app.hpp"
#include "config/embedded_files.hpp"
#include "shell/gtk/desktop.hpp"
#include "shell/gtk/gio_browser.hpp"
#include "shell/gtk/gtk_image_picker.hpp"

namespace qel::app {

int run_desktop_application(config::EmbeddedFiles files, const StartupObserver& observer) {
    shell::ShellBuilder builder;
    builder
        .setup([observer](shell::Shell& shell) -> Status {
            if (observer.windows_created) observer.windows_created(shell);
            shell.state().manage(RegisteredImagePicker(shell::gtk_image_picker()));
            DesktopServices services = default_desktop_services(shell::gio_browser());
            if (observer.services) observer.services(services);
            auto status = setup_application(shell, services);
            if (status && observer.set_up) observer.set_up(shell);
            return status;
        })
        .invoke_handler(&handle_invocation)
        .on_window_event(&on_main_window_event);
    return shell::run_desktop(std::move(builder), &on_run_event, files, &context_thread_main);
}

}  // namespace qel::app
