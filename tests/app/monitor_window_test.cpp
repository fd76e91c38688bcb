// The monitor window over the in-process shell: created with its attributes, brought to the front only when
// asked, created again after a close, one window for concurrent callers; and performance_open_monitor through
// the real dispatcher and task runtime.

#include "app/workers/monitor_window.hpp"

#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "command_helpers.hpp"
#include "runtime_helpers.hpp"

namespace qel::app {
namespace {

using namespace std::chrono_literals;

TEST(MonitorWindow, IsCreatedWithItsAttributesAndTheCallersFocus) {
    // Each round needs a fresh application: with the window of the first round still open, the
    // second would find it instead of creating one with the other focus.
    for (const bool focus : {true, false}) {
        test::FakeApplication app;
        ASSERT_TRUE(open_monitor_window(app.shell(), focus).has_value());
        const auto window = app.fake().window("monitor");
        ASSERT_TRUE(window.has_value());
        EXPECT_EQ(window->options.title, "Qel · Roblox 모니터");
        EXPECT_EQ(window->options.url, "index.html#monitor");
        EXPECT_EQ(window->options.size, (shell::LogicalSize{480, 700}));
        EXPECT_EQ(window->options.min_size, (shell::LogicalSize{400, 500}));
        EXPECT_TRUE(window->options.resizable);
        EXPECT_TRUE(window->options.visible);
        EXPECT_TRUE(window->options.decorations);
        EXPECT_TRUE(window->options.taskbar_button);
        EXPECT_FALSE(window->options.always_on_top);
        EXPECT_EQ(window->options.focused, focus);
    }
}

TEST(MonitorWindow, AnOpenWindowIsBroughtToTheFrontOnlyWhenAsked) {
    test::FakeApplication app;
    auto& shell = app.fake();
    ASSERT_TRUE(open_monitor_window(shell, false).has_value());
    // Hidden first, so that the next two calls can be told apart: the one without focus must leave
    // the window hidden, the one with focus must show it.
    ASSERT_TRUE(shell.hide_window("monitor").has_value());

    ASSERT_TRUE(open_monitor_window(shell, false).has_value());
    EXPECT_FALSE(shell.window("monitor")->visible) << "the automatic opening leaves it alone";
    EXPECT_FALSE(shell.window("monitor")->focused);

    ASSERT_TRUE(open_monitor_window(shell, true).has_value());
    EXPECT_TRUE(shell.window("monitor")->visible);
    EXPECT_FALSE(shell.window("monitor")->minimized);
    EXPECT_TRUE(shell.window("monitor")->focused);
    // Three calls, still one window: the later ones reused the first.
    EXPECT_EQ(shell.window_labels(), (std::vector<std::string>{"monitor"}));
}

TEST(MonitorWindow, AClosedWindowIsCreatedAgainAndConcurrentCallersGetOne) {
    test::FakeApplication app;
    auto& shell = app.fake();
    ASSERT_TRUE(open_monitor_window(shell, true).has_value());
    shell.user_closes("monitor");
    EXPECT_FALSE(shell.has_window("monitor"));
    EXPECT_FALSE(shell.exit_code().has_value()) << "closing the monitor never ends the app";
    ASSERT_TRUE(open_monitor_window(shell, true).has_value());
    EXPECT_TRUE(shell.has_window("monitor"));

    // Closed again so that the eight threads below race to create the window rather than all
    // finding one.
    shell.user_closes("monitor");
    std::vector<std::thread> callers;
    std::atomic<int> failures{0};
    for (int i = 0; i < 8; ++i)
        callers.emplace_back([&, i] {
            // Even callers ask for the focus and odd ones do not, so both paths meet in the race.
            if (!open_monitor_window(shell, i % 2 == 0)) ++failures;
        });
    // Every caller must have finished before the failures and the window list are read.
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(failures.load(), 0) << "the lock makes the later callers find the window instead of failing";
    EXPECT_EQ(shell.window_labels(), (std::vector<std::string>{"monitor"}));
}

TEST(PerformanceOpenMonitor, AnswersNullFromTheBlockingPoolAndFocusesTheWindow) {
    test::CommandFixture fixture;
    auto& shell = fixture.shell();
    // The baseline lets the test recognise the one new answer, whatever was recorded earlier.
    const auto before = shell.replies().size();
    const auto immediate = fixture.call("performance_open_monitor");
    EXPECT_FALSE(immediate.has_value()) << "the answer comes from the task";
    // The answer arrives from another thread, so the test polls for it. With the deadline, a lost
    // answer ends in a failed assertion instead of a hang.
    const auto deadline = std::chrono::steady_clock::now() + test::long_wait;
    while (shell.replies().size() == before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(2ms);
    // Stops the test when the answer is missing, so the lines below read the new reply and not an
    // older one.
    ASSERT_EQ(shell.replies().size(), before + 1);
    EXPECT_TRUE(shell.replies().back().ok);
    EXPECT_TRUE(shell.replies().back().value.is_null());
    ASSERT_TRUE(shell.window("monitor").has_value());
    EXPECT_TRUE(shell.window("monitor")->options.focused);

    // The monitor's own page may only read snapshots.
    const auto refused = fixture.call("performance_open_monitor", "{}", "monitor");
    // Unlike the accepted call, which returned nothing at first, the refusal is handed back at
    // once, so there is no task to wait for.
    ASSERT_TRUE(refused.has_value());
    EXPECT_FALSE(refused->ok);
}

}  // namespace
}  // namespace qel::app
