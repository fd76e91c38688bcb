// Play from nothing, end to end with Debian's real `wine`: roblox_install_or_play through the dispatcher
// downloads a signed stand-in installer from the local TLS server, verifies it, runs it under Wine (it copies a
// signed stand-in player into a version folder of the prefix and exits 0), then finds, verifies and starts that
// player; the sampler then sees the player running.

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/commands/async_services.hpp"
#include "command_helpers.hpp"
#include "common/detection_helpers.hpp"
#include "common/signature_fixtures.hpp"
#include "common/stand_in_installer.hpp"
#include "common/temp_dir.hpp"
#include "common/tls_test_server.hpp"
#include "common/wine_stand_in.hpp"
#include "infrastructure/performance/one_shot_sample.hpp"
#include "platform/linux/linux_platform.hpp"
#include "platform/linux/wine/wine_prefix.hpp"
#include "platform/official_signature.hpp"
#include "support/random_name.hpp"

namespace qel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// The processes whose command line names something below `folder`.
std::set<std::uint32_t> processes_below(const std::string& folder) {
    std::set<std::uint32_t> pids;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (test::read_text_or_empty(entry.path() / "cmdline").find(folder) != std::string::npos)
            pids.insert(static_cast<std::uint32_t>(std::stoul(name)));
    }
    return pids;
}

// Sets a variable of this process for the test's life; the children the launcher starts inherit it.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(InstallOrPlayWine, DownloadsRunsTheInstallerAndStartsTheFreshPlayer) {
    if (const auto missing = test::wine_missing_reason(); !missing.empty()) GTEST_SKIP() << missing;
    const auto& fixtures = test::signature_fixtures();
    ASSERT_EQ(fixtures.error, "");
    test::use_fixture_trust(fixtures);
    const auto& prefix = test::shared_wine_prefix();
    ASSERT_EQ(prefix.error, "");
    ScopedVariable wine_prefix("WINEPREFIX", prefix.path.string());
    ScopedVariable wine_debug("WINEDEBUG", "-all");
    ScopedVariable wine_dlls("WINEDLLOVERRIDES", "mscoree,mshtml=");

    const auto player = test::build_stand_in_player();
    ASSERT_EQ(player.error, "");

    // A local application-data folder of this test alone, inside the shared prefix.
    const std::string folder = "qel-local-" + support::random_alphanumeric(10).value_or("fallback00");
    const fs::path local = prefix.path / "drive_c" / folder / "Local";
    fs::create_directories(local);
    const std::shared_ptr<void> removal(nullptr, [root = local.parent_path()](void*) {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    });
    // Whatever this test started from that folder ends with it, however the test ends (before the folder goes).
    const std::shared_ptr<void> ending(nullptr, [folder](void*) {
        for (const auto pid : processes_below(folder)) ::kill(static_cast<pid_t>(pid), SIGKILL);
        for (int i = 0; i < 200 && !processes_below(folder).empty(); ++i) std::this_thread::sleep_for(50ms);
    });
    test::TempDir work;
    const auto installer = test::build_stand_in_installer(work.path(), player.windows_path, "C:\\" + folder + "\\Local",
                                                          std::string(platform::testing::version_a));
    ASSERT_EQ(installer.error, "");
    const auto installer_bytes = test::read_binary(installer.file);
    test::TlsTestServer server([body = std::string(installer_bytes.begin(), installer_bytes.end())](
                                   const test::TlsRequest&) { return test::http_reply(200, body); });
    ASSERT_TRUE(server.ok()) << server.error();

    test::CommandFixture fixture;
    auto services = std::make_shared<app::AsyncServices>();
    services->runtime = std::make_shared<app::TaskRuntime>();
    services->optimization = {&infra::take_one_shot_sample,
                              [local] { return std::optional<std::string>(local.string()); }};
    services->installer.download.ca_file = test::test_tls().ca_file;
    services->installer.download.connect_to = {server.connect_to_all()};
    services->installer.waits = {120s, 100ms, 30s, 500ms};
    ASSERT_TRUE(fixture.shell().state().manage(services));
    {
        auto locked = fixture.state().lock();
        ASSERT_TRUE(locked);
        (*locked)->platform = std::make_shared<platform::LinuxPlatform>(
            platform::wine_installation_probe(
                platform::testing::table_environment({{"WINEPREFIX", prefix.path.string()},
                                                      {"LOCALAPPDATA", local.string()},
                                                      {"USER", "player"}}),
                [](const fs::path& path) { return platform::verify_official_signature(path); }),
            platform::process_environment(), nullptr);
    }

    (void)fixture.call("roblox_install_or_play");
    const auto deadline = std::chrono::steady_clock::now() + 200s;
    while (fixture.shell().replies().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    ASSERT_EQ(fixture.shell().replies().size(), 1u);
    const auto reply = fixture.shell().replies()[0];
    EXPECT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_EQ(reply.value, json::parse(R"({"status":"player_started","installedNow":true})"));

    const fs::path installed = local / "Roblox" / "Versions" / platform::testing::version_a / "RobloxPlayerBeta.exe";
    EXPECT_TRUE(fs::exists(installed));
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(test::entry_names(fixture.folder() / "installers").empty()) << "the ended installer's file is gone";

    // The sampler sees the freshly installed player run.
    bool seen = false;
    for (int attempt = 0; attempt < 120 && !seen; ++attempt) {
        const auto mine = processes_below(folder);
        const auto snapshot = infra::take_one_shot_sample();
        for (const auto& process : snapshot.processes) seen = seen || mine.contains(process.pid);
        if (!seen) std::this_thread::sleep_for(250ms);
    }
    EXPECT_TRUE(seen) << "the started player was not sampled as running";
}

}  // namespace
}  // namespace qel
