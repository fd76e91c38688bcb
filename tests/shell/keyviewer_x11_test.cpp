// The key viewer's desktop layer on a real X server: Xvfb with openbox, a client window standing in for the
// player's, xdotool pressing keys and buttons as a user would.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "infrastructure/keyviewer/pressed_keys.hpp"
#include "platform/input_state.hpp"
#include "platform/process_creation_time.hpp"
#include "shell/xvfb_helpers.hpp"

namespace qel::test {
namespace {

using namespace std::chrono_literals;

// Checks which held keys and mouse buttons are reported while a given process owns the active
// window. The fixture starts a virtual display and small client programs on it; xdotool then
// changes focus and input, and the test reads the state through platform::open_input_state and
// infra::read_pressed_keys. A client must be started and have become the foreground window before
// a reading means anything, so the test waits for its pid first.
class KeyViewerX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        // Missing tools skip the test instead of failing it.
        if (!find_program("Xvfb") || !find_program("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
        std::string why;
        display_ = VirtualDisplay::start(why);
        ASSERT_NE(display_, nullptr) << why;
    }
    void TearDown() override {
        // The clients are connected to the display, so they go first. After a skipped SetUp both
        // members are empty and this does nothing.
        clients_.clear();
        display_.reset();
    }

    // Starts a stand-in window and makes it the active one; answers its window id.
    unsigned long start_client(const std::string& title) {
        auto child = ChildProcess::start({QEL_PLAYER_WINDOW_CLIENT, title}, {{"DISPLAY", display_->name()}});
        if (!child) return 0;
        // Stored before the wait so that the process stays alive; clients_[0] and clients_[1]
        // follow the order of the calls.
        clients_.push_back(std::move(*child));
        const auto ready = clients_.back().wait_for_prefix("ready ", 20s);
        if (!ready) return 0;
        // Skips the six characters of "ready ". A return of 0 stands for failure here, which
        // callers must check.
        const unsigned long window = std::stoul(ready->substr(6));
        activate(window);
        return window;
    }
    void activate(unsigned long window) { xdotool("windowactivate --sync " + std::to_string(window)); }
    // The time limit matters because a --sync call waits for the window manager.
    void xdotool(const std::string& arguments) { display_->x_command("timeout 10 xdotool " + arguments); }

    // The window manager settles focus on its own time (a new window may pass through "no active window" after
    // xdotool has seen it active once): read again for a while before judging.
    static std::optional<std::uint32_t> settled_foreground_pid(platform::InputState& input, std::uint32_t expected) {
        auto pid = input.foreground_window_pid();
        // Waits at most 100 times 50 ms, about 5 s, and returns the last pid read, so that a
        // failed comparison shows what was really active.
        for (int i = 0; i < 100 && pid != expected; ++i) {
            std::this_thread::sleep_for(50ms);
            pid = input.foreground_window_pid();
        }
        return pid;
    }

    std::unique_ptr<VirtualDisplay> display_;
    std::vector<ChildProcess> clients_;
};

TEST_F(KeyViewerX11Test, HeldKeysAndButtonsOfTheActivePlayerWindowAndNothingElse) {
    const unsigned long player = start_client("stand-in player");
    ASSERT_NE(player, 0u);
    const auto pid = static_cast<std::uint32_t>(clients_[0].pid());
    auto input = platform::open_input_state(display_->name());
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(settled_foreground_pid(*input, pid), pid);

    const auto started = platform::process_started_at_unix_ms(pid);
    ASSERT_TRUE(started);
    const std::vector<infra::PlayerProcess> processes{{pid, *started, 1}};
    const infra::KeyReadPorts ports{input.get(), {}};
    const std::uint16_t keys[] = {87, 65, 16};
    EXPECT_EQ(infra::read_pressed_keys(ports, keys, true, processes), (infra::PressedKeys{true, {}}));

    xdotool("keydown w");
    xdotool("keydown Shift_R");
    xdotool("mousemove 400 300 mousedown 1");
    xdotool("mousedown 3");
    // The keys come in the order asked for: 87 and 16 are held, 65 is not. The buttons follow,
    // with xdotool's 1 and 3 read as 1 and 2. The right Shift also counts as the general code 16.
    EXPECT_EQ(infra::read_pressed_keys(ports, keys, true, processes), (infra::PressedKeys{true, {87, 16, 1, 2}}));
    EXPECT_TRUE(input->is_held(161)) << "the right Shift by its own code";
    // Both buttons are still down; the false argument leaves them out.
    EXPECT_EQ(infra::read_pressed_keys(ports, keys, false, processes), (infra::PressedKeys{true, {87, 16}}));
    xdotool("mouseup 1 mouseup 3 mousedown 2");
    EXPECT_EQ(infra::read_pressed_keys(ports, keys, true, processes), (infra::PressedKeys{true, {87, 16, 4}}));
    xdotool("mouseup 2 keyup w keyup Shift_R");
    EXPECT_EQ(infra::read_pressed_keys(ports, keys, true, processes), (infra::PressedKeys{true, {}}));

    // Same pid, but a start time one millisecond off: both must match for a process to count as
    // the player.
    const std::vector<infra::PlayerProcess> reused{{pid, *started + 1, 1}};
    xdotool("keydown a");
    EXPECT_EQ(infra::read_pressed_keys(ports, keys, true, reused), infra::PressedKeys{}) << "a reused pid";

    const unsigned long other = start_client("another program");
    ASSERT_NE(other, 0u);
    const auto other_pid = static_cast<std::uint32_t>(clients_[1].pid());
    EXPECT_EQ(settled_foreground_pid(*input, other_pid), other_pid);
    // Key a is still down from the step before and the process entry is the right one, so only the
    // change of foreground window can empty the result.
    EXPECT_EQ(infra::read_pressed_keys(ports, keys, true, processes), infra::PressedKeys{}) << "typing elsewhere";
    xdotool("keyup a");
}

}  // namespace
}  // namespace qel::test
