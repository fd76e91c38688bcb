// Kept apart from the handlers: only the program itself (and test hosts that run the same start-up) links the
// desktop shell, and tests of the handlers run them against the in-process shell.

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "app/desktop_app.hpp"
#include "app/dispatcher.hpp"
#include "config/embedded_files.hpp"
#include "shell/gtk/desktop.hpp"
#include "shell/gtk/gio_browser.hpp"

namespace qel::app {

int run_desktop_application(config::EmbeddedFiles files, const StartupObserver& observer) {
    shell::ShellBuilder builder;
    builder
        .setup([observer](shell::Shell& shell) -> Status {
            if (observer.windows_created) observer.windows_created(shell);
            auto status = setup_application(shell, default_desktop_services(shell::gio_browser()));
            if (status && observer.set_up) observer.set_up(shell);
            return status;
        })
        .invoke_handler(&handle_invocation)
        .on_window_event(&on_main_window_event);
    return shell::run_desktop(std::move(builder), &on_run_event, files, &context_thread_main);
}

[[noreturn]] void run_application() {
    int code = shell::kStartupFailureExitCode;
    try {
        code = run_desktop_application(config::embedded_front_end());
    } catch (...) {
        std::cerr << shell::kRuntimeFailureText << ": start-up ended abnormally" << std::endl;
    }
    // Detached workers may still hold shared state: the process ends without running destructors under them.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace qel::app
