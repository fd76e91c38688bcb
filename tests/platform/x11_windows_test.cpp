// The X11 window layer against a real X server (Xvfb with openbox) and a small client that owns two mapped
// windows and one unmapped one and reports the delete requests it receives: owners, visibility, the close
// request through the sessions, and no display at all.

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
    void SetUp() override {
        std::string why;
        display_ = test::VirtualDisplay::start(why);
        if (!display_) GTEST_SKIP() << why;
        auto started =
            test::ChildProcess::start({QEL_X11_CLOSE_CLIENT, "qel-close-client"}, {{"DISPLAY", display_->name()}});
        ASSERT_TRUE(started.has_value());
        client_.emplace(std::move(*started));
        const auto ready = client_->wait_for_prefix("ready ", 20s);
        ASSERT_TRUE(ready.has_value()) << "the client did not map its windows";
        std::istringstream words(ready->substr(6));
        words >> mapped_[0] >> mapped_[1] >> unmapped_;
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

    std::unique_ptr<test::VirtualDisplay> display_;
    std::optional<test::ChildProcess> client_;
    WindowId mapped_[2] = {0, 0};
    WindowId unmapped_ = 0;
};

TEST_F(X11Windows, OwnersAndVisibilityOfTheClientsWindows) {
    EXPECT_EQ(owned_windows(), (std::set<WindowId>{mapped_[0], mapped_[1]})) << "the managed client windows";
    auto windows = open_desktop_windows(display_->name());
    ASSERT_NE(windows, nullptr);
    EXPECT_TRUE(windows->window_visible(mapped_[0]));
    EXPECT_TRUE(windows->window_visible(mapped_[1]));
    EXPECT_FALSE(windows->window_visible(unmapped_));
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
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (deletes().size() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    auto received = deletes();
    std::sort(received.begin(), received.end());
    std::vector<std::string> expected = {std::to_string(mapped_[0]), std::to_string(mapped_[1])};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(received, expected);

    // The client ignores the requests; it still runs, and a wrong creation time posts nothing more.
    EXPECT_EQ(client_->wait_exit(100ms), std::nullopt);
    const auto changed = infra::close_player_session(static_cast<std::uint32_t>(client_->pid()), 6, environment());
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error().code, "PLAYER_SESSION_CHANGED");
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(deletes().size(), 2u);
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
