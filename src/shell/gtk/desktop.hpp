#pragma once
// Starting and running the desktop shell (GTK 3 + WebKitGTK): the builder that takes the handlers, the context
// thread, the event loop and the exit codes.
//
//   ShellBuilder builder;
//   builder.setup(setup_application).invoke_handler(dispatch_invoke).on_window_event(on_main_window_event);
//   run_desktop_and_exit(std::move(builder), on_run_event);
//
// When the loop is ready the shell creates the configured windows, then runs the setup hook to its end before
// it handles any page call. A failed hook, context thread or build ends the run with exit code 101 after one
// report on standard error.

#include <functional>
#include <memory>
#include <string_view>

#include "config/app_config.hpp"
#include "shell/shell.hpp"

namespace qel::shell {

inline constexpr int kStartupFailureExitCode = 101;

// The reports on standard error (each followed by ": " and a detail where there is one).
inline constexpr std::string_view kThreadFailureText = "Qel: unable to create thread with 8MiB stack";
inline constexpr std::string_view kContextFailureText =
    "Qel: the generated application context failed during its creation";
inline constexpr std::string_view kRuntimeFailureText = "Qel application runtime failed";
inline constexpr std::string_view kSetupFailureText = "Qel: the setup hook failed";

// The built application: its loop has not run yet.
class DesktopApp {
public:
    virtual ~DesktopApp() = default;
    virtual Shell& shell() = 0;
    // Runs the event loop until an exit request; returns the exit code. Call once, on the thread that built it.
    virtual int run(RunEventHandler on_run) = 0;
};

class ShellBuilder {
public:
    ShellBuilder& setup(SetupHook hook);
    ShellBuilder& invoke_handler(CommandHandler handler);
    ShellBuilder& on_window_event(WindowEventHandler handler);

    // Opens the display and prepares the web context on the calling thread, which becomes the main thread.
    // Fails with the toolkit's description when there is no display.
    Result<std::unique_ptr<DesktopApp>> build(config::AppContext context) &&;

private:
    ShellHandlers handlers_;
};

using ContextMain = std::function<config::AppContext(config::EmbeddedFiles)>;

// Builds the context on its 8 MiB thread with `context_main`, builds the application and runs its loop.
// Returns the exit code: the requested one, or 101 after a start-up failure report.
int run_desktop(ShellBuilder builder, RunEventHandler on_run, config::EmbeddedFiles files,
                const ContextMain& context_main = config::build_app_context);
int run_desktop(ShellBuilder builder, RunEventHandler on_run);  // with the embedded front end

// run_desktop, then the process ends with its code without running destructors (worker threads may still hold
// state); standard streams are flushed first.
[[noreturn]] void run_desktop_and_exit(ShellBuilder builder, RunEventHandler on_run);

}  // namespace qel::shell
