// Play from the page, through the bridge of the real application: with a really signed player in a Wine prefix,
// trusted through the test authority, roblox_install_or_play starts it through the Wine loader found on PATH
// (here a script that writes down what it was asked to start) and answers that the player was started.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/detection_helpers.hpp"
#include "common/signature_fixtures.hpp"
#include "common/stand_in_wine_loader.hpp"
#include "inapp_helpers.hpp"

namespace qel::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using InstallOrPlayInApp = InAppTest;

TEST_F(InstallOrPlayInApp, PlayStartsTheInstalledPlayerFromThePage) {
    const auto& fixtures = signature_fixtures();
    ASSERT_TRUE(fixtures.error.empty()) << fixtures.error;
    namespace detection = platform::testing;
    detection::WinePrefixFixture wine;
    const auto bytes = read_binary(fixtures.pe("official"));
    wine.install_local(detection::version_a, std::string(bytes.begin(), bytes.end()));

    TempDir tools;
    const fs::path started = tools / "started";
    fs::create_directories(tools / "bin");
    write_bytes(tools / "bin" / "wine", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> " + shell_quote(started.string()) + "\n" +
                                            hand_over_to_loader());
    fs::permissions(tools / "bin" / "wine", fs::perms::owner_all);
    app_environment_overrides = {{"WINEPREFIX", wine.prefix().string()},
                                 {"USER", "player"},
                                 {"PATH", (tools / "bin").string() + ":/usr/bin:/bin"},
                                 {"SSL_CERT_DIR", fixtures.trust_dir.string()},
                                 {"SSL_CERT_FILE", fixtures.trust_file.string()}};

    initialise_folder();
    start_app();
    ASSERT_TRUE(wait_home_drawn()) << testing::PrintToString(app().lines());

    // Play is pressed only once the player is seen as installed: without it the pipeline would go on to download
    // from the official hosts, which no test may reach.
    const auto answer = page(R"JS(
const entry = window.__QEL_INVOKE__;
const installation = await entry("roblox_detect_installation", {});
if (installation.kind !== "installed") return { installation };
const settle = async (promise) => {
  try { return { ok: true, value: await promise }; } catch (error) { return { ok: false, error }; }
};
return { installation, play: await settle(entry("roblox_install_or_play", {})) };
)JS");
    ASSERT_TRUE(answer.value) << answer.error;
    const json& got = *answer.value;
    ASSERT_EQ(got["installation"]["kind"], "installed") << got;
    EXPECT_EQ(got["play"], json::parse(R"({"ok":true,"value":{"status":"player_started","installedNow":false}})"));

    for (int i = 0; i < 500 && !fs::exists(started); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(started);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, (wine.local_versions() / detection::version_a / "RobloxPlayerBeta.exe").string());
}

}  // namespace
}  // namespace qel::test
