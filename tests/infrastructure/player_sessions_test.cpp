// Player sessions and the close request over a made-up sample and a made-up desktop: which windows receive the
// close message, and the answers for a changed session, hidden windows and no desktop.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/temp_dir.hpp"
#include "infrastructure/player_sessions.hpp"

namespace qel::infra {
namespace {

// With only an id and an owner given, a window is visible and accepts the close message. An empty
// owner stands for a window whose process cannot be told.
struct FakeWindow {
    platform::WindowId id = 0;
    std::optional<std::uint32_t> owner;
    bool visible = true;
    bool takes_close = true;
};

// A desktop with fixed windows that records the close messages posted to it.
class FakeDesktop final : public platform::DesktopWindows {
public:
    // The list of posted ids is shared because the code under test owns the desktop and destroys
    // it; the test reads the list afterwards.
    FakeDesktop(std::vector<FakeWindow> windows, std::shared_ptr<std::vector<platform::WindowId>> posted)
        : windows_(std::move(windows)), posted_(std::move(posted)) {}

    void for_each_top_level_window(const std::function<bool(platform::WindowId)>& visit) override {
        for (const auto& window : windows_)
            if (!visit(window.id)) return;
    }
    std::optional<std::uint32_t> window_owner_pid(platform::WindowId id) override { return find(id).owner; }
    bool window_visible(platform::WindowId id) override { return find(id).visible; }
    bool post_close_message(platform::WindowId id) override {
        // A refused message is not recorded, so the list holds only the windows that really took
        // one.
        if (!find(id).takes_close) return false;
        posted_->push_back(id);
        return true;
    }

private:
    const FakeWindow& find(platform::WindowId id) const {
        for (const auto& window : windows_)
            if (window.id == id) return window;
        // Ids are expected to come from the walk over the windows, so a question about any other
        // id is a mistake and ends the test with an exception.
        throw std::logic_error("unknown window");
    }
    std::vector<FakeWindow> windows_;
    std::shared_ptr<std::vector<platform::WindowId>> posted_;
};

// State and process list are set independently, which lets a test pair a state with an empty list.
PerformanceSnapshot sample_of(std::string state, std::vector<PlayerProcess> processes = {}) {
    PerformanceSnapshot snapshot;
    snapshot.robloxState = std::move(state);
    snapshot.processes = std::move(processes);
    return snapshot;
}

// The first two values are the process id and its start in Unix milliseconds. Together they name a
// session, since an id alone can be used again by a later process.
const std::vector<PlayerProcess> two_players = {{100, 1'000'000, 5}, {200, 2'000'000, 3}};

// Both callbacks hold copies of the sample and the windows, so the environment can outlive the
// arguments. Only the posted ids and the sample counter are shared with the test.
SessionEnvironment environment_with(PerformanceSnapshot sample, std::optional<std::vector<FakeWindow>> desktop,
                                    std::shared_ptr<std::vector<platform::WindowId>> posted,
                                    std::shared_ptr<int> samples = std::make_shared<int>()) {
    SessionEnvironment environment;
    environment.sample = [sample, samples] {
        ++*samples;
        return sample;
    };
    environment.open_windows = [desktop, posted]() -> std::unique_ptr<platform::DesktopWindows> {
        // A null pointer is how the code under test learns that there is no desktop, which differs
        // from a desktop without windows.
        if (!desktop) return nullptr;
        return std::make_unique<FakeDesktop>(*desktop, posted);
    };
    return environment;
}

TEST(PlayerCloseRequest, PostsToEveryVisibleTopLevelWindowOfThatSession) {
    // For process 100, windows 1 and 6 qualify. Window 2 belongs to the other player, 3 is hidden,
    // 4 has no known owner, and 5 refuses the message.
    const std::vector<FakeWindow> desktop = {
        {1, 100, true, true},   {2, 200, true, true},  {3, 100, false, true}, {4, std::nullopt, true, true},
        {5, 100, true, false},  {6, 100, true, true},
    };
    struct Case {
        std::string name;
        std::uint32_t pid;
        std::uint64_t started;
        std::optional<std::vector<FakeWindow>> desktop;
        std::string answer;  // empty: success
        std::vector<platform::WindowId> posted;
    };
    // In the first case window 5 refuses between 1 and 6, yet 6 is still reached and the request
    // succeeds: one accepted message is enough. If none is accepted, the answer is the same as for
    // no window at all.
    const std::vector<Case> cases = {
        {"both visible windows that take it", 100, 1'000'000, desktop, "", {1, 6}},
        {"the other session's window", 200, 2'000'000, desktop, "", {2}},
        {"one millisecond off", 100, 1'000'001, desktop, "PLAYER_SESSION_CHANGED", {}},
        {"a pid the sample does not have", 300, 1'000'000, desktop, "PLAYER_SESSION_CHANGED", {}},
        {"only hidden windows", 100, 1'000'000, std::vector<FakeWindow>{{3, 100, false, true}},
         "PLAYER_WINDOW_NOT_FOUND", {}},
        {"posting fails everywhere", 100, 1'000'000, std::vector<FakeWindow>{{5, 100, true, false}},
         "PLAYER_WINDOW_NOT_FOUND", {}},
        {"no desktop", 100, 1'000'000, std::nullopt, "PLAYER_WINDOW_NOT_FOUND", {}},
    };
    for (const auto& c : cases) {
        auto posted = std::make_shared<std::vector<platform::WindowId>>();
        auto samples = std::make_shared<int>();
        const auto environment = environment_with(sample_of("running", two_players), c.desktop, posted, samples);
        const auto result = close_player_session(c.pid, c.started, environment);
        EXPECT_EQ(result ? "" : result.error().code, c.answer) << c.name;
        if (!result) {
            EXPECT_FALSE(result.error().details.has_value()) << c.name;
        }
        // Checked for failures too: a changed session must leave the list empty, although the
        // desktop has visible windows of process 100.
        EXPECT_EQ(*posted, c.posted) << c.name;
        // One sample per request, so the whole answer rests on a single view of the running
        // processes.
        EXPECT_EQ(*samples, 1) << c.name;
    }
}

TEST(PlayerCloseRequest, NoPlayerOrAnUnavailableSampleIsAChangedSession) {
    for (const std::string state : {"not_running", "unavailable"}) {
        auto posted = std::make_shared<std::vector<platform::WindowId>>();
        // Even a sample that lists the process is not trusted apart from its process list.
        const auto environment = environment_with(sample_of(state), std::vector<FakeWindow>{{1, 100}}, posted);
        const auto result = close_player_session(100, 1'000'000, environment);
        ASSERT_FALSE(result) << state;
        EXPECT_EQ(result.error().code, "PLAYER_SESSION_CHANGED");
        // The desktop does offer a visible window of process 100, so the empty list shows that the
        // session check comes before any message.
        EXPECT_TRUE(posted->empty());
    }
}

TEST(PlayerSessionList, OneSessionPerProcessWithTheUserOfItsOwnLog) {
    test::TempDir dir;
    auto posted = std::make_shared<std::vector<platform::WindowId>>();
    // Logs of the two processes, created now; the processes' start times are read back from them.
    const auto logs = dir / "Roblox/logs";
    std::filesystem::create_directories(logs);
    test::write_bytes(logs / "a_Player_1.log",
                      "[FLog::Output] ! Joining game '0b3f2a1c-9d8e-4f7a-8b6c-5d4e3f2a1b0c' place 1\n"
                      "[FLog::GameJoinLoadTime] placeid:1 userid:77\n"
                      "2026-12-21T10:00:02Z, [DFLog::NetworkClient] Connection accepted\n");
    const auto started = std::filesystem::last_write_time(logs / "a_Player_1.log");
    // The file clock may count from another epoch than Unix time, so the value is converted to the
    // system clock before its milliseconds are taken.
    const auto started_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::file_clock::to_sys(started).time_since_epoch())
            .count());

    // The second process starts 10,000,000 ms later, nearly three hours and far beyond the two
    // minutes a log may be away, so it gets no user. No desktop is given, since listing sessions
    // needs none.
    auto environment = environment_with(
        sample_of("running", {{100, started_ms, 1}, {200, started_ms + 10'000'000, 1}}), std::nullopt, posted);
    environment.logs = PlayerLogSource{[dir = dir.path().string()] { return std::optional<std::string>(dir); }};
    const auto sessions = player_sessions_task(environment);
    ASSERT_TRUE(sessions);
    // Sessions keep the order of the sample. The user id is written as a string, or null when
    // unknown, while the process id and start time are plain numbers.
    EXPECT_EQ(serialize_player_sessions(*sessions),
              R"([{"pid":100,"startedAtUnixMs":)" + std::to_string(started_ms) +
                  R"(,"userId":"77"},{"pid":200,"startedAtUnixMs":)" + std::to_string(started_ms + 10'000'000) +
                  R"(,"userId":null}])");
}

// No running player is a successful answer with an empty list; a sample that could not be taken is
// an error, so callers can tell the two apart.
TEST(PlayerSessionList, TheSampleDecidesBetweenAnEmptyListAndUnavailable) {
    auto posted = std::make_shared<std::vector<platform::WindowId>>();
    const auto none = player_sessions_task(environment_with(sample_of("not_running"), std::nullopt, posted));
    ASSERT_TRUE(none);
    EXPECT_EQ(serialize_player_sessions(*none), "[]");

    const auto unavailable = player_sessions_task(environment_with(sample_of("unavailable"), std::nullopt, posted));
    ASSERT_FALSE(unavailable);
    EXPECT_EQ(unavailable.error().code, "PLAYER_STATUS_UNAVAILABLE");
    EXPECT_FALSE(unavailable.error().details.has_value());

    // The largest values of both types must come out digit for digit. Passing the start time
    // through a double would round it to 18446744073709551616.
    EXPECT_EQ(serialize_player_session({4294967295u, 18446744073709551615ull, std::nullopt}),
              R"({"pid":4294967295,"startedAtUnixMs":18446744073709551615,"userId":null})");
}

}  // namespace
}  // namespace qel::infra
