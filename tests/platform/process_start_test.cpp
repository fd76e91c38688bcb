// Starting verified executables through a fake `wine`: a script on PATH that writes down how it was started
// (arguments, folder, standard streams, inherited descriptors and environment, nice) and then hands the program
// over to the stand-in loader, which maps it, as Wine does, and exits or keeps running as the case needs.

#include "platform/linux/processes/process_start.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "common/detection_helpers.hpp"
#include "common/stand_in_wine_loader.hpp"
#include "common/temp_dir.hpp"
#include "platform/linux/linux_platform.hpp"

namespace qel::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeVerifier;
using testing::signed_content;
using testing::table_environment;
using testing::TempDir;
using testing::unsigned_content;
using testing::version_a;
using testing::WinePrefixFixture;
using testing::write_file;
using test::hand_over_to_loader;

struct FakeWine {
    fs::path bin;  // the folder to put on PATH
    fs::path log;  // what the last start wrote down
};

// `tail` runs after the record is written: by default the hand-over to the loader, which maps the program and
// exits with 0.
FakeWine make_fake_wine(const fs::path& root, const std::string& tail = hand_over_to_loader()) {
    FakeWine wine{root / "bin", root / "wine.log"};
    const std::string script = "#!/bin/sh\n"
                               "in=$(readlink /proc/$$/fd/0); out=$(readlink /proc/$$/fd/1); "
                               "err=$(readlink /proc/$$/fd/2)\n"
                               "targets=$(for f in /proc/$$/fd/*; do readlink \"$f\"; done | tr '\\n' '|')\n"
                               "{\n"
                               "  printf 'argc=%s\\n' \"$#\"\n"
                               "  for a in \"$@\"; do printf 'arg=%s\\n' \"$a\"; done\n"
                               "  printf 'cwd=%s\\n' \"$(pwd -P)\"\n"
                               "  printf 'stdin=%s\\nstdout=%s\\nstderr=%s\\n' \"$in\" \"$out\" \"$err\"\n"
                               "  printf 'targets=%s\\n' \"$targets\"\n"
                               "  printf 'mark=%s\\n' \"$QEL_TEST_MARK\"\n"
                               "  printf 'nice=%s\\n' \"$(cut -d' ' -f19 /proc/$$/stat)\"\n"
                               "  printf 'pid=%s\\nsession=%s\\n' \"$$\" \"$(cut -d' ' -f6 /proc/$$/stat)\"\n"
                               "} > '" + wine.log.string() + ".tmp'\n"
                               "mv '" + wine.log.string() + ".tmp' '" + wine.log.string() + "'\n" + tail + "\n";
    write_file(wine.bin / "wine", script);
    fs::permissions(wine.bin / "wine", fs::perms::owner_all);
    return wine;
}

// The recorded lines as key -> values, once the record exists (at most 10 s).
std::multimap<std::string, std::string> wait_for_record(const fs::path& log) {
    for (int i = 0; i < 1000 && !fs::exists(log); ++i) std::this_thread::sleep_for(10ms);
    std::multimap<std::string, std::string> record;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) record.emplace(line.substr(0, eq), line.substr(eq + 1));
    }
    return record;
}

std::string only(const std::multimap<std::string, std::string>& record, const std::string& key) {
    EXPECT_EQ(record.count(key), 1u) << key;
    const auto it = record.find(key);
    return it == record.end() ? std::string() : it->second;
}

ChildPoll wait_for_exit(ChildProcess& child) {
    for (int i = 0; i < 1000; ++i) {
        const ChildPoll poll = child.poll_exit();
        if (poll.state != ChildState::running) return poll;
        std::this_thread::sleep_for(10ms);
    }
    return child.poll_exit();
}

// The state letter of /proc/PID/stat, or nothing once the process is gone (collected).
std::optional<char> process_state(std::int32_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (!in.good() && text.empty()) return std::nullopt;
    if (close == std::string::npos || close + 2 >= text.size()) return std::nullopt;
    return text[close + 2];
}

class ProcessStart : public ::testing::Test {
protected:
    void SetUp() override {
        player_ = dir_.path() / "game folder" / "RobloxPlayerBeta.exe";
        write_file(player_, signed_content);
    }

    EnvironmentLookup path_of(const FakeWine& wine) {
        return table_environment({{"PATH", "/nonexistent:" + wine.bin.string()}});
    }

    Result<VerifiedFile> verified(const fs::path& file) { return verifier_.function()(file); }

    TempDir dir_;
    fs::path player_;
    FakeVerifier verifier_;
};

TEST_F(ProcessStart, TheLoaderGetsTheFileAloneInItsFolderWithNullStreamsAndTheLaunchersEnvironment) {
    const auto wine = make_fake_wine(dir_.path());
    ::setenv("QEL_TEST_MARK", "inherited", 1);
    // A descriptor someone forgot to mark close-on-exec must not reach the program.
    const fs::path marker = dir_.path() / "leaked-descriptor";
    write_file(marker, "x");
    const int leaked = ::open(marker.c_str(), O_RDONLY);
    ASSERT_GE(leaked, 0);

    auto file = verified(player_);
    ASSERT_TRUE(file.has_value());
    auto child = spawn_official_executable(*file, path_of(wine));
    ::close(leaked);
    ASSERT_TRUE(child.has_value()) << child.error().code;
    EXPECT_GT(child->pid(), 0);

    const auto record = wait_for_record(wine.log);
    EXPECT_EQ(only(record, "argc"), "1");
    EXPECT_EQ(only(record, "arg"), player_.string());
    EXPECT_EQ(only(record, "cwd"), fs::canonical(player_.parent_path()).string());
    EXPECT_EQ(only(record, "stdin"), "/dev/null");
    EXPECT_EQ(only(record, "stdout"), "/dev/null");
    EXPECT_EQ(only(record, "stderr"), "/dev/null");
    EXPECT_EQ(only(record, "targets").find(marker.string()), std::string::npos) << only(record, "targets");
    EXPECT_EQ(only(record, "mark"), "inherited");
    EXPECT_EQ(only(record, "pid"), std::to_string(child->pid()));
    EXPECT_EQ(only(record, "session"), only(record, "pid")) << "not in a session of its own";
    // The start answered once the program was mapped.
    const std::string maps = test::read_text_or_empty("/proc/" + std::to_string(child->pid()) + "/maps");
    EXPECT_NE(maps.find(fs::canonical(player_).string()), std::string::npos) << maps;
    EXPECT_EQ(wait_for_exit(*child), (ChildPoll{ChildState::exited, 0}));
}

TEST_F(ProcessStart, ExitStatusIsReadOnceAndKept) {
    struct Case {
        std::string tail;
        int code;
    };
    for (const Case& c : {Case{hand_over_to_loader("exit:7"), 7}, Case{hand_over_to_loader("signal:15"), 128 + 15}}) {
        TempDir root;
        const auto wine = make_fake_wine(root.path(), c.tail);
        auto file = verified(player_);
        ASSERT_TRUE(file.has_value());
        auto child = spawn_official_executable(*file, path_of(wine));
        ASSERT_TRUE(child.has_value());
        EXPECT_FALSE(child->exit_seen());
        EXPECT_EQ(wait_for_exit(*child), (ChildPoll{ChildState::exited, c.code})) << c.tail;
        EXPECT_TRUE(child->exit_seen());
        // The system has nothing more to tell; the kept status answers.
        EXPECT_EQ(child->poll_exit(), (ChildPoll{ChildState::exited, c.code})) << c.tail;
        ChildProcess moved = std::move(*child);
        EXPECT_EQ(moved.poll_exit(), (ChildPoll{ChildState::exited, c.code})) << c.tail;
    }
}

TEST_F(ProcessStart, AReleasedChildRunsOnAndIsCollectedWhenItEnds) {
    const auto wine = make_fake_wine(dir_.path(), hand_over_to_loader("exit:0", 800ms));
    std::int32_t pid = 0;
    {
        auto file = verified(player_);
        ASSERT_TRUE(file.has_value());
        auto child = spawn_official_executable(*file, path_of(wine));
        ASSERT_TRUE(child.has_value());
        pid = child->pid();
        EXPECT_EQ(child->poll_exit().state, ChildState::running);
    }
    // Releasing did not end it...
    EXPECT_FALSE(wait_for_record(wine.log).empty());
    const auto state = process_state(pid);
    ASSERT_TRUE(state.has_value());
    EXPECT_NE(*state, 'Z');
    // ...and once it ends it is collected: no zombie stays.
    for (int i = 0; i < 1000 && process_state(pid); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(process_state(pid), std::nullopt) << "still there in state " << process_state(pid).value_or('?');
}

TEST_F(ProcessStart, AFileChangedOrReplacedAfterTheCheckIsNotStarted) {
    const auto wine = make_fake_wine(dir_.path());
    {
        auto file = verified(player_);
        ASSERT_TRUE(file.has_value());
        std::ofstream(player_, std::ios::app) << "tampered";
        auto child = spawn_official_executable(*file, path_of(wine));
        ASSERT_FALSE(child.has_value());
        EXPECT_EQ(child.error(), new_app_error("OFFICIAL_PLAYER_START_FAILED"));
    }
    {
        write_file(player_, signed_content);
        auto file = verified(player_);
        ASSERT_TRUE(file.has_value());
        const fs::path other = player_.parent_path() / "other.exe";
        write_file(other, signed_content);
        fs::rename(other, player_);  // same bytes, another file
        auto child = spawn_official_executable(*file, path_of(wine));
        ASSERT_FALSE(child.has_value());
        EXPECT_EQ(child.error(), new_app_error("OFFICIAL_PLAYER_START_FAILED"));
    }
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(fs::exists(wine.log)) << "the loader ran";
}

// The path is swapped after the start has checked it, while `wine` has not opened it yet: the loader then maps
// another file, or the verified one after it was written to. The start must not hand that process out.
TEST_F(ProcessStart, AFileSwappedBeforeWineMapsItEndsTheProcessAndFailsTheStart) {
    struct Case {
        std::string name;
        std::function<void()> swap;
    };
    int swapped_folders = 0;
    const std::vector<Case> cases = {
        {"another file renamed onto the path",
         [&] {
             const fs::path other = player_.parent_path() / "other.exe";
             write_file(other, signed_content);
             fs::rename(other, player_);
         }},
        {"the verified file written to", [&] { std::ofstream(player_, std::ios::app) << "tampered"; }},
        // The verified file itself stays untouched here: only its identity tells the two apart.
        {"its folder swapped for another",
         [&] {
             const fs::path folder = player_.parent_path();
             fs::rename(folder, folder.parent_path() / ("old " + std::to_string(++swapped_folders)));
             write_file(player_, signed_content);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        write_file(player_, signed_content);
        const fs::path go = root.path() / "go";
        // Waits for the test's word after the start, then runs whatever the path holds, for long.
        const auto wine = make_fake_wine(root.path(), "while [ ! -e '" + go.string() + "' ]; do sleep 0.01; done\n" +
                                                          hand_over_to_loader("exit:0", 20s));
        auto file = verified(player_);
        ASSERT_TRUE(file.has_value());
        auto start = std::async(std::launch::async, [&] { return spawn_official_executable(*file, path_of(wine)); });
        const auto record = wait_for_record(wine.log);
        ASSERT_FALSE(record.empty()) << "the loader was never started";
        c.swap();
        write_file(go, "");
        ASSERT_EQ(start.wait_for(10s), std::future_status::ready) << "the start did not answer";
        auto child = start.get();
        ASSERT_FALSE(child.has_value()) << "the swapped program was handed out as started";
        EXPECT_EQ(child.error(), new_app_error("OFFICIAL_PLAYER_START_FAILED"));
        // Ended and collected before the start answered.
        EXPECT_EQ(process_state(std::stoi(only(record, "pid"))), std::nullopt);
    }
}

// A process that never maps a program (the script never hands over) is ended once the wait is over; one that
// ends before it maps anything cannot have run the verified file either.
TEST_F(ProcessStart, AProcessThatMapsNoProgramIsNotAStart) {
    struct Case {
        std::string name;
        std::string tail;
    };
    for (const Case& c : {Case{"never maps", "exec sleep 30"}, Case{"ends first", "exit 0"}}) {
        SCOPED_TRACE(c.name);
        TempDir root;
        const auto wine = make_fake_wine(root.path(), c.tail);
        auto file = verified(player_);
        ASSERT_TRUE(file.has_value());
        const auto began = std::chrono::steady_clock::now();
        auto child = spawn_official_executable(*file, path_of(wine), 500ms);
        const auto took = std::chrono::steady_clock::now() - began;
        ASSERT_FALSE(child.has_value());
        EXPECT_EQ(child.error(), new_app_error("OFFICIAL_PLAYER_START_FAILED"));
        EXPECT_LT(took, 5s) << "the wait was not bounded";
        const auto record = wait_for_record(wine.log);
        ASSERT_FALSE(record.empty());
        EXPECT_EQ(process_state(std::stoi(only(record, "pid"))), std::nullopt) << "left running";
    }
}

TEST_F(ProcessStart, WithoutALoaderOnPathOrAFolderNothingStarts) {
    auto file = verified(player_);
    ASSERT_TRUE(file.has_value());
    // Relative entries are never searched, even when they would hold a loader.
    const auto wine = make_fake_wine(dir_.path());
    const fs::path previous = fs::current_path();
    ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
    for (const std::string& path :
         std::vector<std::string>{"", "/nonexistent", "bin", ":bin:", (dir_.path() / "game folder").string()}) {
        auto child = spawn_official_executable(*file, table_environment({{"PATH", path}}));
        ASSERT_FALSE(child.has_value()) << path;
        EXPECT_EQ(child.error(), new_app_error("OFFICIAL_PLAYER_START_FAILED")) << path;
    }
    fs::current_path(previous);
    EXPECT_FALSE(fs::exists(wine.log));

    // A path without a folder of its own.
    const int fd = ::open(player_.c_str(), O_RDONLY | O_CLOEXEC);
    VerifiedFile bare("RobloxPlayerBeta.exe", fd, file->identity());
    auto child = spawn_official_executable(bare, path_of(wine));
    ASSERT_FALSE(child.has_value());
    EXPECT_EQ(child.error(), new_app_error("OFFICIAL_EXECUTABLE_UNAVAILABLE"));
}

// A loader that cannot be executed: the exec failure comes back as the start failure, also when the launcher
// itself runs without standard streams (its new descriptors then take the numbers 0 to 2).
TEST_F(ProcessStart, AFailedExecIsReportedEvenWithoutStandardStreams) {
    const auto wine = make_fake_wine(dir_.path());
    write_file(wine.bin / "wine", "#!/nonexistent/interpreter\n");
    fs::permissions(wine.bin / "wine", fs::perms::owner_all);
    auto file = verified(player_);
    ASSERT_TRUE(file.has_value());
    auto child = spawn_official_executable(*file, path_of(wine));
    ASSERT_FALSE(child.has_value());
    EXPECT_EQ(child.error(), new_app_error("OFFICIAL_PLAYER_START_FAILED"));

    const pid_t tester = ::fork();
    ASSERT_GE(tester, 0);
    if (tester == 0) {
        ::close(0);
        ::close(1);
        ::close(2);
        auto started = spawn_official_executable(*file, path_of(wine));
        ::_exit(!started && started.error().code == "OFFICIAL_PLAYER_START_FAILED" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(tester, &status, 0), tester);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "an exec failure was taken for a start";
}

TEST_F(ProcessStart, TheChildStartsAtTheNormalNiceWhileTheCallerRunsLowered) {
    if (::geteuid() != 0) GTEST_SKIP() << "raising the nice again needs root";
    const auto wine = make_fake_wine(dir_.path());
    auto file = verified(player_);
    ASSERT_TRUE(file.has_value());
    const auto tid = static_cast<id_t>(::gettid());
    ASSERT_EQ(::setpriority(PRIO_PROCESS, tid, 7), 0);
    auto child = spawn_official_executable(*file, path_of(wine));
    ::setpriority(PRIO_PROCESS, tid, 0);
    ASSERT_TRUE(child.has_value());
    EXPECT_EQ(only(wait_for_record(wine.log), "nice"), "0");
}

// The platform object's two start operations over a Wine prefix, with the fake check and loader.
class PlatformStart : public ::testing::Test {
protected:
    LinuxPlatform platform() {
        auto environment = wine_.environment();
        return LinuxPlatform(wine_installation_probe(environment, verifier_.function()),
                             table_environment({{"PATH", wine_bin_.bin.string()}}), nullptr);
    }

    WinePrefixFixture wine_;
    TempDir scratch_;
    FakeWine wine_bin_ = make_fake_wine(scratch_.path());
    FakeVerifier verifier_;
};

TEST_F(PlatformStart, InstalledPlayerStartsInItsVersionFolderWithNoArguments) {
    wine_.install_local(version_a, signed_content);
    auto started = platform().start_installed_player();
    ASSERT_TRUE(started.has_value()) << started.error().code;
    EXPECT_TRUE(*started);
    const auto record = wait_for_record(wine_bin_.log);
    const fs::path player = wine_.local_versions() / version_a / "RobloxPlayerBeta.exe";
    EXPECT_EQ(only(record, "argc"), "1");
    EXPECT_EQ(only(record, "arg"), player.string());
    EXPECT_EQ(only(record, "cwd"), fs::canonical(player.parent_path()).string());
    // The player's descriptor was held across the start and released after it.
    ASSERT_EQ(verifier_.handed_out_fds().size(), 1u);
    EXPECT_EQ(::fcntl(verifier_.handed_out_fds()[0], F_GETFD), -1);
}

TEST_F(PlatformStart, APlayerThatCannotBeStartedIsAnError) {
    wine_.install_local(version_a, signed_content);
    LinuxPlatform without_wine(wine_installation_probe(wine_.environment(), verifier_.function()),
                               table_environment({{"PATH", "/nonexistent"}}), nullptr);
    auto started = without_wine.start_installed_player();
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error(), new_app_error("OFFICIAL_PLAYER_START_FAILED"));
    ASSERT_EQ(verifier_.handed_out_fds().size(), 1u);
    EXPECT_EQ(::fcntl(verifier_.handed_out_fds()[0], F_GETFD), -1) << "the player stayed locked";
}

TEST_F(PlatformStart, NoPlayerOrOnlyUnsignedOnesIsFalseWithoutAnError) {
    auto none = platform().start_installed_player();
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(*none);
    wine_.install_local(version_a, unsigned_content);
    auto unsigned_only = platform().start_installed_player();
    ASSERT_TRUE(unsigned_only.has_value());
    EXPECT_FALSE(*unsigned_only);
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(fs::exists(wine_bin_.log));
}

TEST_F(PlatformStart, VerifiedExecutableIsCheckedThenStartedAndHandedOver) {
    const fs::path installer = scratch_.path() / "installers" / "RobloxPlayerInstaller-abcdef.exe";
    write_file(installer, unsigned_content);
    auto refused = platform().start_verified_executable(installer);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), new_app_error("OFFICIAL_SIGNATURE_INVALID"));
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(fs::exists(wine_bin_.log));

    write_file(installer, signed_content);
    auto child = platform().start_verified_executable(installer);
    ASSERT_TRUE(child.has_value()) << child.error().code;
    EXPECT_EQ(only(wait_for_record(wine_bin_.log), "arg"), installer.string());
    EXPECT_EQ(wait_for_exit(*child), (ChildPoll{ChildState::exited, 0}));
}

TEST(WineLoaderSearch, FirstAbsoluteFolderWithAnExecutableWine) {
    TempDir dir;
    write_file(dir.path() / "a" / "wine", "not executable");
    fs::permissions(dir.path() / "a" / "wine", fs::perms::owner_read);
    fs::create_directories(dir.path() / "b" / "wine");  // a folder of that name
    write_file(dir.path() / "c" / "wine", "#!/bin/sh\n");
    fs::permissions(dir.path() / "c" / "wine", fs::perms::owner_all);
    write_file(dir.path() / "d" / "wine", "#!/bin/sh\n");
    fs::permissions(dir.path() / "d" / "wine", fs::perms::owner_all);
    const std::string root = dir.path().string();
    const std::string path = root + "/a:" + root + "/b:" + root + "/c:" + root + "/d";
    // Root may run a file without execute bits, so the first case needs an ordinary user.
    if (::geteuid() != 0) {
        EXPECT_EQ(find_wine_loader(table_environment({{"PATH", path}})), dir.path() / "c" / "wine");
    }
    EXPECT_EQ(find_wine_loader(table_environment({{"PATH", root + "/b:" + root + "/d"}})), dir.path() / "d" / "wine");
    EXPECT_EQ(find_wine_loader(table_environment({{"PATH", ""}})), std::nullopt);
}

}  // namespace
}  // namespace qel::platform
