// The sampler against a signed stand-in player running under Debian's Wine: found through the loader's command
// line, verified by the real signature check through the file it maps to, and gone once it stops.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "common/signature_fixtures.hpp"
#include "common/wine_stand_in.hpp"
#include "infrastructure/performance/one_shot_sample.hpp"
#include "infrastructure/performance/performance_sampler.hpp"
#include "infrastructure/sampler_helpers.hpp"
#include "platform/official_signature.hpp"
#include "platform/process_creation_time.hpp"
#include "support/time_text.hpp"

namespace qel::infra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class WineSampling : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (test::signature_fixtures().error.empty()) test::use_fixture_trust(test::signature_fixtures());
    }
    void SetUp() override {
        if (const auto missing = test::wine_missing_reason(); !missing.empty()) GTEST_SKIP() << missing;
        ASSERT_EQ(test::signature_fixtures().error, "");
        ASSERT_EQ(test::shared_wine_prefix().error, "");
    }
    // The real check over this stand-in's processes only: other tests may run stand-ins at the same time.
    static PerformanceSampler sampler_for(const test::RunningStandIn& running) {
        return test::filtered_sampler([&running](std::uint32_t pid) { return running.runs_this_program(pid); },
                                      [](const fs::path& path) { return platform::verify_official_signature(path); });
    }
};

class WineStartForms : public WineSampling, public ::testing::WithParamInterface<test::RunningStandIn::StartForm> {};

TEST_P(WineStartForms, SignedStandInRunsAndStops) {
    const auto player = test::build_stand_in_player();
    ASSERT_EQ(player.error, "");
    const auto started_ms = *support::unix_millis_now();
    test::RunningStandIn running(player, GetParam());
    const std::uint32_t pid = running.wait_until_running();
    ASSERT_NE(pid, 0u) << "the stand-in did not start under wine";

    auto sampler = sampler_for(running);
    const auto snapshot = sample_performance(sampler);
    ASSERT_EQ(snapshot.robloxState, roblox_state::running) << serialize_performance_snapshot(snapshot);
    ASSERT_EQ(snapshot.processes.size(), 1u);
    EXPECT_EQ(snapshot.processes[0].pid, pid);
    EXPECT_EQ(snapshot.processes[0].startedAtUnixMs, platform::process_started_at_unix_ms(pid));
    EXPECT_GE(snapshot.processes[0].startedAtUnixMs + 2000, started_ms);
    EXPECT_LT(snapshot.processes[0].uptimeSeconds, 60u);
    EXPECT_EQ(snapshot.robloxUptimeSeconds, snapshot.processes[0].uptimeSeconds);
    EXPECT_EQ(snapshot.memoryWorkingSetBytes.status, MetricStatus::ready);
    EXPECT_TRUE(snapshot.issues.empty()) << serialize_performance_snapshot(snapshot);

    running.stop();
    const auto after = sample_performance(sampler);
    close_performance_sampler(sampler);
    EXPECT_EQ(after.robloxState, roblox_state::not_running) << serialize_performance_snapshot(after);
    EXPECT_TRUE(after.processes.empty());
}

TEST_F(WineSampling, UnsignedOrReplacedStandInIsNotThePlayer) {
    auto options = test::StandInOptions{};
    options.signer = "other";  // signed, but by another publisher
    const auto player = test::build_stand_in_player(options);
    ASSERT_EQ(player.error, "");
    test::RunningStandIn running(player);
    ASSERT_NE(running.wait_until_running(), 0u);
    auto sampler = sampler_for(running);
    const auto refused = sample_performance(sampler);
    close_performance_sampler(sampler);
    EXPECT_EQ(refused.robloxState, roblox_state::unavailable) << serialize_performance_snapshot(refused);
    EXPECT_EQ(refused.issues.back(), enumeration_reason::official_process_unavailable);

    // A signed file put in its place while it runs is not what the process runs.
    const auto official = test::build_stand_in_player();
    ASSERT_EQ(official.error, "");
    fs::rename(official.file, player.file);
    auto again = sampler_for(running);
    const auto swapped = sample_performance(again);
    close_performance_sampler(again);
    EXPECT_EQ(swapped.robloxState, roblox_state::unavailable) << serialize_performance_snapshot(swapped);
}

// The production wiring: the whole /proc, the real check, the DRM query. Other stand-ins of this run may show
// up beside this one.
TEST_F(WineSampling, OneShotSampleFindsTheStandIn) {
    const auto player = test::build_stand_in_player();
    ASSERT_EQ(player.error, "");
    test::RunningStandIn running(player);
    const std::uint32_t pid = running.wait_until_running();
    ASSERT_NE(pid, 0u);
    const auto snapshot = take_one_shot_sample();
    ASSERT_EQ(snapshot.robloxState, roblox_state::running) << serialize_performance_snapshot(snapshot);
    const bool listed = std::any_of(snapshot.processes.begin(), snapshot.processes.end(),
                                    [pid](const PlayerProcess& process) { return process.pid == pid; });
    EXPECT_TRUE(listed) << serialize_performance_snapshot(snapshot);
    EXPECT_EQ(snapshot.cpuPercent.status, MetricStatus::warming_up);
    EXPECT_NE(snapshot.gpuPercent.status, MetricStatus::ready);
    EXPECT_GT(snapshot.logicalProcessorCount, 0u);
    EXPECT_TRUE(snapshot.physicalMemoryTotalBytes.has_value());
    EXPECT_TRUE(snapshot.launcherStartedAtUnixMs.has_value());
    EXPECT_FALSE(snapshot.sampledAt.empty());
}

// The windowed stand-in the close request and the key viewer use builds and is signed like the plain one.
TEST_F(WineSampling, WindowedStandInBuildsSigned) {
    test::StandInOptions options;
    options.window = true;
    options.window_title = "Roblox stand-in";
    const auto player = test::build_stand_in_player(options);
    ASSERT_EQ(player.error, "");
    EXPECT_TRUE(platform::verify_official_signature(player.file).has_value());
    options.window_title = "quote\"";
    EXPECT_NE(test::build_stand_in_player(options).error, "");
}

INSTANTIATE_TEST_SUITE_P(StartForms, WineStartForms,
                         ::testing::Values(test::RunningStandIn::StartForm::windows_path,
                                           test::RunningStandIn::StartForm::relative_unix_path));

}  // namespace
}  // namespace qel::infra
