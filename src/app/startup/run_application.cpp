// The desktop mode as the executable sees it: open the desktop module beside it and run the application there.
// The executable itself links no toolkit, so the other start modes load none.

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "app/startup/desktop_app.hpp"
#include "platform/linux/desktop_module.hpp"
#include "shell/gtk/desktop.hpp"

namespace qel::app {

namespace {

int run_module() {
    auto module = platform::desktop_module_path();
    Result<int> code = module ? platform::run_desktop_module(*module) : std::unexpected(module.error());
    if (code) return *code;
    const auto& details = code.error().details;
    std::cerr << shell::kRuntimeFailureText << ": the desktop module cannot be used: "
              << (details && details->reason ? *details->reason : code.error().code) << std::endl;
    return shell::kStartupFailureExitCode;
}

}  // namespace

[[noreturn]] void run_application() {
    int code = shell::kStartupFailureExitCode;
    try {
        code = run_module();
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
