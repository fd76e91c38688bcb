/*
 * Checks what read_runtime_snapshot copies out of the runtime's shared block and the exact JSON
 * that serialize_runtime_snapshot makes of it. One test starts a real runtime over the fake
 * application and has to stop it again. The others use a manual runtime without threads, so
 * nothing but the test changes the shared block between a write and the read. They publish values
 * or poison a lock first, then take the snapshot and look at its text or its error.
 */
#include "app/workers/runtime_snapshot.hpp"

#include <regex>

#include <gtest/gtest.h>

#include "app/runtime_helpers.hpp"

namespace qel::app {
namespace {


// The form of a metric before its first sample: the value is null and the reason says why. It
// fills five places in the start text.
constexpr const char* warming_metric = R"({"value":null,"status":"warming_up","reason":"first_sample"})";

// Both arguments go in unescaped: sampled_at lands between quotes, while preferences must already
// be a JSON object. The result is compared as text, so key order and the absence of spaces count
// as well as the values.
std::string start_snapshot_json(const std::string& sampled_at, const std::string& preferences) {
    return std::string(R"({"performance":{"sampledAt":")") + sampled_at +
           R"(","launcherStartedAtUnixMs":null,"launcherUptimeSeconds":0,"robloxState":"unavailable",)"
           R"("processCount":0,"robloxUptimeSeconds":null,"logicalProcessorCount":0,"physicalMemoryTotalBytes":null,)"
           R"("cpuPercent":)" + warming_metric + R"(,"gpuPercent":)" + warming_metric +
           R"(,"memoryWorkingSetBytes":)" + warming_metric + R"(,"memoryPrivateBytes":)" + warming_metric +
           R"(,"memoryPercent":)" + warming_metric +
           R"(,"processes":[],"gpuSource":"windows_pdh_gpu_engine_busiest_process_engine","issues":[]},)"
           R"("discord":{"status":"disabled","reason":null},"preferences":)" + preferences + "}";
}

// The three preferences differ from the defaults (ko-KR, system, false), so a snapshot that
// ignored the settings it was started with would not match. The discord part is not visible in the
// snapshot's preferences; it serves the check of the workers' copy.
domain::Settings english_dark_settings() {
    auto settings = domain::default_settings();
    settings.locale = domain::Locale::en_US;
    settings.theme = domain::Theme::dark;
    settings.reducedMotion = true;
    settings.discord = {true, "123456789012345678"};
    return settings;
}

TEST(RuntimeSnapshot, StartedRuntimeAnswersTheStartSnapshot) {
    const auto settings = english_dark_settings();
    auto started = start_background_runtime(std::make_shared<test::FakeApplication>(), settings);
    ASSERT_TRUE(started.has_value());
    const auto snapshot = read_runtime_snapshot(**started);
    ASSERT_TRUE(snapshot.has_value());

    // The start time is read once and written to the second at least.
    const std::string& sampled_at = snapshot->performance.sampledAt;
    // regex_match must cover the whole text: 2024-05-01T10:20:30Z and 2024-05-01T10:20:30.123Z
    // pass, an offset such as +00:00 in place of Z does not.
    EXPECT_TRUE(std::regex_match(sampled_at, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{1,9})?Z)")))
        << sampled_at;
    // The time cannot be known beforehand, so it is taken from the snapshot itself; everything
    // else is fixed. The Discord status is still "disabled" here although the settings carry
    // Discord values.
    EXPECT_EQ(serialize_runtime_snapshot(*snapshot),
              start_snapshot_json(sampled_at, R"({"locale":"en-US","theme":"dark","reducedMotion":true})"));

    // The workers' copy is the whole of the settings, not only what the snapshot shows.
    {
        // The guard ends with this block, so the settings lock is free again before the runtime is
        // stopped.
        auto copy = (*started)->shared->settings.lock();
        ASSERT_TRUE(copy.has_value());
        EXPECT_EQ(**copy, settings);
    }
    stop_background_runtime(**started);
}

TEST(RuntimeSnapshot, StartValuesWithAnUnformattableTimeKeepAnEmptyText) {
    auto manual = test::make_manual_runtime();
    // Swaps in a shared block whose start time is the empty text. The snapshot must then succeed
    // and carry "" for sampledAt, not null and not an error.
    manual.runtime->shared = new_runtime_shared(domain::default_settings(), "");
    const auto snapshot = read_runtime_snapshot(*manual.runtime);
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(serialize_runtime_snapshot(*snapshot),
              start_snapshot_json("", R"({"locale":"ko-KR","theme":"system","reducedMotion":false})"));
}

TEST(RuntimeSnapshot, ShowsWhatTheWorkersPublished) {
    auto manual = test::make_manual_runtime();
    auto& shared = *manual.runtime->shared;
    **shared.discord_status.lock() = {infra::DiscordConnectionState::connected, std::string("DISCORD_ACTIVITY_SET")};
    // Each guard is a temporary that ends with its statement. One kept in a variable would still
    // hold the lock when the snapshot is read below.
    shared.performance.lock()->get().robloxState = "running";
    shared.performance.lock()->get().processes.push_back({4242, 1700000000000, 12});

    const auto snapshot = read_runtime_snapshot(*manual.runtime);
    ASSERT_TRUE(snapshot.has_value());
    const auto text = serialize_runtime_snapshot(*snapshot);
    EXPECT_NE(text.find(R"("robloxState":"running")"), std::string::npos);
    // Shows how the three numbers pushed above map to keys: 4242 is the pid, 1700000000000 the
    // start in milliseconds, 12 the uptime in seconds.
    EXPECT_NE(text.find(R"("processes":[{"pid":4242,"startedAtUnixMs":1700000000000,"uptimeSeconds":12}])"),
              std::string::npos);
    EXPECT_NE(text.find(R"("discord":{"status":"connected","reason":"DISCORD_ACTIVITY_SET"},"preferences":)"),
              std::string::npos);

    // A copy: later changes to the shared block do not reach a snapshot already taken.
    shared.performance.lock()->get().processes.clear();
    EXPECT_EQ(snapshot->performance.processes.size(), 1u);
}

TEST(RuntimeSnapshot, APoisonedMemberAnswersUnavailableAndLeavesTheOthersFree) {
    enum class Member { performance, discord_status, preferences };
    // Poison stays on a lock, so each round gets a fresh runtime in which exactly one member is
    // affected.
    for (const auto member : {Member::performance, Member::discord_status, Member::preferences}) {
        auto manual = test::make_manual_runtime();
        auto& shared = *manual.runtime->shared;
        switch (member) {
            case Member::performance: test::poison(shared.performance); break;
            case Member::discord_status: test::poison(shared.discord_status); break;
            case Member::preferences: test::poison(shared.preferences); break;
        }
        const auto snapshot = read_runtime_snapshot(*manual.runtime);
        ASSERT_FALSE(snapshot.has_value());
        // The answer is the same for all three members and carries no details, so it does not tell
        // which lock failed.
        EXPECT_EQ(app_error_to_value(snapshot.error()).dump(), R"({"code":"APPLICATION_STATE_UNAVAILABLE"})");
        // The locks taken before the poisoned one were all released on the way out.
        EXPECT_TRUE(test::can_lock_from_another_thread(shared.performance));
        EXPECT_TRUE(test::can_lock_from_another_thread(shared.discord_status));
        EXPECT_TRUE(test::can_lock_from_another_thread(shared.preferences));
        EXPECT_TRUE(test::can_lock_from_another_thread(shared.settings));
    }
}

// The snapshot is built without the workers' settings copy, so poison there must not turn into an
// error.
TEST(RuntimeSnapshot, APoisonedSettingsCopyDoesNotConcernTheSnapshot) {
    auto manual = test::make_manual_runtime();
    test::poison(manual.runtime->shared->settings);
    EXPECT_TRUE(read_runtime_snapshot(*manual.runtime).has_value());
}

}  // namespace
}  // namespace qel::app
