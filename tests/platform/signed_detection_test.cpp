// Detection end to end: a Wine prefix tree holding really signed executables, checked by the real signature
// check with trust pointed at the test authority.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/linux/linux_platform.hpp"
#include "platform/official_signature.hpp"
#include "common/detection_helpers.hpp"
#include "common/signature_fixtures.hpp"

namespace qel::platform {
namespace {

using namespace testing;

// Joins the Wine prefix helper to the real signature check. A test puts a fixture executable where
// the player belongs, writes registry lines if it needs them, and then compares the detected
// status; the signature itself is not mocked.
class SignedDetection : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Trust must point at the test authority before a verdict is asked for, or even the
        // "official" fixture would not chain to a trusted root.
        if (qel::test::signature_fixtures().error.empty()) qel::test::use_fixture_trust(qel::test::signature_fixtures());
    }
    void SetUp() override {
        if (!qel::test::signature_fixtures().error.empty()) GTEST_FAIL() << qel::test::signature_fixtures().error;
    }

    // Returns the whole signed file as a string, the form install_local takes. An embedded
    // signature travels with the contents, so the copy in the prefix verifies like the fixture.
    std::string bytes_of(const std::string& fixture) {
        const auto bytes = qel::test::read_binary(qel::test::signature_fixtures().pe(fixture));
        return std::string(bytes.begin(), bytes.end());
    }

    // Builds a new platform on each call from the environment of `wine_`, so a test sets up the
    // prefix first and calls this last.
    InstallationStatus detect() {
        LinuxPlatform platform(wine_installation_probe(
            wine_.environment(), [](const std::filesystem::path& path) { return verify_official_signature(path); }));
        return platform.detect_installation();
    }

    // GoogleTest creates a fixture object per test, so each test starts with a prefix that no
    // other test has filled.
    WinePrefixFixture wine_;
};

TEST_F(SignedDetection, OfficialPlayerWithBothProtocolsIsInstalledAndRegistered) {
    const std::string player = wine_.install_local(version_a, bytes_of("official"));
    std::vector<std::string> lines = protocol_lines("roblox", quoted_command_data(player));
    // Both protocols go into one list because the hive is written in a single call, with the same
    // player path in both commands.
    for (auto& line : protocol_lines("roblox-player", quoted_command_data(player))) lines.push_back(line);
    wine_.write_user_hive(lines);
    EXPECT_EQ(detect(), InstallationStatus::installed(true));
}

TEST_F(SignedDetection, VerdictFollowsTheSignature) {
    const struct {
        const char* fixture;
        // A player file that is present but fails the check gives unknown, not not_installed:
        // something is there, yet it cannot be vouched for.
        InstallationStatus status;
    } cases[] = {
        {"official", InstallationStatus::installed(false)},  // no protocol keys at all
        {"other-case", InstallationStatus::installed(false)},
        {"other-publisher", InstallationStatus::unknown()},
        {"revoked-leaf", InstallationStatus::unknown()},
        {"unsigned", InstallationStatus::unknown()},
    };
    for (const auto& c : cases) {
        // A prefix of its own for each case keeps the previous executable from deciding the next
        // verdict.
        WinePrefixFixture wine;
        wine.install_local(version_a, bytes_of(c.fixture));
        LinuxPlatform platform(wine_installation_probe(
            wine.environment(), [](const std::filesystem::path& path) { return verify_official_signature(path); }));
        EXPECT_EQ(platform.detect_installation(), c.status) << c.fixture;
    }
}

TEST_F(SignedDetection, PipeOrDeviceAtThePlayerPathIsUnknownWithoutBlocking) {
    // A FIFO without a writer would block a plain open; the check refuses both kinds at once.
    for (const bool pipe : {true, false}) {
        WinePrefixFixture wine;
        const auto player = wine.local_versions() / version_a / "RobloxPlayerBeta.exe";
        std::filesystem::create_directories(player.parent_path());
        if (pipe) {
            ASSERT_EQ(::mkfifo(player.c_str(), 0600), 0);
        } else {
            // The link resolves to a device that delivers zeros without end, so code that read to
            // the end of the file would not finish.
            std::filesystem::create_symlink("/dev/zero", player);
        }
        LinuxPlatform platform(wine_installation_probe(
            wine.environment(), [](const std::filesystem::path& path) { return verify_official_signature(path); }));
        EXPECT_EQ(platform.detect_installation(), InstallationStatus::unknown()) << (pipe ? "pipe" : "device");
    }
}

// With no player file there is nothing to verify, so the answer is a definite not_installed
// instead of unknown.
TEST_F(SignedDetection, EmptyPrefixIsNotInstalled) { EXPECT_EQ(detect(), InstallationStatus::not_installed()); }

}  // namespace
}  // namespace qel::platform
