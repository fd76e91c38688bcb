// The one exported symbol of the desktop module (qel-desktop.so): the executable opens the module in the desktop
// mode and calls it. Nothing may unwind into the executable, which knows nothing of this module's types.

#include "app/startup/desktop_app.hpp"
#include "config/embedded_files.hpp"
#include "platform/linux/desktop_module.hpp"
#include "shell/gtk/desktop.hpp"

#include <iostream>

extern "C" __attribute__((visibility("default"))) int qel_desktop_entry_v1() noexcept {
    // The type check keeps the exported name and the caller's declaration in step.
    [[maybe_unused]] constexpr qel::platform::DesktopModuleEntry checked = &qel_desktop_entry_v1;
    try {
        return qel::app::run_desktop_application(qel::config::embedded_front_end());
    } catch (...) {
        std::cerr << qel::shell::kRuntimeFailureText << ": start-up ended abnormally" << std::endl;
        return qel::shell::kStartupFailureExitCode;
    }
}
