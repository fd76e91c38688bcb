// "--setup-roblox" as a process of the real executable: its exit codes, nothing ever printed, and where its
// cache goes. Every run is in a network namespace of its own, so whatever it tries can never reach the official
// hosts; a download there fails at once. (The code 2 of an installer still running needs the full wait of the
// real program; it is covered in process, with shortened waits, by the pipeline tests.)

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/detection_helpers.hpp"
#include "common/process_runner.hpp"
#include "common/signature_fixtures.hpp"
#include "common/temp_dir.hpp"

namespace qel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string qel_binary = std::string(QEL_BINARY_DIR) + "/qel";
const std::string unshare = "/usr/bin/unshare";

// Why the runs cannot be fenced off from the network here; empty when they can.
std::string isolation_missing() {
    const auto probe = test::run_process({unshare, "-n", "/bin/true"}, test::minimal_environment(), 10s);
    if (probe.exit_code == 0) return {};
    return "unshare -n is not available here (" + probe.err + "): the installer mode is not run";
}

class SetupModeProcess : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto reason = isolation_missing(); !reason.empty()) GTEST_SKIP() << reason;
        // A fake Wine loader that only notes that it was asked to start something.
        fs::create_directories(dir_ / "bin");
        test::write_bytes(dir_ / "bin" / "wine",
                          "#!/bin/sh\nprintf '%s\\n' \"$1\" >> " + test::shell_quote((dir_ / "started").string()) +
                              "\n");
        fs::permissions(dir_ / "bin" / "wine", fs::perms::owner_all);
    }

    test::ProcessOutcome run(std::map<std::string, std::string> variables) {
        variables["PATH"] = (dir_ / "bin").string() + ":" + test::minimal_environment().at("PATH");
        return test::run_process({unshare, "-n", qel_binary, "--setup-roblox"}, variables, 60s);
    }

    bool anything_started() const { return fs::exists(dir_ / "started"); }

    test::TempDir dir_;
};

TEST_F(SetupModeProcess, WithoutAnyLocalFolderItEndsWithOne) {
    test::TempDir home;
    const auto outcome = run({{"HOME", home.path().string()}, {"USER", "player"}});
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "");
    EXPECT_TRUE(test::entry_names(home.path()).empty()) << "nothing was created";
    EXPECT_FALSE(anything_started());
}

// An empty or relative folder has no place for a download: without a player the mode ends with 1, and nothing is
// made below the folder it was started in.
TEST_F(SetupModeProcess, AnEmptyOrRelativeLocalFolderWithoutAPlayerEndsWithOneAndLeavesTheCurrentFolderAlone) {
    for (const char* local : {"", "local"}) {
        SCOPED_TRACE(std::string("LOCALAPPDATA=") + local);
        test::TempDir started_here;
        const auto outcome = test::run_process(
            {"/bin/sh", "-c", "cd \"$1\" && exec \"$2\" -n \"$3\" --setup-roblox", "sh", started_here.path().string(),
             unshare, qel_binary},
            {{"PATH", test::minimal_environment().at("PATH")}, {"LOCALAPPDATA", local}}, 60s);
        EXPECT_EQ(outcome.exit_code, 1);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, "");
        EXPECT_TRUE(test::entry_names(started_here.path()).empty());
    }
}

// The same folder does not hide an installed player: with nothing to download the mode ends with 0.
TEST_F(SetupModeProcess, AnEmptyOrRelativeLocalFolderStillEndsWithZeroForAnInstalledPlayer) {
    const auto& fixtures = test::signature_fixtures();
    ASSERT_EQ(fixtures.error, "");
    platform::testing::WinePrefixFixture wine;
    const fs::path player = wine.prefix() / "drive_c" / "Program Files (x86)" / "Roblox" / "Versions" /
                            std::string(platform::testing::version_a) / "RobloxPlayerBeta.exe";
    fs::create_directories(player.parent_path());
    fs::copy_file(fixtures.pe("official"), player);
    for (const char* local : {"", "local"}) {
        SCOPED_TRACE(std::string("LOCALAPPDATA=") + local);
        test::TempDir started_here;
        auto variables = wine.variables();
        variables["LOCALAPPDATA"] = local;
        variables["SSL_CERT_FILE"] = fixtures.trust_file.string();
        variables["SSL_CERT_DIR"] = fixtures.trust_dir.string();
        variables["PATH"] = (dir_ / "bin").string() + ":" + test::minimal_environment().at("PATH");
        const auto outcome = test::run_process(
            {"/bin/sh", "-c", "cd \"$1\" && exec \"$2\" -n \"$3\" --setup-roblox", "sh", started_here.path().string(),
             unshare, qel_binary},
            variables, 60s);
        EXPECT_EQ(outcome.exit_code, 0);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, "");
        EXPECT_TRUE(test::entry_names(started_here.path()).empty()) << "no cache below the current folder";
        EXPECT_FALSE(anything_started());
    }
}

TEST_F(SetupModeProcess, AnInstalledVerifiedPlayerEndsWithZeroAndStartsNothing) {
    const auto& fixtures = test::signature_fixtures();
    ASSERT_EQ(fixtures.error, "");
    platform::testing::WinePrefixFixture wine;
    const auto bytes = test::read_binary(fixtures.pe("official"));
    wine.install_local(platform::testing::version_a, std::string(bytes.begin(), bytes.end()));
    auto variables = wine.variables();  // no LOCALAPPDATA: the folder comes from the prefix
    variables["SSL_CERT_FILE"] = fixtures.trust_file.string();
    variables["SSL_CERT_DIR"] = fixtures.trust_dir.string();

    const auto outcome = run(variables);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "");
    EXPECT_FALSE(anything_started());
    const fs::path local = wine.prefix() / "drive_c" / "users" / "player" / "AppData" / "Local";
    EXPECT_TRUE(fs::is_directory(local / "xyz.tolvane.qel" / "setup-cache"));
}

TEST_F(SetupModeProcess, AFailedDownloadEndsWithOneAndLeavesNoFile) {
    test::TempDir local;
    test::TempDir home;
    const auto outcome =
        run({{"LOCALAPPDATA", local.path().string()}, {"HOME", home.path().string()}, {"USER", "player"}});
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "");
    EXPECT_FALSE(anything_started());
    const fs::path installers = local / "xyz.tolvane.qel" / "setup-cache" / "installers";
    ASSERT_TRUE(fs::is_directory(installers));
    EXPECT_TRUE(test::entry_names(installers).empty());
}

// The download is the installer mode's first network request: only then is the network module opened, from
// beside the executable, with libcurl behind it.
TEST_F(SetupModeProcess, TheDownloadOpensTheNetworkModuleBesideTheExecutable) {
    test::TempDir local;
    test::TempDir home;
    const auto outcome = run({{"LOCALAPPDATA", local.path().string()},
                              {"HOME", home.path().string()},
                              {"USER", "player"},
                              {"LD_DEBUG", "libs"}});
    EXPECT_EQ(outcome.exit_code, 1);
    const std::string module = std::string(QEL_BINARY_DIR) + "/qel-net.so";
    EXPECT_NE(outcome.err.find("calling init: " + module + "\n"), std::string::npos);
    EXPECT_NE(outcome.err.find("libcurl.so"), std::string::npos);
}

TEST_F(SetupModeProcess, ACacheThatCannotBeCreatedEndsWithOne) {
    test::TempDir local;
    test::write_bytes(local / "xyz.tolvane.qel", "a file where the folder should be");
    const auto outcome = run({{"LOCALAPPDATA", local.path().string()}});
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "");
}

}  // namespace
}  // namespace qel
