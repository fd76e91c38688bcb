// The monitor window in the real application under Xvfb, with a stand-in player: a copy of sleep named like the
// official player, which the test host's metrics worker accepts as verified (that file only: other tests may run
// players of the same name meanwhile).

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "inapp_helpers.hpp"

namespace qel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using MonitorInApp = InAppTest;

// The mapped windows whose title is the monitor's. The title is not Latin-1, so it is matched on the UTF-8 name
// the toolkit sets (_NET_WM_NAME) through xdotool.
std::vector<unsigned long> monitor_windows(const VirtualDisplay& display) {
    std::vector<unsigned long> ids;
    std::istringstream lines(display.x_command("timeout 10 xdotool search --onlyvisible --name '^Qel · Roblox 모니터$'"));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) ids.push_back(std::stoul(line));
    return ids;
}

// The first monitor window once there are `count` of them; for a count of 0, 1 once there are none; 0 when that
// does not happen within 30 s.
unsigned long wait_for_monitors(const VirtualDisplay& display, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto windows = monitor_windows(display);
        if (windows.size() == count) return count == 0 ? 1 : windows.front();
        std::this_thread::sleep_for(100ms);
    }
    return 0;
}

const char* open_monitor_script = R"JS(
try {
  return { ok: true, value: await window.__QEL_INVOKE__("performance_open_monitor", {}) };
} catch (error) {
  return { ok: false, error };
}
)JS";

TEST_F(MonitorInApp, OpensByItselfForARunningPlayerAndOnRequestWithoutEndingTheApp) {
    TempDir player_dir;
    const fs::path player = player_dir / "RobloxPlayerBeta.exe";
    fs::copy_file("/bin/sleep", player);
    auto running = ChildProcess::start({player.string(), "600"}, {});
    ASSERT_TRUE(running) << "cannot start the stand-in player";

    initialise_folder();  // monitorAutoOpen is on by default
    host_arguments = {"--accept-player", fs::canonical(player).string()};
    start_app();
    ASSERT_TRUE(wait_home_drawn()) << testing::PrintToString(app().lines());

    const unsigned long monitor = wait_for_monitors(virtual_display(), 1);
    ASSERT_NE(monitor, 0u) << "the monitor did not open by itself";
    EXPECT_EQ(virtual_display().window_size(monitor), std::make_pair(480, 700));
    // The worker saw the stand-in running; the main window's page reads the same snapshot the monitor polls.
    const auto state = page(
        "const s = await window.__QEL_INVOKE__('performance_get_snapshot', {});"
        "return [s.performance.robloxState, s.performance.processCount];");
    ASSERT_TRUE(state.value) << state.error;
    EXPECT_EQ(*state.value, json({"running", 1}));

    // The button's command finds the open window and creates no second one.
    const auto focused = page(open_monitor_script);
    ASSERT_TRUE(focused.value) << focused.error;
    EXPECT_EQ(*focused.value, json({{"ok", true}, {"value", nullptr}}));
    EXPECT_EQ(monitor_windows(virtual_display()).size(), 1u);

    // Closing the monitor closes it alone; the next press creates it again.
    ASSERT_TRUE(send_close_request(display(), monitor));
    ASSERT_NE(wait_for_monitors(virtual_display(), 0), 0u) << "the monitor did not close";
    EXPECT_FALSE(app().wait_exit(500ms).has_value()) << "closing the monitor must not end the app";
    const auto reopened = page(open_monitor_script);
    ASSERT_TRUE(reopened.value) << reopened.error;
    EXPECT_EQ(*reopened.value, json({{"ok", true}, {"value", nullptr}}));
    EXPECT_NE(wait_for_monitors(virtual_display(), 1), 0u);
}

}  // namespace
}  // namespace qel::test
