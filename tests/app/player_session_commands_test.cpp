// player_sessions and player_request_close through the real dispatcher, the in-process shell and the real task
// runtime, over a made-up sample and desktop: arguments refused before anything is sampled, the answers of the
// work, and the codes of work that cannot complete.

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/commands/async_services.hpp"
#include "app/commands/dispatcher.hpp"
#include "command_helpers.hpp"

namespace qel {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// A desktop with one visible window of pid 100 that takes the close message.
class OneWindowDesktop final : public platform::DesktopWindows {
public:
    // The counter is shared because each desktop is handed away as a unique_ptr, and the test
    // reads the count after that desktop may be gone.
    explicit OneWindowDesktop(std::shared_ptr<std::atomic<int>> posted) : posted_(std::move(posted)) {}
    // The result of visit can be ignored: with a single window there is no further one to skip.
    void for_each_top_level_window(const std::function<bool(platform::WindowId)>& visit) override { visit(7); }
    // Must equal the pid in the default sample, or a close request would find no window of its
    // process.
    std::optional<std::uint32_t> window_owner_pid(platform::WindowId) override { return 100; }
    bool window_visible(platform::WindowId) override { return true; }
    bool post_close_message(platform::WindowId) override {
        ++*posted_;
        return true;
    }

private:
    std::shared_ptr<std::atomic<int>> posted_;
};

// Wires the fake sample and desktop into the shell's services. The test keeps its own pointer to
// the object it hands to manage(), so a later use_sample() or a change to open_windows affects the
// next call without building a new shell.
class PlayerSessionCommands : public ::testing::Test {
protected:
    void SetUp() override {
        services_ = std::make_shared<app::AsyncServices>();
        services_->runtime = std::make_shared<app::TaskRuntime>();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with
        // services the shell does not hold.
        ASSERT_TRUE(fixture_.shell().state().manage(services_));
        use_sample("running", {{100, 1'000'000, 1}});
    }

    // Replaces all three session sources at once. With `throws` set, the state and processes are
    // never returned.
    void use_sample(std::string state, std::vector<infra::PlayerProcess> processes, bool throws = false) {
        // Everything is captured by copy, since the work calls this function after use_sample()
        // has returned and its parameters are gone.
        services_->sessions.sample = [samples = samples_, state, processes, throws] {
            // Counted before the throw, so a sample that fails still shows up in the count.
            ++*samples;
            if (throws) throw std::runtime_error("sampler failed");
            infra::PerformanceSnapshot snapshot;
            snapshot.robloxState = state;
            snapshot.processes = processes;
            return snapshot;
        };
        // An empty log source has no user to offer, which is why the sessions answer carries a
        // null userId.
        services_->sessions.logs = infra::PlayerLogSource{};
        services_->sessions.open_windows = [posted = posted_] { return std::make_unique<OneWindowDesktop>(posted); };
    }

    shell::PageReply call(std::string_view command, std::string_view args) {
        return fixture_.call_and_wait(command, args);
    }

    test::CommandFixture fixture_;
    std::shared_ptr<app::AsyncServices> services_;
    // Both counters are atomic because the work may raise them on a runtime thread while the test
    // body reads them.
    std::shared_ptr<std::atomic<int>> samples_ = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> posted_ = std::make_shared<std::atomic<int>>(0);
};

TEST_F(PlayerSessionCommands, BothAreServedAsAsynchronousCommands) {
    for (const char* name : {"player_sessions", "player_request_close"}) {
        const auto* row = app::select_command(name);
        ASSERT_NE(row, nullptr) << name;
        EXPECT_EQ(row->sync, nullptr) << name;
        EXPECT_NE(row->async, nullptr) << name;
    }
}

TEST_F(PlayerSessionCommands, CloseArgumentsAreRefusedBeforeAnythingIsSampled) {
    const std::string pid = "invalid args `pid` for command `player_request_close`: ";
    const std::string started = "invalid args `startedAtUnixMs` for command `player_request_close`: ";
    // The limits sit one past the largest value: 4294967296 is 2^32, too big for the u32 pid, and
    // 18446744073709551616 is 2^64. The JSON parser keeps an integer that large as a double, so
    // that message speaks of a floating point value. A fraction such as 1000000.5 is refused, not
    // rounded.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"startedAtUnixMs":1})", pid + "command player_request_close missing required key pid"},
        {R"({"pid":-1,"startedAtUnixMs":1})", pid + "invalid value: integer `-1`, expected u32"},
        {R"({"pid":4294967296,"startedAtUnixMs":1})", pid + "invalid value: integer `4294967296`, expected u32"},
        {R"({"pid":"100","startedAtUnixMs":1})", pid + "invalid type: string \"100\", expected u32"},
        {R"({"pid":100})", started + "command player_request_close missing required key startedAtUnixMs"},
        {R"({"pid":100,"startedAtUnixMs":-1})", started + "invalid value: integer `-1`, expected u64"},
        {R"({"pid":100,"startedAtUnixMs":1000000.5})",
         started + "invalid type: floating point `1000000.5`, expected u64"},
        {R"({"pid":100,"startedAtUnixMs":18446744073709551616})",
         started + "invalid type: floating point `1.8446744073709552e+19`, expected u64"},
    };
    for (const auto& [args, text] : cases) {
        const auto reply = call("player_request_close", args);
        EXPECT_FALSE(reply.ok) << args;
        EXPECT_EQ(reply.value, json(text)) << args;
    }
    EXPECT_EQ(*samples_, 0) << "a refused call samples nothing";
    EXPECT_EQ(*posted_, 0);
}

TEST_F(PlayerSessionCommands, CloseAnswersNullOnceTheMessageIsPosted) {
    // Pid and start time both match the sample, so exactly one close message goes out.
    auto reply = call("player_request_close", R"({"pid":100,"startedAtUnixMs":1000000})");
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.value, json(nullptr));
    EXPECT_EQ(*posted_, 1);

    // The same pid with a start time one millisecond later counts as another session. A pid alone
    // is therefore not enough to close a player, and nothing is posted.
    reply = call("player_request_close", R"({"pid":100,"startedAtUnixMs":1000001})");
    EXPECT_EQ(reply.value, json({{"code", "PLAYER_SESSION_CHANGED"}}));
    // 2^64 - 1 still fits the u64, so it passes decoding and fails only in the comparison with the
    // sample.
    reply = call("player_request_close", R"({"pid":100,"startedAtUnixMs":18446744073709551615})");
    EXPECT_EQ(reply.value, json({{"code", "PLAYER_SESSION_CHANGED"}})) << "the largest value is accepted";
    EXPECT_EQ(*posted_, 1);

    // A factory that returns null is answered like a desktop without a matching window.
    services_->sessions.open_windows = [] { return std::unique_ptr<platform::DesktopWindows>(); };
    reply = call("player_request_close", R"({"pid":100,"startedAtUnixMs":1000000})");
    EXPECT_EQ(reply.value, json({{"code", "PLAYER_WINDOW_NOT_FOUND"}}));
}

TEST_F(PlayerSessionCommands, SessionsAnswerTheListOrUnavailable) {
    auto reply = call("player_sessions", "{}");
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.value, json::parse(R"([{"pid":100,"startedAtUnixMs":1000000,"userId":null}])"));

    // No running player is a success with an empty list; only a status that could not be read is
    // an error.
    use_sample("not_running", {});
    reply = call("player_sessions", "{}");
    EXPECT_EQ(reply.value, json::array());

    use_sample("unavailable", {});
    reply = call("player_sessions", "{}");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, json({{"code", "PLAYER_STATUS_UNAVAILABLE"}}));
}

TEST_F(PlayerSessionCommands, WorkThatCannotCompleteAnswersEachCommandsCode) {
    // The process list is still valid, so the exception alone causes the failure. Each command
    // turns it into its own code, and the exception's text does not reach the page.
    use_sample("running", {{100, 1'000'000, 1}}, true);
    EXPECT_EQ(call("player_sessions", "{}").value, json({{"code", "PLAYER_STATUS_UNAVAILABLE"}}));
    EXPECT_EQ(call("player_request_close", R"({"pid":100,"startedAtUnixMs":1000000})").value,
              json({{"code", "PLAYER_CLOSE_FAILED"}}));

    // The working sample is put back first, so the runtime that has been shut down is the only
    // cause left. This step comes last because later calls would find the same stopped runtime.
    use_sample("running", {{100, 1'000'000, 1}});
    services_->runtime->shut_down();
    EXPECT_EQ(call("player_sessions", "{}").value, json({{"code", "PLAYER_STATUS_UNAVAILABLE"}}));
    EXPECT_EQ(call("player_request_close", R"({"pid":100,"startedAtUnixMs":1000000})").value,
              json({{"code", "PLAYER_CLOSE_FAILED"}}));
    EXPECT_EQ(*posted_, 0);
}

}  // namespace
}  // namespace qel
