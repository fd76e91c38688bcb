// The commands that meet the background runtime: the snapshot read and the settings hand-over after an update,
// with the order of locks the hand-over must keep.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "app/workers/runtime_snapshot.hpp"
#include "command_helpers.hpp"
#include "domain/settings_json.hpp"
#include "infrastructure/settings_store.hpp"

namespace qel {
namespace {

using nlohmann::json;
using test::CommandFixture;
using namespace std::chrono_literals;

// Differs from the defaults in locale, reduced motion and profiles, so a hand-over that is skipped
// or partial shows up in a comparison.
domain::Settings english() {
    auto settings = domain::default_settings();
    settings.locale = domain::Locale::en_US;
    settings.reducedMotion = true;
    settings.tools.profiles = {{"42", "main"}};
    return settings;
}

std::string update_args(const domain::Settings& settings) {
    return R"({"settings":)" + domain::serialize_settings(settings) + "}";
}

// Returns a copy, and the lock is released on return. If the lock cannot be had, the failure is
// recorded and default settings come back, so the empty guard is not dereferenced.
domain::Settings workers_copy(app::BackgroundRuntime& runtime) {
    auto guard = runtime.shared->settings.lock();
    EXPECT_TRUE(guard);
    return guard ? **guard : domain::Settings{};
}

TEST(SnapshotCommand, AnswersTheRuntimeSnapshotInMainAndMonitorOnly) {
    CommandFixture fixture;
    // The expected value is read straight from the runtime, past the dispatcher. The comparisons
    // below hold only while nothing changes the runtime between the reads.
    auto snapshot = app::read_runtime_snapshot(fixture.runtime());
    ASSERT_TRUE(snapshot);
    const json expected = json::parse(app::serialize_runtime_snapshot(*snapshot));
    EXPECT_EQ(fixture.resolved("performance_get_snapshot"), expected);
    auto from_monitor = fixture.call("performance_get_snapshot", "{}", "monitor");
    ASSERT_TRUE(from_monitor);
    EXPECT_TRUE(from_monitor->ok);
    EXPECT_EQ(from_monitor->value, expected);
    // The refusal depends on the window label alone: command and arguments are the same as in the
    // calls that succeed.
    auto from_keyviewer = fixture.call("performance_get_snapshot", "{}", "keyviewer");
    EXPECT_EQ(from_keyviewer->value, json("Command performance_get_snapshot not allowed by ACL"));
    // Its arguments are not read.
    EXPECT_EQ(fixture.call("performance_get_snapshot", "\x01 not json")->value, expected);
}

TEST(SnapshotCommand, KeepsAnsweringWithThePoisonedStateAndRefusesAPoisonedRuntimeMember) {
    CommandFixture fixture;
    // The snapshot comes from the runtime's own members, so a poisoned application state does not
    // stop it.
    test::poison(fixture.state());
    EXPECT_TRUE(fixture.resolved("performance_get_snapshot").is_object());

    // One poisoned member is enough to refuse the whole snapshot, with the same code that a
    // poisoned application state gives elsewhere.
    test::poison(fixture.runtime().shared->discord_status);
    auto reply = fixture.call("performance_get_snapshot");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->value, json::parse(R"({"code":"APPLICATION_STATE_UNAVAILABLE"})"));
}

TEST(UpdateHandOver, SuccessReplacesTheWorkersCopyAndSendsExactlyOneWake) {
    CommandFixture fixture;
    // Starts from an empty queue, so the single wake found later must come from the update.
    ASSERT_TRUE(fixture.take_signals().empty());
    ASSERT_EQ(fixture.resolved("performance_get_snapshot")["preferences"]["locale"], "ko-KR");

    const json answer = fixture.resolved("app_update_settings", update_args(english()));
    EXPECT_EQ(answer["locale"], "en-US");
    EXPECT_EQ(fixture.take_signals(), std::vector<app::WorkerSignal>{app::WorkerSignal::Wake});
    // The workers' settings and the preferences shown in the snapshot are separate members, each
    // behind its own lock, so both are checked. The profiles appear only in the first.
    EXPECT_EQ(workers_copy(fixture.runtime()), english());
    EXPECT_EQ(fixture.resolved("performance_get_snapshot")["preferences"],
              json::parse(R"({"locale":"en-US","theme":"system","reducedMotion":true})"));
}

TEST(UpdateHandOver, FailuresTouchNoWorker) {
    CommandFixture fixture;
    auto version_two = english();
    version_two.schemaVersion = 2;
    // The two entries fail at different stages, and the poisoned state below adds a third. In each
    // case the hand-over must not be reached.
    const std::vector<std::string> failing = {
        update_args(version_two),                         // the body refuses it
        R"({"settings":[3,"en-US"]})",                    // the argument cannot be read
    };
    for (const auto& args : failing) {
        auto reply = fixture.call("app_update_settings", args);
        ASSERT_TRUE(reply);
        EXPECT_FALSE(reply->ok) << args;
    }
    // Poisoned last, since the entries above need a usable state to fail for their own reasons.
    // The final snapshot still works because it does not need that state.
    test::poison(fixture.state());
    EXPECT_EQ(fixture.call("app_update_settings", update_args(english()))->value,
              json::parse(R"({"code":"APPLICATION_STATE_UNAVAILABLE"})"));

    EXPECT_TRUE(fixture.take_signals().empty());
    EXPECT_EQ(workers_copy(fixture.runtime()), domain::default_settings());
    EXPECT_EQ(fixture.resolved("performance_get_snapshot")["preferences"]["locale"], "ko-KR");
}

TEST(UpdateHandOver, APoisonedPreferencesLockStillAnswersAndWakes) {
    CommandFixture fixture;
    // A preferences member that cannot be locked must not cancel the rest of the hand-over: the
    // settings are still replaced, the wake is sent and the caller gets the normal answer.
    test::poison(fixture.runtime().shared->preferences);
    const json answer = fixture.resolved("app_update_settings", update_args(english()));
    EXPECT_EQ(answer["locale"], "en-US");
    EXPECT_EQ(workers_copy(fixture.runtime()), english());
    EXPECT_EQ(fixture.take_signals(), std::vector<app::WorkerSignal>{app::WorkerSignal::Wake});
}

// While a worker holds the preferences lock, the hand-over waits for it; by then the application-state lock must
// already be free, and the answer must not have gone out yet.
TEST(UpdateHandOver, HandsOverOnlyAfterTheStateLockIsReleased) {
    CommandFixture fixture;
    // Held by the test in place of a worker, this lock stops the update halfway through the
    // hand-over, where the checks below can look at it.
    auto preferences = fixture.runtime().shared->preferences.lock();
    ASSERT_TRUE(preferences);

    // The launch::async policy forces a separate thread; a deferred call would run only inside
    // get() and never reach the lock.
    auto update = std::async(std::launch::async, [&] {
        return fixture.call("app_update_settings", update_args(english()));
    });
    // The body has run once the file holds the new settings.
    ASSERT_TRUE(test::eventually([&] {
        // The saved file is the sign that the body is done, as the reply cannot be awaited while
        // the lock is held. A file that is missing or still old just means another try.
        auto loaded = infra::read_settings_file(fixture.folder(), "settings.json");
        return loaded && loaded->settings == english();
    }));
    // Tried from another thread, because a thread testing a mutex it may itself hold proves
    // nothing.
    EXPECT_TRUE(test::can_lock_from_another_thread(fixture.state())) << "the state lock is held during the hand-over";
    EXPECT_EQ(update.wait_for(50ms), std::future_status::timeout) << "answered before the hand-over";
    EXPECT_TRUE(fixture.take_signals().empty()) << "woke the worker before its values were replaced";

    { auto release = std::move(*preferences); }
    // The guard was moved into the inner block and released at its end, so the update can now
    // finish. The wait is bounded, so a deadlock fails the test here.
    ASSERT_EQ(update.wait_for(test::long_wait), std::future_status::ready);
    auto reply = update.get();
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->ok);
    EXPECT_EQ(fixture.take_signals(), std::vector<app::WorkerSignal>{app::WorkerSignal::Wake});
}

}  // namespace
}  // namespace qel
