// The desktop start-up and end against the in-process shell: what the setup hook registers and starts, what
// ends the application, and the single stop of the workers.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/commands/dispatcher.hpp"
#include "app/startup/desktop_app.hpp"
#include "app/state/registered_state.hpp"
#include "command_helpers.hpp"
#include "common/temp_dir.hpp"
#include "config/app_config.hpp"
#include "runtime_helpers.hpp"
#include "shell/fake_shell.hpp"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Runs the real start-up and shutdown handlers in a fake shell, with a recorded platform and
// recorded thread starts. The handlers capture the fixture, so a shell must not outlive it; here
// each shell is local to its test.
class DesktopStart : public ::testing::Test {
protected:
    // The shell with the application's own handlers, its data folder `folder`.
    std::unique_ptr<shell::FakeShell> make_shell(const fs::path& folder) {
        shell::ShellHandlers handlers;
        handlers.command = &app::handle_invocation;
        // services() is called when the setup hook runs, not when the shell is made, so it uses
        // the starter as it is at shell->start().
        handlers.setup = [this](shell::Shell& shell) { return app::setup_application(shell, services()); };
        handlers.window_event = &app::on_main_window_event;
        handlers.run_event = [this](shell::Shell& shell, const shell::RunEvent& event) {
            // Recorded before the application's handler sees the event, so the list shows what the
            // shell delivered, whatever the handler does with it.
            run_events.push_back(event.kind);
            app::on_run_event(shell, event);
        };
        return std::make_unique<shell::FakeShell>(config::build_app_context({}), std::move(handlers), folder);
    }

    app::DesktopServices services() {
        app::DesktopServices services;
        // The factory shares the log with the fixture, so operations can still be read after the
        // platform object has moved into the state.
        services.platform = [log = platform_log] {
            return std::make_unique<test::FakePlatform>(platform::InstallationStatus::not_installed(), log);
        };
        // Replaces the thread start of the runtime, so tests see which workers were asked for, can
        // refuse one, and can wait for its end.
        services.runtime.start_thread = starter.starter();
        return services;
    }

    // Null until setup has registered a runtime, which lets tests check that a failed start left
    // none. The pointer is borrowed from the shell's registration.
    static app::BackgroundRuntime* runtime_of(shell::Shell& shell) {
        auto* registered = shell.state().try_get<app::RegisteredRuntime>();
        return registered ? registered->get() : nullptr;
    }

    TempDir dir;
    std::shared_ptr<test::PlatformLog> platform_log = std::make_shared<test::PlatformLog>();
    test::RecordingStarter starter;
    std::vector<shell::RunEventKind> run_events;
};

TEST_F(DesktopStart, SetupRegistersTheStateAndTheRunningWorkers) {
    auto shell = make_shell(dir / "xyz.tolvane.qel");
    ASSERT_TRUE(shell->start());
    EXPECT_EQ(test::entry_names(dir / "xyz.tolvane.qel"),
              (std::vector<std::string>{"launcher.sqlite3", "settings.json"}));
    // The order is part of the check: the Discord worker is asked for first, then the metrics
    // worker. The refusal test below relies on it.
    EXPECT_EQ(starter.requested(), (std::vector<std::string>{"qel-discord", "qel-metrics"}));
    ASSERT_NE(shell->state().try_get<app::RegisteredAppState>(), nullptr);
    ASSERT_NE(runtime_of(*shell), nullptr);

    // The page's first call finds everything in place.
    auto bootstrap = shell->invoke("main", "app_bootstrap");
    ASSERT_TRUE(bootstrap);
    EXPECT_TRUE(bootstrap->ok) << bootstrap->value.dump();
    auto snapshot = shell->invoke("main", "performance_get_snapshot");
    ASSERT_TRUE(snapshot);
    EXPECT_TRUE(snapshot->ok);

    // Closing the main window ends the application, which must make both worker threads finish and
    // not merely receive a signal.
    shell->user_closes("main");
    EXPECT_TRUE(starter.wait_ended("qel-discord"));
    EXPECT_TRUE(starter.wait_ended("qel-metrics"));
}

TEST_F(DesktopStart, UnusableDataFolderFailsBeforeAnyWorkerStarts) {
    // A regular file as the parent makes it impossible to create the data folder. Setup stops
    // there, so neither state nor runtime is registered.
    test::write_bytes(dir / "file", "not a folder");
    auto shell = make_shell(dir / "file" / "xyz.tolvane.qel");
    auto started = shell->start();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().code, "APP_DATA_UNAVAILABLE");
    EXPECT_TRUE(starter.requested().empty());
    EXPECT_EQ(shell->state().try_get<app::RegisteredAppState>(), nullptr);
    EXPECT_EQ(runtime_of(*shell), nullptr);
}

TEST_F(DesktopStart, UnresolvedDataFolderFailsWithTheShellsError) {
    // An empty path stands for a data folder the shell could not resolve. The code is the same as
    // for an unusable folder.
    auto shell = make_shell(fs::path());
    auto started = shell->start();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().code, "APP_DATA_UNAVAILABLE");
    EXPECT_TRUE(starter.requested().empty());
}

TEST_F(DesktopStart, WorkerThatCannotStartFailsSetupAndKeepsTheStateRegistered) {
    for (const std::string refused : {"qel-discord", "qel-metrics"}) {
        SCOPED_TRACE(refused);
        // A fresh starter for each round keeps the requests and the refusal of the previous round
        // out; each round also has its own data folder.
        test::RecordingStarter local;
        local.refuse(refused);
        starter = local;
        auto shell = make_shell(dir / refused);
        auto started = shell->start();
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error(), new_app_error("BACKGROUND_WORKER_UNAVAILABLE"));
        // The state is registered before the workers start, and the runtime only once both are
        // running. A refused worker therefore leaves the first in place and the second absent.
        EXPECT_NE(shell->state().try_get<app::RegisteredAppState>(), nullptr);
        EXPECT_EQ(runtime_of(*shell), nullptr);
        // When metrics is refused, the Discord worker is already running and must be ended by the
        // failed setup. When Discord is refused, no earlier worker exists to wait for.
        if (refused == "qel-metrics") {
            EXPECT_TRUE(starter.wait_ended("qel-discord"));
        }
    }
}

TEST_F(DesktopStart, OnlyACloseRequestOfExactlyMainEndsTheApplication) {
    auto shell = make_shell(dir / "xyz.tolvane.qel");
    ASSERT_TRUE(shell->start());
    // Labels that differ by name, by an added letter or by case, then the right label with other
    // event kinds. Only the exact pair of "main" and a close request may end the application.
    const std::vector<std::pair<std::string, shell::WindowEventKind>> ignored = {
        {"monitor", shell::WindowEventKind::close_requested},
        {"keyviewer", shell::WindowEventKind::close_requested},
        {"mainx", shell::WindowEventKind::close_requested},
        {"Main", shell::WindowEventKind::close_requested},
        {"main", shell::WindowEventKind::focused},
        {"main", shell::WindowEventKind::resized},
        {"main", shell::WindowEventKind::destroyed},
    };
    // The handler is called directly, so the result does not depend on how the shell treats these
    // events.
    for (const auto& [label, kind] : ignored) app::on_main_window_event(*shell, label, shell::WindowEvent{kind});
    EXPECT_FALSE(shell->exit_code());
    EXPECT_FALSE(runtime_of(*shell)->stop_flag->load());

    // Another window closing leaves the application running.
    shell::WindowOptions monitor;
    monitor.label = "monitor";
    ASSERT_TRUE(shell->create_window(monitor));
    // Unlike the loop above, this goes through the shell's own closing of a real second window.
    shell->user_closes("monitor");
    EXPECT_FALSE(shell->exit_code());

    shell->user_closes("main");
    EXPECT_EQ(shell->exit_code(), 0);
}

TEST_F(DesktopStart, ExitEventsStopTheWorkersOnce) {
    // No worker thread runs here, so the test reads the wake channel itself and can count the
    // signals.
    auto manual = test::make_manual_runtime();
    shell::ShellHandlers handlers;
    // The handlers are empty, so the shell sends no run events to the application and only the
    // direct calls below count.
    shell::FakeShell shell(config::build_app_context({}), std::move(handlers), dir.path());
    // Without a registered runtime there is nothing to stop.
    app::on_run_event(shell, shell::RunEvent{shell::RunEventKind::exit_requested, 0});
    ASSERT_TRUE(shell.state().manage(app::RegisteredRuntime(manual.runtime)));

    app::on_run_event(shell, shell::RunEvent{shell::RunEventKind::exit_requested, 0});
    EXPECT_TRUE(manual.runtime->stop_flag->load());
    // Takes the one queued signal off the channel, so that anything found after the next event
    // must be a second one.
    EXPECT_EQ(manual.wake.try_recv().value(), app::WorkerSignal::Stop);
    app::on_run_event(shell, shell::RunEvent{shell::RunEventKind::exit, 0});
    // An empty channel proves that the exit event sent no further Stop once exit_requested had
    // stopped the runtime.
    EXPECT_EQ(manual.wake.try_recv().error(), support::RecvError::empty) << "the second event finds it stopped";
}

TEST_F(DesktopStart, TheExitEventAloneStopsTheWorkers) {
    auto manual = test::make_manual_runtime();
    shell::FakeShell shell(config::build_app_context({}), shell::ShellHandlers{}, dir.path());
    ASSERT_TRUE(shell.state().manage(app::RegisteredRuntime(manual.runtime)));
    // No exit_requested comes first, and the exit code is not 0: the stop depends on neither.
    app::on_run_event(shell, shell::RunEvent{shell::RunEventKind::exit, 3});
    EXPECT_TRUE(manual.runtime->stop_flag->load());
    EXPECT_EQ(manual.wake.try_recv().value(), app::WorkerSignal::Stop);
}

TEST_F(DesktopStart, ClosingMainDeliversBothExitEventsAndStopsOnce) {
    auto shell = make_shell(dir / "xyz.tolvane.qel");
    ASSERT_TRUE(shell->start());
    shell->user_closes("main");
    // One close gives both events in this order, so the stop handler runs twice in a normal
    // shutdown and has to tolerate it.
    EXPECT_EQ(run_events, (std::vector<shell::RunEventKind>{shell::RunEventKind::exit_requested,
                                                             shell::RunEventKind::exit}));
    EXPECT_TRUE(runtime_of(*shell)->stop_flag->load());
    EXPECT_TRUE(starter.wait_ended("qel-discord"));
}

}  // namespace
}  // namespace qel
