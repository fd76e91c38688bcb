// The X11 window layer against a real X server (Xvfb, with openbox or with no window manager) and a small client
// that owns two mapped windows, one never mapped and one withdrawn, and reports the delete requests it receives:
// owners, visibility as a program's toolkit sees it (a minimised window, or one on another workspace, is still
// shown), the close request through the sessions, and no display at all.

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "infrastructure/player_sessions.hpp"
#include "platform/desktop_windows.hpp"
#include "shell/xvfb_helpers.hpp"

namespace qel::platform {
namespace {

using namespace std::chrono_literals;

class X11Windows : public ::testing::Test {
protected:
    using WindowManager = test::VirtualDisplay::WindowManager;
    explicit X11Windows(WindowManager manager = WindowManager::openbox) : manager_(manager) {}

    void SetUp() override {
        std::string why;
        display_ = test::VirtualDisplay::start(why, manager_);
        if (!display_) GTEST_SKIP() << why;
        auto started =
            test::ChildProcess::start({QEL_X11_CLOSE_CLIENT, "qel-close-client"}, {{"DISPLAY", display_->name()}});
        ASSERT_TRUE(started.has_value());
        client_.emplace(std::move(*started));
        const auto ready = client_->wait_for_prefix("ready ", 20s);
        ASSERT_TRUE(ready.has_value()) << "the client did not map its windows";
        std::istringstream words(ready->substr(6));
        words >> mapped_[0] >> mapped_[1] >> unmapped_ >> withdrawn_;
        // The window manager lists a client once it has managed it.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (owned_windows().size() < 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
    }

    std::set<WindowId> owned_windows() {
        std::set<WindowId> owned;
        auto windows = open_desktop_windows(display_->name());
        if (!windows) return owned;
        windows->for_each_top_level_window([&](WindowId window) {
            if (windows->window_owner_pid(window) == static_cast<std::uint32_t>(client_->pid())) owned.insert(window);
            return true;
        });
        return owned;
    }

    infra::SessionEnvironment environment() {
        infra::SessionEnvironment environment;
        environment.sample = [pid = static_cast<std::uint32_t>(client_->pid())] {
            infra::PerformanceSnapshot snapshot;
            snapshot.robloxState = "running";
            snapshot.processes = {{pid, 5, 1}};
            return snapshot;
        };
        environment.open_windows = [name = display_->name()] { return open_desktop_windows(name); };
        return environment;
    }

    std::vector<std::string> deletes() const {
        std::vector<std::string> found;
        for (const auto& line : client_->lines())
            if (line.starts_with("delete ")) found.push_back(line.substr(7));
        return found;
    }

    // The delete requests received once `count` have come (or after a while), sorted.
    std::vector<std::string> deletes_once(std::size_t count) const {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (deletes().size() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        auto received = deletes();
        std::sort(received.begin(), received.end());
        return received;
    }

    static std::vector<std::string> sorted_names(std::vector<WindowId> windows) {
        std::vector<std::string> names;
        for (const WindowId window : windows) names.push_back(std::to_string(window));
        std::sort(names.begin(), names.end());
        return names;
    }

    struct VisibilityRow {
        const char* name;
        WindowId window;
        bool visible;
    };
    void expect_visibility(const std::vector<VisibilityRow>& rows) {
        auto windows = open_desktop_windows(display_->name());
        ASSERT_NE(windows, nullptr);
        for (const auto& row : rows) EXPECT_EQ(windows->window_visible(row.window), row.visible) << row.name;
    }

    WindowManager manager_;
    std::unique_ptr<test::VirtualDisplay> display_;
    std::optional<test::ChildProcess> client_;
    WindowId mapped_[2] = {0, 0};
    WindowId unmapped_ = 0;
    WindowId withdrawn_ = 0;
};

class X11WindowsWithoutManager : public X11Windows {
protected:
    X11WindowsWithoutManager() : X11Windows(WindowManager::none) {}
};

TEST_F(X11Windows, OwnersAndVisibilityOfTheClientsWindows) {
    EXPECT_EQ(owned_windows(), (std::set<WindowId>{mapped_[0], mapped_[1]})) << "the managed client windows";
    auto windows = open_desktop_windows(display_->name());
    ASSERT_NE(windows, nullptr);
    expect_visibility({{"shown", mapped_[0], true},
                       {"shown too", mapped_[1], true},
                       {"never mapped", unmapped_, false},
                       {"withdrawn", withdrawn_, false}});
    EXPECT_EQ(windows->window_owner_pid(unmapped_), static_cast<std::uint32_t>(client_->pid()));

    // A window that does not exist is an error of the server: answered, never fatal.
    const WindowId gone = 0x7fffff01;
    EXPECT_FALSE(windows->window_visible(gone));
    EXPECT_EQ(windows->window_owner_pid(gone), std::nullopt);
    EXPECT_FALSE(windows->post_close_message(gone));
    EXPECT_TRUE(windows->window_visible(mapped_[0])) << "the connection still works after the errors";
}

TEST_F(X11Windows, TheCloseRequestReachesBothMappedWindowsOnly) {
    ASSERT_TRUE(infra::close_player_session(static_cast<std::uint32_t>(client_->pid()), 5, environment()));
    EXPECT_EQ(deletes_once(2), sorted_names({mapped_[0], mapped_[1]}));

    // The client ignores the requests; it still runs, and a wrong creation time posts nothing more.
    EXPECT_EQ(client_->wait_exit(100ms), std::nullopt);
    const auto changed = infra::close_player_session(static_cast<std::uint32_t>(client_->pid()), 6, environment());
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error().code, "PLAYER_SESSION_CHANGED");
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(deletes().size(), 2u);
}

// Neither window is drawn by the server any more, and both are still the program's shown windows.
TEST_F(X11Windows, AMinimisedWindowAndOneOnAnotherWorkspaceAreShownAndGetTheCloseRequest) {
    display_->x_command("timeout 10 xdotool windowminimize --sync " + std::to_string(mapped_[0]));
    display_->x_command("timeout 10 xdotool set_desktop_for_window " + std::to_string(mapped_[1]) + " 1");
    ASSERT_TRUE(display_->wait_until_not_viewable(mapped_[0])) << "iconified";
    ASSERT_TRUE(display_->wait_until_not_viewable(mapped_[1])) << "moved to the second workspace";

    expect_visibility({{"iconified through the window manager", mapped_[0], true},
                       {"on another workspace", mapped_[1], true},
                       {"never mapped", unmapped_, false},
                       {"withdrawn", withdrawn_, false}});
    ASSERT_TRUE(infra::close_player_session(static_cast<std::uint32_t>(client_->pid()), 5, environment()));
    EXPECT_EQ(deletes_once(2), sorted_names({mapped_[0], mapped_[1]}));
}

// Nobody keeps WM_STATE: the windows the program mapped are its shown ones, and the root's children are listed.
TEST_F(X11WindowsWithoutManager, MappedWindowsAreShownAndGetTheCloseRequest) {
    expect_visibility({{"mapped", mapped_[0], true},
                       {"mapped too", mapped_[1], true},
                       {"never mapped", unmapped_, false},
                       {"withdrawn", withdrawn_, false}});
    ASSERT_TRUE(infra::close_player_session(static_cast<std::uint32_t>(client_->pid()), 5, environment()));
    EXPECT_EQ(deletes_once(2), sorted_names({mapped_[0], mapped_[1]}));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(deletes().size(), 2u) << "nothing for the hidden ones";
}

TEST(X11WithoutDisplay, NoDisplayIsNoWindow) {
    // A display number nothing listens on.
    EXPECT_EQ(open_desktop_windows(":1987"), nullptr);
    infra::SessionEnvironment environment;
    environment.sample = [] {
        infra::PerformanceSnapshot snapshot;
        snapshot.robloxState = "running";
        snapshot.processes = {{42, 5, 1}};
        return snapshot;
    };
    environment.open_windows = [] { return open_desktop_windows(":1987"); };
    const auto result = infra::close_player_session(42, 5, environment);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, "PLAYER_WINDOW_NOT_FOUND");
}

}  // namespace
}  // namespace qel::platform
