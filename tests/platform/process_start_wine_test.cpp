// Starting a verified program under Debian's real `wine` while the file is swapped under it: a copy of the signed
// stand-in player is renamed onto the verified path as soon as the started process shows, before Wine has opened
// the file (which takes it a good part of a second even in a warm prefix). The ordinary start under real Wine is
// the installer and the player of the install-and-play test.

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/detection_helpers.hpp"
#include "common/signature_fixtures.hpp"
#include "common/temp_dir.hpp"
#include "common/wine_stand_in.hpp"
#include "platform/linux/linux_platform.hpp"
#include "platform/official_signature.hpp"

namespace qel::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The processes whose command line names `file`.
std::set<pid_t> processes_naming(const std::string& file) {
    std::set<pid_t> pids;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (test::read_text_or_empty(entry.path() / "cmdline").find(file) != std::string::npos)
            pids.insert(static_cast<pid_t>(std::stol(name)));
    }
    return pids;
}

TEST(ProcessStartWine, AProgramSwappedBeforeWineMapsItIsEndedAndTheStartFails) {
    if (const auto missing = test::wine_missing_reason(); !missing.empty()) GTEST_SKIP() << missing;
    const auto& fixtures = test::signature_fixtures();
    ASSERT_EQ(fixtures.error, "");
    test::use_fixture_trust(fixtures);
    const auto player = test::build_stand_in_player();
    ASSERT_EQ(player.error, "");
    // Whatever runs the program ends with the test, however it ends.
    const std::shared_ptr<void> ending(nullptr, [file = player.file.string()](void*) {
        for (const auto pid : processes_naming(file)) ::kill(pid, SIGKILL);
    });
    const fs::path copy = player.file.parent_path() / "copy.exe";
    fs::copy_file(player.file, copy);

    // The real loader with the shared prefix, as a user's own wrapper around it would start it.
    test::TempDir tools;
    fs::create_directories(tools / "bin");
    test::write_bytes(tools / "bin" / "wine", "#!/bin/sh\nexport WINEPREFIX=" + test::shell_quote(player.prefix.string()) +
                                                  " WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='\n"
                                                  "exec wine \"$@\"\n");
    fs::permissions(tools / "bin" / "wine", fs::perms::owner_all);
    LinuxPlatform platform(wine_installation_probe(testing::table_environment({}),
                                                   [](const fs::path& path) { return verify_official_signature(path); }),
                           testing::table_environment({{"PATH", (tools / "bin").string() + ":/usr/bin:/bin"}}), nullptr,
                           60s);

    auto start = std::async(std::launch::async, [&] { return platform.start_verified_executable(player.file); });
    bool seen = false;
    for (int i = 0; i < 5000 && !seen; ++i) {
        seen = !processes_naming(player.file.string()).empty();
        if (!seen) std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(seen) << "the start never ran wine";
    fs::rename(copy, player.file);  // same bytes, signed as well: only its identity differs

    ASSERT_EQ(start.wait_for(90s), std::future_status::ready);
    auto child = start.get();
    ASSERT_FALSE(child.has_value()) << "the swapped program was handed out as started";
    EXPECT_EQ(child.error(), new_app_error("OFFICIAL_PLAYER_START_FAILED"));
    EXPECT_TRUE(processes_naming(player.file.string()).empty()) << "the swapped program runs on";
}

}  // namespace
}  // namespace qel::platform
