// The key-viewer overlay in the real application under Xvfb with openbox, over a stand-in player: an X client
// whose image is named as the player's and which the host accepts as verified, so the metrics worker samples it
// as the player process.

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
    void TearDown() override {
        clients_.clear();
        InAppTest::TearDown();
    }
    std::vector<ChildProcess> clients_;
};

TEST_F(KeyViewerInAppTest, OverlayShowsAboveTheActivePlayerWithoutFocusHidesElsewhereAndClosesWhenDisabled) {
    initialise_folder();
    auto settings = domain::default_settings();
    settings.tools.keyviewer.enabled = true;
    settings.tools.keyviewer.mouse = true;
    settings.tools.keyviewer.keys = {87, 65, 83, 68};
    settings.tools.keyviewer.x = 0;
    settings.tools.keyviewer.y = 0;
    store_settings(settings);
    const fs::path image = app_folder().parent_path() / "player" / "RobloxPlayerBeta.exe";
    fs::create_directories(image.parent_path());
    fs::copy_file(QEL_PLAYER_WINDOW_CLIENT, image);
    host_arguments = {"--accept-player", fs::canonical(image).string()};
    start_app();

    const unsigned long player = start_client(image, "stand-in player");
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

    const std::string info = x_tool({"/usr/bin/xwininfo", "-id", id});
    std::smatch w;
    ASSERT_TRUE(std::regex_search(info, w, std::regex(R"(Width:\s+(\d+))")));
    EXPECT_EQ(std::stoi(w[1]), 432) << "sized by the layout from the settings";
    std::smatch h;
    ASSERT_TRUE(std::regex_search(info, h, std::regex(R"(Height:\s+(\d+))")));
    EXPECT_EQ(std::stoi(h[1]), 168) << "sized by the layout from the settings";

    // Another program in front: the overlay hides; the player in front again: it shows.
    const unsigned long other = start_client(QEL_PLAYER_WINDOW_CLIENT, "another program");
    ASSERT_NE(other, 0u);
    EXPECT_EQ(wait_overlay(false), 0u) << "the overlay stays over another program";
    x_tool({"/usr/bin/xdotool", "windowactivate", "--sync", std::to_string(player)});
    EXPECT_NE(wait_overlay(true), 0u);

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
    EXPECT_NE(wait_overlay(true), 0u) << "enabled while running, the overlay never showed";
}

}  // namespace
}  // namespace qel::test
