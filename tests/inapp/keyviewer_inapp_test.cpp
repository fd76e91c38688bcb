// The key-viewer overlay in the real application under Xvfb with openbox, over a stand-in player: an X client
// whose image is named as the player's and which the host accepts as verified, so the metrics worker samples it
// as the player process.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "common/process_runner.hpp"
#include "inapp_helpers.hpp"

// Last: Xlib's macros must not reach the test framework's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace qel::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* overlay_title = "Qel · 키뷰어";

// The managed window whose _NET_WM_NAME is `title`; 0 when none (openbox lists only mapped clients).
unsigned long managed_window_named(const std::string& display_name, const std::string& title) {
    Display* x = XOpenDisplay(display_name.c_str());
    if (!x) return 0;
    const Atom list = XInternAtom(x, "_NET_CLIENT_LIST", False);
    const Atom name_atom = XInternAtom(x, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(x, "UTF8_STRING", False);
    unsigned long found = 0;
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x, DefaultRootWindow(x), list, 0, 1024, False, XA_WINDOW, &type, &format, &count, &after,
                           &data) == Success && data) {
        const auto* windows = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long i = 0; i < count && !found; ++i) {
            unsigned char* name = nullptr;
            unsigned long length = 0;
            if (XGetWindowProperty(x, windows[i], name_atom, 0, 256, False, utf8, &type, &format, &length, &after,
                                   &name) == Success && name) {
                if (title == reinterpret_cast<const char*>(name)) found = windows[i];
                XFree(name);
            }
        }
        XFree(data);
    }
    XCloseDisplay(x);
    return found;
}

// A window's area on the screen, as xwininfo reports it.
struct ScreenRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool contains(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

class KeyViewerInAppTest : public InAppTest {
protected:
    // Polls until the overlay is (or is no longer) a mapped managed window.
    unsigned long wait_overlay(bool shown, std::chrono::milliseconds timeout = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto window = managed_window_named(display(), overlay_title);
            if ((window != 0) == shown || std::chrono::steady_clock::now() > deadline) return window;
            std::this_thread::sleep_for(50ms);
        }
    }
    std::string x_tool(const std::vector<std::string>& argv) {
        const auto outcome = run_process(argv, tool_environment(), 10s);
        return outcome.out + outcome.err;
    }
    unsigned long start_client(const fs::path& image, const std::string& title) {
        auto child = ChildProcess::start({image.string(), title}, {{"DISPLAY", display()}});
        if (!child) return 0;
        clients_.push_back(std::move(*child));
        const auto ready = clients_.back().wait_for_prefix("ready ", 20s);
        if (!ready) return 0;
        const unsigned long window = std::stoul(ready->substr(6));
        x_tool({"/usr/bin/xdotool", "windowactivate", "--sync", std::to_string(window)});
        return window;
    }
    ScreenRect screen_rect(unsigned long window) {
        const std::string info = x_tool({"/usr/bin/xwininfo", "-id", std::to_string(window)});
        const auto field = [&](const char* name) {
            std::smatch m;
            return std::regex_search(info, m, std::regex(std::string(name) + R"(:\s+(-?\d+))")) ? std::stoi(m[1]) : -1;
        };
        return {field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height")};
    }
    // The window's area once its top-left corner is at (x, y), or where it still is after a few seconds.
    ScreenRect wait_placed(unsigned long window, int x, int y) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        ScreenRect area = screen_rect(window);
        while ((area.x != x || area.y != y) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(50ms);
            area = screen_rect(window);
        }
        return area;
    }
    // Whether `upper` lies above `lower` in the window manager's stacking order.
    bool stacked_above(unsigned long upper, unsigned long lower) {
        const std::string list = x_tool({"/usr/bin/xprop", "-root", "_NET_CLIENT_LIST_STACKING"});
        std::vector<unsigned long> order;
        const std::regex id(R"(0x[0-9a-f]+)");
        for (auto it = std::sregex_iterator(list.begin(), list.end(), id); it != std::sregex_iterator(); ++it)
            order.push_back(std::stoul(it->str(), nullptr, 16));
        const auto at = [&](unsigned long w) { return std::find(order.begin(), order.end(), w); };
        return at(upper) != order.end() && at(lower) != order.end() && at(upper) > at(lower);
    }
    // Clicks the left button at (x, y) on the screen; true once the stand-in player reports that press.
    bool click_reaches_player(int x, int y) {
        const std::string press = "button 1 " + std::to_string(x) + " " + std::to_string(y);
        const auto presses = [&] {
            const auto lines = clients_.front().lines();
            return std::count(lines.begin(), lines.end(), press);
        };
        const auto before = presses();
        x_tool({"/usr/bin/xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"});
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (presses() == before) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }
    // The ConfigureNotify events the window gets during `span`: one for every move or resize request it is sent
    // (the window manager answers each, also one that changes nothing).
    int configure_events(unsigned long window, std::chrono::milliseconds span) {
        Display* x = XOpenDisplay(display().c_str());
        if (!x) return -1;
        XSelectInput(x, window, StructureNotifyMask);
        XSync(x, False);
        int count = 0;
        const auto deadline = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < deadline) {
            while (XPending(x) > 0) {
                XEvent event;
                XNextEvent(x, &event);
                if (event.type == ConfigureNotify) ++count;
            }
            std::this_thread::sleep_for(20ms);
        }
        XCloseDisplay(x);
        return count;
    }
    // Starts the application with these key-viewer settings and, beside it, a stand-in player (an X client with
    // the player's image name, which the host accepts as verified) as the active window; answers its window.
    unsigned long start_over_player(const domain::KeyViewerSettings& keyviewer) {
        initialise_folder();
        auto settings = domain::default_settings();
        settings.tools.keyviewer = keyviewer;
        store_settings(settings);
        const fs::path image = app_folder().parent_path() / "player" / "RobloxPlayerBeta.exe";
        fs::create_directories(image.parent_path());
        fs::copy_file(QEL_PLAYER_WINDOW_CLIENT, image);
        host_arguments = {"--accept-player", fs::canonical(image).string()};
        start_app();
        return start_client(image, "stand-in player");
    }
    void TearDown() override {
        clients_.clear();
        InAppTest::TearDown();
    }
    std::vector<ChildProcess> clients_;
};

TEST_F(KeyViewerInAppTest, OverlayShowsAboveTheActivePlayerWithoutFocusHidesElsewhereAndClosesWhenDisabled) {
    auto keyviewer = domain::default_settings().tools.keyviewer;
    keyviewer.enabled = true;
    keyviewer.mouse = true;
    keyviewer.keys = {87, 65, 83, 68};
    keyviewer.x = 0;
    keyviewer.y = 0;
    const unsigned long player = start_over_player(keyviewer);
    ASSERT_NE(player, 0u);
    // The player counts once the metrics worker has sampled it (about a second); the overlay shows at the next poll.
    const unsigned long overlay = wait_overlay(true);
    ASSERT_NE(overlay, 0u) << testing::PrintToString(app().lines());

    const auto id = std::to_string(overlay);
    const std::string state = x_tool({"/usr/bin/xprop", "-id", id, "_NET_WM_STATE", "WM_HINTS"});
    EXPECT_NE(state.find("_NET_WM_STATE_ABOVE"), std::string::npos) << state;
    EXPECT_NE(state.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << state;
    EXPECT_NE(state.find("input or input focus: False"), std::string::npos) << state;
    const std::string active = x_tool({"/usr/bin/xdotool", "getactivewindow"});
    EXPECT_EQ(std::stoul(active), player) << "showing the overlay took the focus";

    // The window manager maps the overlay where it likes; the layout moves it at the next answer.
    const ScreenRect area = wait_placed(overlay, 0, 0);
    EXPECT_EQ(area.x, 0) << "placed by the layout at 0 % / 0 %";
    EXPECT_EQ(area.y, 0) << "placed by the layout at 0 % / 0 %";
    EXPECT_EQ(area.width, 432) << "sized by the layout from the settings";
    EXPECT_EQ(area.height, 168) << "sized by the layout from the settings";

    // Clicks pass through the overlay to the player beneath it. The stand-in sits at the top left of the screen,
    // under the overlay placed at 0 % / 0 %; a click beside the overlay shows that clicks reach it at all.
    const ScreenRect beneath = screen_rect(player);
    const int centre_x = area.x + area.width / 2, centre_y = area.y + area.height / 2;
    ASSERT_TRUE(beneath.contains(centre_x, centre_y)) << "the stand-in does not lie under the overlay";
    EXPECT_TRUE(stacked_above(overlay, player));
    const int beside_x = beneath.x + beneath.width - 50, beside_y = beneath.y + beneath.height - 50;
    ASSERT_FALSE(area.contains(beside_x, beside_y));
    EXPECT_TRUE(click_reaches_player(beside_x, beside_y)) << "a click where nothing covers the stand-in";
    EXPECT_TRUE(click_reaches_player(centre_x, centre_y)) << "the overlay caught the click";

    // Another program in front: the overlay hides; the player in front again: it shows.
    const unsigned long other = start_client(QEL_PLAYER_WINDOW_CLIENT, "another program");
    ASSERT_NE(other, 0u);
    EXPECT_EQ(wait_overlay(false), 0u) << "the overlay stays over another program";
    x_tool({"/usr/bin/xdotool", "windowactivate", "--sync", std::to_string(player)});
    const unsigned long shown_again = wait_overlay(true);
    ASSERT_NE(shown_again, 0u);
    ASSERT_EQ(wait_placed(shown_again, 0, 0).y, 0);
    EXPECT_TRUE(click_reaches_player(centre_x, centre_y)) << "the overlay shown again caught the click";

    // Disabled: the metrics worker closes the window within a pass.
    const auto answer = page(R"JS(
const entry = window.__QEL_INVOKE__;
const bootstrap = await entry("app_bootstrap", {});
const settings = bootstrap.settings;
settings.tools.keyviewer.enabled = false;
await entry("app_update_settings", { settings });
return true;
)JS");
    ASSERT_TRUE(answer.value) << answer.error;
    EXPECT_EQ(wait_overlay(false), 0u);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    std::string tree;
    do {
        std::this_thread::sleep_for(100ms);
        tree = x_tool({"/usr/bin/xwininfo", "-root", "-tree"});
    } while (tree.find("키뷰어") != std::string::npos && std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(tree.find("키뷰어"), std::string::npos) << "the window still exists";

    // Enabled again while the app runs: the next pass makes a new overlay, shown over the player.
    const auto again = page(R"JS(
const entry = window.__QEL_INVOKE__;
const bootstrap = await entry("app_bootstrap", {});
const settings = bootstrap.settings;
settings.tools.keyviewer.enabled = true;
await entry("app_update_settings", { settings });
return true;
)JS");
    ASSERT_TRUE(again.value) << again.error;
    x_tool({"/usr/bin/xdotool", "windowactivate", "--sync", std::to_string(player)});
    const unsigned long recreated = wait_overlay(true);
    ASSERT_NE(recreated, 0u) << "enabled while running, the overlay never showed";
    ASSERT_EQ(wait_placed(recreated, 0, 0).y, 0);
    EXPECT_TRUE(click_reaches_player(centre_x, centre_y)) << "the new overlay caught the click";
}

// At scale factor 2 the toolkit places windows at whole logical pixels, so the layout's place at 3 % / 100 %, the
// odd physical (41, 853), cannot be reached: the overlay sits at the whole logical place before it, and once it
// is there the answers polled every 35 ms send it nothing more.
TEST_F(KeyViewerInAppTest, AtScaleFactor2ASteadyOverlayIsNotMovedAgain) {
    app_environment_overrides["GDK_SCALE"] = "2";
    auto keyviewer = domain::default_settings().tools.keyviewer;
    keyviewer.enabled = true;
    keyviewer.mouse = false;
    keyviewer.keys = {65, 66, 67, 68, 69, 70, 71, 72, 73};
    keyviewer.scale = 60;
    keyviewer.x = 3;
    keyviewer.y = 100;
    ASSERT_NE(start_over_player(keyviewer), 0u);
    const unsigned long overlay = wait_overlay(true);
    ASSERT_NE(overlay, 0u) << testing::PrintToString(app().lines());

    const ScreenRect area = wait_placed(overlay, 40, 852);
    EXPECT_EQ(area.x, 40);
    EXPECT_EQ(area.y, 852);
    EXPECT_EQ(area.width, 544) << "272 logical pixels";
    EXPECT_EQ(area.height, 228) << "113.6 logical pixels, sized to 114";
    EXPECT_EQ(configure_events(overlay, 2s), 0) << "the steady overlay is still sent move requests";
}

}  // namespace
}  // namespace qel::test
