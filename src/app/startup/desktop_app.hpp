#pragma once
// The desktop application's start-up and end: the setup hook that creates and registers the application state,
// the window and run-event handlers, the body of the context-building thread, run_desktop_application, which puts
// them into the shell and runs its loop (inside the desktop module, desktop_start.cpp), and run_application, the
// executable's side, which opens that module (run_application.cpp).
//
// Exit codes: 0 after the main window's close request (or another exit request of the shell); 101 when the
// context, the application or the setup hook fails, after one report on standard error.

#include <functional>
#include <memory>
#include <string_view>

#include "app/state/application_handle.hpp"
#include "app/state/runtime_shared.hpp"
#include "config/app_config.hpp"
#include "platform/browser_port.hpp"
#include "platform/platform_service.hpp"
#include "shell/shell.hpp"
#include "support/app_error.hpp"

namespace qel::app {

// The label of the window whose close request ends the application.
inline constexpr std::string_view main_window_label = "main";

using PlatformFactory = std::function<std::unique_ptr<platform::PlatformService>()>;

// What the setup hook builds on; production uses the Linux platform object and the runtime's own thread start.
struct DesktopServices {
    PlatformFactory platform;
    RuntimeOptions runtime;
};

// The application as the background workers hold it: the shell the start-up runs in. The shell outlives every
// worker, since the process ends from inside its loop.
class ShellApplication final : public ApplicationHandle {
public:
    explicit ShellApplication(shell::Shell& shell) : shell_(&shell) {}
    shell::Shell& shell() const override { return *shell_; }

private:
    shell::Shell* shell_;
};
// `browser` opens the official pages; the desktop start-up passes the toolkit's opener.
DesktopServices default_desktop_services(std::shared_ptr<platform::BrowserPort> browser = nullptr);

// The setup hook: the application-data folder from the shell, the application state initialised in it and
// registered, then the background workers started with a copy of its settings and registered. Fails with the
// shell's, the state's or the runtime's error (the state then stays registered); the shell then ends the
// start-up with 101.
Status setup_application(shell::Shell& shell, const DesktopServices& services);
Status setup_application(shell::Shell& shell);

// A close request on the window labelled exactly "main" asks the shell to exit with 0. Every other event, and
// every event of another window, is left alone.
void on_main_window_event(shell::Shell& shell, std::string_view label, const shell::WindowEvent& event) noexcept;

// The exit request and the exit itself stop the background workers (which acts once); other events are ignored.
void on_run_event(shell::Shell& shell, const shell::RunEvent& event) noexcept;

// The body of the 8 MiB context thread.
config::AppContext context_thread_main(config::EmbeddedFiles files);

// What a watcher of the start-up is told, on the main thread. The program itself installs none; a test host that
// drives the page of the real application does.
struct StartupObserver {
    // The configured windows exist and their pages are requested; the application is not set up yet.
    std::function<void(shell::Shell&)> windows_created;
    // The application is set up; the shell serves page calls from now on.
    std::function<void(shell::Shell&)> set_up;
    // May change the services before the setup hook builds on them (a test host's stand-in player check).
    std::function<void(DesktopServices&)> services;
};

// Builds the shell with the handlers above around the setup hook, serving `files`, runs its loop and answers the
// exit code (101 after a start-up failure report). Call once per process, on the thread that becomes the main one.
// Links the desktop shell: only the desktop module and test hosts call it.
int run_desktop_application(config::EmbeddedFiles files, const StartupObserver& observer = {});

// Opens the desktop module beside the executable and runs run_desktop_application with the embedded front end
// there; the process then ends with its exit code. A module that is missing or cannot be loaded ends it with 101
// after a report on standard error.
[[noreturn]] void run_application();

}  // namespace qel::app
