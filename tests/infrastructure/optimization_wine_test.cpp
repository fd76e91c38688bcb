// The graphics preset beside a signed stand-in player running under Debian's Wine: while it runs, the one-shot
// sample finds it and the preset leaves the player's files alone; once it has stopped, the preset applies.

#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "common/signature_fixtures.hpp"
#include "common/temp_dir.hpp"
#include "common/wine_stand_in.hpp"
#include "infrastructure/optimization/optimization_preset.hpp"
#include "infrastructure/performance/performance_sampler.hpp"
#include "infrastructure/sampler_helpers.hpp"
#include "platform/official_signature.hpp"

namespace qel::infra {
namespace {

namespace fs = std::filesystem;

const std::string settings_60_5 =
    "<roblox><int name=\"FramerateCap\">60</int><token name=\"SavedQualityLevel\">5</token></roblox>";

std::string outcome_of(const Result<OptimizationOutcome>& result) {
    return result ? std::string(optimization_outcome_text(*result)) : result.error().code;
}

TEST(OptimizationBesideWine, RunningStandInKeepsThePlayersFilesUntilItStops) {
    if (const auto missing = test::wine_missing_reason(); !missing.empty()) GTEST_SKIP() << missing;
    ASSERT_EQ(test::signature_fixtures().error, "");
    test::use_fixture_trust(test::signature_fixtures());
    ASSERT_EQ(test::shared_wine_prefix().error, "");

    const auto player = test::build_stand_in_player();
    ASSERT_EQ(player.error, "");
    test::RunningStandIn running(player);
    ASSERT_NE(running.wait_until_running(), 0u) << "the stand-in did not start under wine";

    test::TempDir dir;
    const fs::path settings = dir / "local/Roblox/GlobalBasicSettings_13.xml";
    fs::create_directories(settings.parent_path());
    test::write_bytes(settings, settings_60_5);
    // The real one-shot course over this stand-in's processes only (other tests may run stand-ins of their own),
    // with the real signature check.
    const OptimizationEnvironment environment{
        [&running] {
            auto sampler =
                test::filtered_sampler([&running](std::uint32_t pid) { return running.runs_this_program(pid); },
                                       [](const fs::path& path) { return platform::verify_official_signature(path); });
            auto snapshot = sample_performance(sampler);
            close_performance_sampler(sampler);
            return snapshot;
        },
        [&dir] { return std::optional<std::string>((dir / "local").string()); }};

    for (const bool restore : {false, true}) {
        EXPECT_EQ(outcome_of(change_optimization(dir / "data", restore, environment)), "CLOSE_ROBLOX_FIRST");
        EXPECT_EQ(test::read_bytes(settings), settings_60_5);
        EXPECT_FALSE(fs::exists(dir / "data"));
    }

    running.stop();
    EXPECT_EQ(outcome_of(change_optimization(dir / "data", false, environment)), "applied");
    EXPECT_EQ(test::read_bytes(settings),
              "<roblox><int name=\"FramerateCap\">240</int><token name=\"SavedQualityLevel\">1</token></roblox>");
    EXPECT_EQ(test::read_bytes(dir / "data/optimization.rollback.json"), R"({"cap":60,"quality":5})");
}

}  // namespace
}  // namespace qel::infra
