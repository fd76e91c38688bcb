// A change killed dead at each of its writes (a child process stopped with SIGKILL just before write N) leaves
// what a later call can deal with: before the pending record, everything as it was (backups aside, which equal
// the textures); after it, a pending record with every texture either old or new, which an apply refuses and a
// restore repairs from the backups.

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "infrastructure/skybox/sky_change.hpp"
#include "infrastructure/skybox/sky_faces.hpp"
#include "sky_textures_helpers.hpp"

namespace qel {
namespace {

namespace fs = std::filesystem;
using infra::sky_face_ids;

enum class Start { no_record, committed };

struct Scenario {
    const char* name;
    Start start;
    bool restore;
};

// The starting files of a scenario; answers the textures before the change.
std::array<std::string, 6> prepare(test::SkyPlayerFiles& files, Start start, infra::SkyLock& lock) {
    if (start == Start::committed) {
        if (!infra::change_skybox(files.data_dir(), false, files.environment(), lock)) ADD_FAILURE() << "first apply";
        files.make_faces(50);  // a second apply has new faces to write
    }
    return files.textures();
}

// How many writes a change makes when it runs through.
std::size_t count_writes(const Scenario& scenario) {
    test::SkyPlayerFiles files;
    infra::SkyLock lock;
    prepare(files, scenario.start, lock);
    std::size_t total = 0;
    auto environment = files.environment();
    environment.seam.before_write = [&](std::size_t index) { total = index + 1; };
    if (!infra::change_skybox(files.data_dir(), scenario.restore, environment, lock)) ADD_FAILURE() << "dry run";
    return total;
}

// Runs the change in a child that kills itself just before write `stop`; true when it died of SIGKILL.
bool run_killed_at(test::SkyPlayerFiles& files, bool restore, std::size_t stop) {
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        infra::SkyLock lock;
        auto environment = files.environment();
        environment.seam.before_write = [stop](std::size_t index) {
            if (index == stop) ::kill(::getpid(), SIGKILL);
        };
        (void)infra::change_skybox(files.data_dir(), restore, environment, lock);
        std::_Exit(0);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return false;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

class SkyInterrupted : public ::testing::TestWithParam<Scenario> {};

TEST_P(SkyInterrupted, EveryKillPointLeavesARecoverableState) {
    const Scenario scenario = GetParam();
    const std::size_t total = count_writes(scenario);
    ASSERT_GE(total, scenario.start == Start::no_record ? 14u : 8u);
    // The last seven writes are the pending record, six textures and the record's commit or deletion; the backups
    // (first apply only) come before them.
    const std::size_t pending_index = total - 8;

    for (std::size_t stop = 0; stop < total; ++stop) {
        SCOPED_TRACE("killed before write " + std::to_string(stop));
        test::SkyPlayerFiles files;
        infra::SkyLock lock;
        const auto before = prepare(files, scenario.start, lock);
        const bool had_record = files.has_manifest();
        const std::string record = had_record ? test::read_bytes(files.manifest_path()) : "";
        const auto after = scenario.restore ? [&] {
            std::array<std::string, 6> backups;
            for (std::size_t i = 0; i < 6; ++i) backups[i] = test::read_bytes(files.backup(sky_face_ids[i]));
            return backups;
        }()
                                            : files.converted_faces();

        ASSERT_TRUE(run_killed_at(files, scenario.restore, stop));

        if (stop <= pending_index) {
            EXPECT_EQ(files.textures(), before);
            EXPECT_EQ(files.has_manifest(), had_record);
            if (had_record) {
                EXPECT_EQ(test::read_bytes(files.manifest_path()), record);
            }
            for (std::size_t i = 0; i < 6; ++i) {
                const auto backup = files.backup(sky_face_ids[i]);
                if (fs::exists(backup)) {
                    EXPECT_EQ(test::read_bytes(backup), files.own_texture(sky_face_ids[i]));
                }
            }
        } else {
            ASSERT_TRUE(files.has_manifest());
            EXPECT_TRUE(files.manifest().pending);
            const auto textures = files.textures();
            for (std::size_t i = 0; i < 6; ++i) {
                EXPECT_TRUE(textures[i] == before[i] || textures[i] == after[i]) << sky_face_ids[i];
            }
            const auto refused = infra::change_skybox(files.data_dir(), false, files.environment(), lock);
            ASSERT_FALSE(refused);
            EXPECT_EQ(refused.error().code, "SKY_RECOVERY_REQUIRED");
            EXPECT_EQ(files.textures(), textures);
        }

        // Whatever was left, a restore (when there is something to restore) gives the player its own textures.
        if (files.has_manifest()) {
            auto restored = infra::change_skybox(files.data_dir(), true, files.environment(), lock);
            ASSERT_TRUE(restored) << restored.error().code;
        }
        for (std::size_t i = 0; i < 6; ++i) {
            EXPECT_EQ(files.textures()[i], files.own_texture(sky_face_ids[i]));
        }
        EXPECT_FALSE(files.has_manifest());
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, SkyInterrupted,
                         ::testing::Values(Scenario{"FirstApply", Start::no_record, false},
                                           Scenario{"ApplyOverApplied", Start::committed, false},
                                           Scenario{"Restore", Start::committed, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qel
