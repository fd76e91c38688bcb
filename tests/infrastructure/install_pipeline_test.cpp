// The installer pipeline against real things: signed installer fixtures served by the local TLS server, the real
// signature check, a throw-away Wine prefix searched by the real detection, and a fake `wine` on PATH that acts
// out what each installer does (installs the signed player and exits 0, exits 0 or 1 without installing, or keeps
// running until the test lets it go). The waits are shortened; nothing sleeps for long.

#include "infrastructure/installer/install_pipeline.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/detection_helpers.hpp"
#include "common/signature_fixtures.hpp"
#include "common/stand_in_wine_loader.hpp"
#include "common/temp_dir.hpp"
#include "common/tls_test_server.hpp"
#include "infrastructure/installer/install_or_play.hpp"
#include "infrastructure/installer/setup_mode.hpp"
#include "platform/linux/linux_platform.hpp"
#include "platform/official_signature.hpp"

namespace qel::infra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::testing::WinePrefixFixture;

std::vector<std::string> lines_of(const fs::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Leaves the lock poisoned, as a holder that failed while holding it would.
void poison(PendingInstallerSlot& slot) {
    try {
        auto guard = slot.lock();
        throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
}

// What the fake installer does, written where the fake `wine` reads it when the installer starts.
enum class Act { install, exit_zero, exit_one, hold_then_install };

class InstallPipeline : public ::testing::Test {
protected:
    void SetUp() override {
        const auto& fixtures = test::signature_fixtures();
        ASSERT_EQ(fixtures.error, "");
        test::use_fixture_trust(fixtures);
        write_fake_wine();
    }

    void TearDown() override {
        // A held installer must not outlive its test: let it go, then wait until it has done what it does, so it
        // writes nothing into the folders the test is about to remove.
        release_installer();
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (installers_acting() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
    }

    // Serves `bytes` as the official installer, or the signed fixture by default.
    void serve(std::optional<std::string> bytes = std::nullopt) {
        if (!bytes) {
            const auto signed_installer = test::read_binary(test::signature_fixtures().pe("official"));
            bytes = std::string(signed_installer.begin(), signed_installer.end());
        }
        server_ = std::make_unique<test::TlsTestServer>(
            [body = *bytes](const test::TlsRequest&) { return test::http_reply(200, body); });
        ASSERT_TRUE(server_->ok()) << server_->error();
    }

    // An installer that ends by itself does so well within the default wait, also on a loaded machine; the
    // tests of an installer still running shorten it.
    InstallerOptions options(std::chrono::milliseconds installer_wait = 20s) {
        InstallerOptions options;
        options.download.connect_timeout = 5s;
        options.download.total_timeout = 30s;
        options.download.ca_file = test::test_tls().ca_file;
        if (server_) options.download.connect_to = {server_->connect_to_all()};
        options.waits = {installer_wait, 20ms, 300ms, 20ms};
        options.slot = &slot_;
        return options;
    }

    void act(Act what) {
        const char* text = "";
        switch (what) {
            case Act::install: text = "install"; break;
            case Act::exit_zero: text = "zero"; break;
            case Act::exit_one: text = "one"; break;
            case Act::hold_then_install: text = "hold install"; break;
        }
        test::write_bytes(dir_ / "behaviour", text);
    }

    // The fake `wine`: a start of the player is only noted; an installer is noted, then acts once the stand-in
    // loader has mapped it, as the program's own doing.
    void write_fake_wine() {
        const fs::path player_folder = prefix_.local_versions() / platform::testing::version_a;
        const std::string log = test::shell_quote(dir_.path().string());
        const std::string installer_acts =
            "log=" + log + "\n"
            "touch \"$log/acting.$$\"; trap 'rm -f \"$log/acting.$$\"' EXIT\n"
            "act=$(cat \"$log/behaviour\")\n"
            "case \"$act\" in *hold*) i=0; while [ ! -e \"$log/release\" ] && [ $i -lt 1200 ]; do sleep 0.05; "
            "i=$((i+1)); done;; esac\n"
            "case \"$act\" in *install*) mkdir -p " + test::shell_quote(player_folder.string()) + " && cp " +
            test::shell_quote(test::signature_fixtures().pe("official").string()) + " " +
            test::shell_quote((player_folder / "RobloxPlayerBeta.exe").string()) + ";; esac\n"
            "case \"$act\" in one) exit 1;; esac\n"
            "exit 0\n";
        const std::string script =
            "#!/bin/sh\n"
            "log=" + log + "\n"
            "case \"$1\" in *RobloxPlayerBeta.exe) printf '%s\\n' \"$1\" >> \"$log/players\"; " +
            test::hand_over_to_loader() + ";; esac\n"
            "printf '%s\\n' \"$1\" >> \"$log/installers\"\n" +
            test::hand_over_to_loader("run:" + (dir_ / "installer-acts.sh").string(), std::chrono::milliseconds(100));
        fs::create_directories(dir_ / "bin");
        test::write_bytes(dir_ / "installer-acts.sh", installer_acts);
        test::write_bytes(dir_ / "bin" / "wine", script);
        fs::permissions(dir_ / "bin" / "wine", fs::perms::owner_all);
    }

    platform::LinuxPlatform& platform() {
        if (!platform_) {
            platform_ = std::make_shared<platform::LinuxPlatform>(
                platform::wine_installation_probe(
                    prefix_.environment(),
                    [](const fs::path& path) { return platform::verify_official_signature(path); }),
                platform::testing::table_environment({{"PATH", (dir_ / "bin").string()}}), nullptr);
        }
        return *platform_;
    }

    void install_player_now() {
        const auto bytes = test::read_binary(test::signature_fixtures().pe("official"));
        prefix_.install_local(platform::testing::version_a, std::string(bytes.begin(), bytes.end()));
    }

    void release_installer() { test::write_bytes(dir_ / "release", ""); }

    bool wait_for_installer_start() {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (!lines_of(dir_ / "installers").empty()) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    std::vector<std::string> installers_started() const { return lines_of(dir_ / "installers"); }
    bool installers_acting() const {
        for (const auto& name : test::entry_names(dir_.path()))
            if (name.starts_with("acting.")) return true;
        return false;
    }
    // A started player writes its line a moment after the start returned: waited for while fewer than `expected`.
    std::vector<std::string> players_started(std::size_t expected = 0) const {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        auto lines = lines_of(dir_ / "players");
        while (lines.size() < expected && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
            lines = lines_of(dir_ / "players");
        }
        return lines;
    }
    std::vector<std::string> installer_files() const {
        const fs::path folder = base_ / "installers";
        return fs::exists(folder) ? test::entry_names(folder) : std::vector<std::string>{};
    }
    std::size_t downloads() const { return server_ ? server_->requests().size() : 0; }

    test::TempDir dir_;
    test::TempDir base_;
    WinePrefixFixture prefix_;
    std::unique_ptr<test::TlsTestServer> server_;
    std::shared_ptr<platform::LinuxPlatform> platform_;
    PendingInstallerSlot slot_;
};

const InstallOutcome started_now{InstallStatus::player_started, true};
const InstallOutcome started_before{InstallStatus::player_started, false};
const InstallOutcome still_installing{InstallStatus::installer_started, false};

TEST(InstallOutcomeJson, CompactWithKeysInOrder) {
    EXPECT_EQ(install_outcome_to_json(started_now), R"({"status":"player_started","installedNow":true})");
    EXPECT_EQ(install_outcome_to_json(still_installing), R"({"status":"installer_started","installedNow":false})");
}

TEST_F(InstallPipeline, AnInstalledVerifiedPlayerIsStartedWithoutDownloading) {
    serve();
    install_player_now();
    EXPECT_EQ(install_official_player(platform(), base_.path(), options()), started_before);
    EXPECT_EQ(players_started(1).size(), 1u);
    EXPECT_EQ(downloads(), 0u);
    EXPECT_FALSE(fs::exists(base_ / "installers"));
}

// One row per installer behaviour: what the call answers, whether the player was started, and that the
// downloaded installer is gone once its installer has ended.
TEST_F(InstallPipeline, EachInstallerEndsWithItsOutcome) {
    struct Row {
        std::string name;
        Act act;
        Result<InstallOutcome> expected;
        std::size_t players;
    };
    const std::vector<Row> rows = {
        {"installs and exits 0", Act::install, started_now, 1},
        {"exits 0 without installing", Act::exit_zero, fail("INSTALLATION_NOT_DETECTED"), 0},
        {"exits 1", Act::exit_one, fail("INSTALLATION_FAILED"), 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        test::TempDir base;
        fs::remove_all(prefix_.local_versions());
        fs::remove(dir_ / "players");
        fs::remove(dir_ / "installers");
        serve();
        act(row.act);

        const auto started = std::chrono::steady_clock::now();
        const auto outcome = install_official_player(platform(), base.path(), options());
        EXPECT_EQ(outcome, row.expected);
        if (!row.expected) {
            // The player was looked for during the whole 300 ms after the installer ended.
            EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
        }
        EXPECT_EQ(players_started(row.players).size(), row.players);
        const auto installers = installers_started();
        ASSERT_EQ(installers.size(), 1u);
        EXPECT_EQ(fs::path(installers[0]).parent_path(), base / "installers");
        EXPECT_TRUE(test::entry_names(base / "installers").empty()) << "the ended installer's file is deleted";
        EXPECT_EQ(downloads(), 1u);
    }
}

TEST_F(InstallPipeline, AnUnsignedInstallerIsNeitherStartedNorKept) {
    const auto bytes = test::make_pe32_plus(4096);
    serve(std::string(bytes.begin(), bytes.end()));
    act(Act::install);
    const auto outcome = install_official_player(platform(), base_.path(), options());
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(outcome.error().code.starts_with("OFFICIAL_SIGNATURE_")) << outcome.error().code;
    EXPECT_TRUE(installers_started().empty());
    EXPECT_TRUE(installer_files().empty());
}

TEST_F(InstallPipeline, AnInstallerStillRunningIsWaitedForAgainByTheNextCall) {
    serve();
    act(Act::hold_then_install);
    EXPECT_EQ(install_official_player(platform(), base_.path(), options(300ms)), still_installing);
    // It runs on, its file in place, and its record waits in the slot.
    ASSERT_EQ(installer_files().size(), 1u);
    ASSERT_TRUE(slot_.lock().has_value());
    EXPECT_TRUE((*slot_.lock())->has_value());

    // The next call neither looks for the player first nor downloads again: it waits for the same installer.
    install_player_now();
    auto second =
        std::async(std::launch::async, [&] { return install_official_player(platform(), base_.path(), options()); });
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(players_started().empty()) << "the installed player was not tried before the pending installer";
    fs::remove_all(prefix_.local_versions());
    release_installer();
    EXPECT_EQ(second.get(), started_now);

    EXPECT_EQ(downloads(), 1u);
    EXPECT_EQ(installers_started().size(), 1u);
    EXPECT_EQ(players_started(1).size(), 1u);
    EXPECT_TRUE(installer_files().empty());
    EXPECT_FALSE((*slot_.lock())->has_value());
}

// The file of an installer that still runs is never deleted, also when its record is let go early.
TEST_F(InstallPipeline, ARecordLetGoWhileItsInstallerRunsKeepsTheFile) {
    serve();
    act(Act::hold_then_install);
    auto call = std::async(std::launch::async,
                           [&] { return install_official_player(platform(), base_.path(), options(3s)); });
    ASSERT_TRUE(wait_for_installer_start());
    // The slot's lock poisoned while the call waits: it cannot put the record back and lets it go.
    poison(slot_);
    EXPECT_EQ(call.get(), fail("APPLICATION_STATE_UNAVAILABLE"));
    EXPECT_EQ(installer_files().size(), 1u) << "the running installer's file stays";

    // Once poisoned, the slot refuses every later call at once.
    EXPECT_EQ(install_official_player(platform(), base_.path(), options()), fail("APPLICATION_STATE_UNAVAILABLE"));
    EXPECT_EQ(downloads(), 1u);
}

TEST_F(InstallPipeline, SetupModeCodes) {
    serve();
    act(Act::hold_then_install);
    EXPECT_EQ(setup_install_if_missing(platform(), base_.path(), options(300ms)), 2);
    release_installer();
    EXPECT_EQ(setup_install_if_missing(platform(), base_.path(), options()), 0) << "the pending installer finished";
    EXPECT_EQ(players_started(1).size(), 1u);
    // Installed: nothing is started, nothing downloaded.
    EXPECT_EQ(setup_install_if_missing(platform(), base_.path(), options()), 0);
    EXPECT_EQ(players_started().size(), 1u);
    EXPECT_EQ(downloads(), 1u);
}

TEST_F(InstallPipeline, SetupModeWithNowhereToStoreADownloadRefusesOnlyTheDownload) {
    serve();
    act(Act::install);
    EXPECT_EQ(setup_install_if_missing(platform(), std::nullopt, options()), fail("INSTALLER_STORAGE_UNAVAILABLE"));
    EXPECT_EQ(downloads(), 0u);
    EXPECT_TRUE(players_started().empty());
    // An installed player needs no storage: 0, nothing started.
    install_player_now();
    EXPECT_EQ(setup_install_if_missing(platform(), std::nullopt, options()), 0);
    EXPECT_TRUE(players_started().empty());
    EXPECT_EQ(downloads(), 0u);
}

TEST_F(InstallPipeline, SetupModeWithAnUnreadableInstallationIsAnError) {
    serve();
    // A candidate that fails the check makes the installation unknown.
    prefix_.install_local(platform::testing::version_a, "MZ not signed at all");
    EXPECT_EQ(setup_install_if_missing(platform(), base_.path(), options()), fail("OFFICIAL_SIGNATURE_UNAVAILABLE"));
    EXPECT_EQ(downloads(), 0u);
}

// install_or_play_task: the preset only while the player is closed, a failing preset stops everything, and the
// busy flag is free afterwards on every path.
TEST_F(InstallPipeline, InstallOrPlayAppliesThePresetOnlyWhileThePlayerIsClosed) {
    serve();
    install_player_now();
    test::TempDir local;
    const fs::path player_settings = local / "Roblox" / "GlobalBasicSettings_13.xml";
    struct Row {
        std::string name;
        bool optimize;
        std::string state;        // what the sample says
        std::string settings;     // the player's settings file
        Result<InstallOutcome> expected;
        int samples;
        bool applied;
    };
    const std::string settings_60_5 =
        "<roblox><int name=\"FramerateCap\">60</int><token name=\"SavedQualityLevel\">5</token></roblox>";
    const std::vector<Row> rows = {
        {"optimize off", false, "not_running", settings_60_5, started_before, 0, false},
        {"player running", true, "running", settings_60_5, started_before, 1, false},
        {"state unavailable", true, "unavailable", settings_60_5, started_before, 1, false},
        {"player closed", true, "not_running", settings_60_5, started_before, 2, true},
        {"preset fails", true, "not_running", "<roblox>", fail("ROBLOX_SETTINGS_FORMAT_CHANGED"), 2, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        test::TempDir data;
        fs::remove_all(local / "Roblox");
        fs::create_directories(player_settings.parent_path());
        test::write_bytes(player_settings, row.settings);
        fs::remove(dir_ / "players");
        auto samples = std::make_shared<int>(0);
        InstallOrPlayEnvironment environment;
        environment.optimization.sample = [samples, state = row.state] {
            ++*samples;
            PerformanceSnapshot snapshot;
            snapshot.robloxState = state;
            return snapshot;
        };
        environment.optimization.local_app_data = [&local] { return std::optional<std::string>(local.path()); };
        environment.installer = options();
        std::atomic<bool> busy{true};

        platform();
        const auto outcome = install_or_play_task(platform_, data.path(), row.optimize, busy, environment);
        EXPECT_EQ(outcome, row.expected) << (outcome ? "an outcome" : outcome.error().code);
        EXPECT_FALSE(busy.load());
        EXPECT_EQ(*samples, row.samples);
        EXPECT_EQ(fs::exists(data / "optimization.rollback.json"), row.applied);
        EXPECT_EQ(players_started(row.expected ? 1 : 0).size(), row.expected ? 1u : 0u);
    }
}

}  // namespace
}  // namespace qel::infra
