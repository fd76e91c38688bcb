// The two session commands end to end through the real dispatcher beside a signed stand-in player under Debian's
// Wine on a private X display: its window writes a player log as it starts, player_sessions lists the process
// with the user id of that log, and player_request_close makes it exit through its window's close message, also
// once the user has minimised it.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/commands/async_services.hpp"
#include "command_helpers.hpp"
#include "common/signature_fixtures.hpp"
#include "common/wine_stand_in.hpp"
#include "infrastructure/performance/performance_sampler.hpp"
#include "infrastructure/sampler_helpers.hpp"
#include "platform/official_signature.hpp"
#include "shell/xvfb_helpers.hpp"

namespace qel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// The logs folder the program wrote into, below some user of the prefix, once its log is there.
std::optional<fs::path> wait_for_player_log_folder(const fs::path& prefix, std::chrono::seconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code ec;
        for (const auto& user : fs::directory_iterator(prefix / "drive_c/users", ec)) {
            const fs::path logs = user.path() / "AppData/Local/Roblox/logs";
            for (const auto& entry : fs::directory_iterator(logs, ec)) {
                if (entry.path().filename().string().find("_Player_") != std::string::npos) return logs;
            }
        }
        std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
}

// The real one-shot course over this stand-in's processes only (with the real signature check); the logs below
// `local` (none when empty); the real X11 layer on the private display.
std::shared_ptr<app::AsyncServices> stand_in_services(test::RunningStandIn& running, const std::string& display,
                                                      const std::string& local) {
    auto services = std::make_shared<app::AsyncServices>();
    services->runtime = std::make_shared<app::TaskRuntime>();
    services->sessions.sample = [&running] {
        auto sampler =
            test::filtered_sampler([&running](std::uint32_t candidate) { return running.runs_this_program(candidate); },
                                   [](const fs::path& path) { return platform::verify_official_signature(path); });
        auto snapshot = infra::sample_performance(sampler);
        infra::close_performance_sampler(sampler);
        return snapshot;
    };
    services->sessions.logs = infra::PlayerLogSource{[local]() -> std::optional<std::string> {
        if (local.empty()) return std::nullopt;
        return local;
    }};
    services->sessions.open_windows = [display] { return platform::open_desktop_windows(display); };
    return services;
}

bool exits_within(test::RunningStandIn& running, std::uint32_t pid, std::chrono::seconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (running.runs_this_program(pid) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    return !running.runs_this_program(pid);
}

// A private display beside the shared desktop prefix, and the stand-in started on it.
class PlayerSessionsBesideWine : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto missing = test::wine_missing_reason(); !missing.empty()) GTEST_SKIP() << missing;
        ASSERT_EQ(test::signature_fixtures().error, "");
        test::use_fixture_trust(test::signature_fixtures());
        std::string why;
        display_ = test::VirtualDisplay::start(why);
        if (!display_) GTEST_SKIP() << why;
        ASSERT_EQ(test::shared_wine_prefix(test::WinePrefixUse::desktop).error, "");
    }

    // Builds and starts a stand-in with a window; its window once it is shown, 0 when it did not get that far.
    unsigned long start_stand_in(const test::StandInOptions& options) {
        player_ = test::build_stand_in_player(options);
        if (!player_.error.empty()) {
            ADD_FAILURE() << player_.error;
            return 0;
        }
        running_ = std::make_unique<test::RunningStandIn>(player_, test::RunningStandIn::StartForm::windows_path,
                                                          display_->name());
        pid_ = running_->wait_until_running();
        if (pid_ == 0) {
            ADD_FAILURE() << "the stand-in did not start under wine";
            return 0;
        }
        const auto window = display_->wait_for_window(options.window_title, 60s);
        if (window == 0) ADD_FAILURE() << "its window did not appear";
        return window;
    }

    std::unique_ptr<test::VirtualDisplay> display_;
    test::StandInPlayer player_;
    std::unique_ptr<test::RunningStandIn> running_;
    std::uint32_t pid_ = 0;
};

TEST_F(PlayerSessionsBesideWine, ListsTheStandInWithItsLogsUserAndClosesIt) {
    test::StandInOptions options;
    options.window = true;
    options.window_title = "Roblox sessions stand-in";
    options.log_user_id = "4242";
    ASSERT_NE(start_stand_in(options), 0u);
    const std::uint32_t pid = pid_;
    auto& running = *running_;
    const auto logs = wait_for_player_log_folder(player_.prefix, 30s);
    ASSERT_TRUE(logs.has_value()) << "the stand-in wrote no log";
    // Other tests share the prefix: only this run's log stays behind no longer than the test.
    const std::shared_ptr<void> log_removal(nullptr, [folder = *logs](void*) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    });

    test::CommandFixture fixture;
    ASSERT_TRUE(fixture.shell().state().manage(
        stand_in_services(running, display_->name(), logs->parent_path().parent_path().string())));

    const auto listed = fixture.call_and_wait("player_sessions", "{}", 120s);
    ASSERT_TRUE(listed.ok) << listed.value.dump();
    ASSERT_EQ(listed.value.size(), 1u) << listed.value.dump();
    EXPECT_EQ(listed.value[0]["pid"], pid);
    EXPECT_EQ(listed.value[0]["userId"], "4242");
    const std::uint64_t started = listed.value[0]["startedAtUnixMs"].get<std::uint64_t>();

    const auto wrong = fixture.call_and_wait("player_request_close",
                                     json({{"pid", pid}, {"startedAtUnixMs", started + 1}}).dump(), 120s);
    EXPECT_EQ(wrong.value, json({{"code", "PLAYER_SESSION_CHANGED"}}));

    const auto closed =
        fixture.call_and_wait("player_request_close", json({{"pid", pid}, {"startedAtUnixMs", started}}).dump(), 120s);
    EXPECT_TRUE(closed.ok) << closed.value.dump();
    EXPECT_EQ(closed.value, json(nullptr));
    EXPECT_TRUE(exits_within(running, pid, 30s)) << "the stand-in did not exit on its close message";

    const auto after = fixture.call_and_wait("player_sessions", "{}", 120s);
    EXPECT_EQ(after.value, json::array());
}

// Minimised, the player's window is still a shown one (Wine says so to the program too): it gets the close
// message, though the X server no longer draws it.
TEST_F(PlayerSessionsBesideWine, AMinimisedStandInClosesOnTheRequest) {
    test::StandInOptions options;
    options.window = true;
    options.window_title = "Roblox minimised stand-in";
    const auto window = start_stand_in(options);
    ASSERT_NE(window, 0u);
    const std::uint32_t pid = pid_;
    auto& running = *running_;

    display_->x_command("timeout 10 xdotool windowminimize --sync " + std::to_string(window));
    ASSERT_TRUE(display_->wait_until_not_viewable(window)) << "the window was not minimised";

    test::CommandFixture fixture;
    ASSERT_TRUE(fixture.shell().state().manage(stand_in_services(running, display_->name(), {})));
    const auto listed = fixture.call_and_wait("player_sessions", "{}", 120s);
    ASSERT_TRUE(listed.ok) << listed.value.dump();
    ASSERT_EQ(listed.value.size(), 1u) << listed.value.dump();
    const std::uint64_t started = listed.value[0]["startedAtUnixMs"].get<std::uint64_t>();

    const auto closed =
        fixture.call_and_wait("player_request_close", json({{"pid", pid}, {"startedAtUnixMs", started}}).dump(), 120s);
    EXPECT_TRUE(closed.ok) << closed.value.dump();
    EXPECT_EQ(closed.value, json(nullptr));
    EXPECT_TRUE(exits_within(running, pid, 30s)) << "the minimised stand-in did not exit on its close message";
}

}  // namespace
}  // namespace qel
