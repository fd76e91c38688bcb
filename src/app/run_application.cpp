// Kept apart from the handlers: only the program itself links the desktop shell, and tests of the handlers run
// them against the in-process shell.

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "app/desktop_app.hpp"
#include "app/dispatcher.hpp"
#include "config/embedded_files.hpp"
#include "shell/gtk/desktop.hpp"

namespace qel::app {

[[noreturn]] void run_application() {
    int code = shell::kStartupFailureExitCode;
    try {
        shell::ShellBuilder builder;
        builder.setup([](shell::Shell& shell) { return setup_application(shell); })
            .invoke_handler(&handle_invocation)
            .on_window_event(&on_main_window_event);
        code = shell::run_desktop(std::move(builder), &on_run_event, config::embedded_front_end(),
                                  &context_thread_main);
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
