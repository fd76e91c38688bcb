// The sampler over the real /proc: helper processes started here under the player's image name.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <iterator>
#include <sstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/temp_dir.hpp"
#include "infrastructure/performance/performance_sampler.hpp"
#include "infrastructure/sampler_helpers.hpp"
#include "platform/linux/proc/proc_process_source.hpp"
#include "platform/official_signature.hpp"
#include "platform/process_creation_time.hpp"
#include "support/time_text.hpp"

namespace qel::infra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A child running a copy of a system program under the player's image name; killed and reaped when dropped.
class Helper {
public:
    Helper(const fs::path& image, std::vector<std::string> args) {
        before_ms_ = *support::unix_millis_now();
        pid_ = ::fork();
        if (pid_ == 0) {
            std::vector<char*> argv;
            std::string zero = image.string();
            argv.push_back(zero.data());
            for (auto& arg : args) argv.push_back(arg.data());
            argv.push_back(nullptr);
            ::execv(image.c_str(), argv.data());
            ::_exit(127);
        }
        after_ms_ = *support::unix_millis_now();
    }
    ~Helper() { stop(); }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }
    std::uint64_t before_ms() const { return before_ms_; }
    std::uint64_t after_ms() const { return after_ms_; }

private:
    pid_t pid_ = -1;
    std::uint64_t before_ms_ = 0;
    std::uint64_t after_ms_ = 0;
};

class ProcSampling : public ::testing::Test {
protected:
    fs::path player_copy_of(const char* program) {
        const fs::path image = dir_ / "RobloxPlayerBeta.exe";
        fs::copy_file(program, image, fs::copy_options::overwrite_existing);
        return image;
    }
    PerformanceSampler sampler_for(std::set<std::uint32_t> pids, platform::SignatureVerifier verify) {
        return test::filtered_sampler([pids](std::uint32_t pid) { return pids.contains(pid); }, std::move(verify));
    }
    // Waits until the child runs the copied image (after exec), at most 5 s.
    static void wait_for_exec(const Helper& helper, const fs::path& image) {
        const fs::path exe = "/proc/" + std::to_string(helper.pid()) + "/exe";
        for (int i = 0; i < 500; ++i) {
            std::error_code ec;
            if (fs::read_symlink(exe, ec) == image) return;
            std::this_thread::sleep_for(10ms);
        }
        FAIL() << "the helper did not start";
    }

    test::TempDir dir_;
};

TEST_F(ProcSampling, HelperIsFoundWithItsStartTimeAndRefusedByTheRealCheck) {
    const auto image = player_copy_of("/bin/sleep");
    Helper helper(image, {"60"});
    wait_for_exec(helper, image);

    auto refusing =
        sampler_for({helper.pid()}, [](const fs::path& p) { return platform::verify_official_signature(p); });
    const auto refused = sample_performance(refusing);
    close_performance_sampler(refusing);
    EXPECT_EQ(refused.robloxState, roblox_state::unavailable);
    EXPECT_EQ(refused.issues.front(), issue::some_processes_unverified_or_unavailable);
    EXPECT_EQ(refused.issues.back(), enumeration_reason::official_process_unavailable);

    auto accepting = sampler_for({helper.pid()}, test::accept_any_file);
    const auto running = sample_performance(accepting);
    close_performance_sampler(accepting);
    ASSERT_EQ(running.robloxState, roblox_state::running);
    ASSERT_EQ(running.processes.size(), 1u);
    const auto& process = running.processes[0];
    EXPECT_EQ(process.pid, helper.pid());
    // The boot time is kept in whole seconds: the start lies within a second or so of the fork.
    EXPECT_GE(process.startedAtUnixMs + 2000, helper.before_ms());
    EXPECT_LE(process.startedAtUnixMs, helper.after_ms() + 2000);
    // Every caller of the shared helper sees the same value.
    EXPECT_EQ(platform::process_started_at_unix_ms(helper.pid()), process.startedAtUnixMs);
    EXPECT_LT(process.uptimeSeconds, 10u);
    EXPECT_GT(*running.memoryWorkingSetBytes.value, 0.0);
    EXPECT_EQ(running.memoryPrivateBytes.status, MetricStatus::ready);
    EXPECT_GT(running.logicalProcessorCount, 0u);
    EXPECT_GT(running.physicalMemoryTotalBytes.value_or(0), 0u);
    ASSERT_TRUE(running.launcherStartedAtUnixMs.has_value());
    EXPECT_EQ(running.launcherStartedAtUnixMs,
              platform::process_started_at_unix_ms(static_cast<std::uint32_t>(::getpid())));
    EXPECT_TRUE(running.issues.empty());
}

TEST_F(ProcSampling, ReplacedImageIsNoLongerTheVerifiedFile) {
    const auto image = player_copy_of("/bin/sleep");
    Helper helper(image, {"60"});
    wait_for_exec(helper, image);
    // A new file under the same name: the process still runs the old one, shown as deleted.
    fs::remove(image);
    fs::copy_file("/bin/sleep", image);
    auto sampler = sampler_for({helper.pid()}, test::accept_any_file);
    const auto snapshot = sample_performance(sampler);
    close_performance_sampler(sampler);
    EXPECT_EQ(snapshot.robloxState, roblox_state::unavailable);
    EXPECT_EQ(snapshot.issues.back(), enumeration_reason::official_process_unavailable);
}

// The processor time the kernel has given a process so far (utime + stime), in seconds.
double cpu_seconds_of(std::uint32_t pid) {
    const auto text = test::read_bytes("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::vector<std::string> after_name{std::istream_iterator<std::string>(fields), {}};
    // Fields 14 and 15 of the line; the first after the name is field 3.
    const double ticks = std::stod(after_name.at(11)) + std::stod(after_name.at(12));
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

TEST_F(ProcSampling, BusyLoopShowsItsShareOnTheSecondSample) {
    const auto image = player_copy_of("/bin/sh");
    Helper helper(image, {"-c", "while :; do :; done"});
    wait_for_exec(helper, image);
    auto sampler = sampler_for({helper.pid()}, test::accept_any_file);
    const auto outer_start = std::chrono::steady_clock::now();
    const double cpu_start = cpu_seconds_of(helper.pid());
    const auto first = sample_performance(sampler);
    EXPECT_EQ(first.cpuPercent.reason, std::optional<std::string>(metric_reason::process_session_changed));
    std::this_thread::sleep_for(1s);
    const auto second = sample_performance(sampler);
    const double cpu_end = cpu_seconds_of(helper.pid());
    const double outer_wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - outer_start).count();
    close_performance_sampler(sampler);
    ASSERT_EQ(second.cpuPercent.status, MetricStatus::ready) << second.cpuPercent.reason.value_or("");
    const double processors = second.logicalProcessorCount;
    const double full_processor = 100.0 / processors;
    // The loop never gets more than one processor.
    EXPECT_LE(*second.cpuPercent.value, full_processor * 1.15);
    // What the kernel gave the loop over a window just around the sampler's own: a loaded machine may give it
    // less than a whole processor, and the figure must follow, give or take two clock ticks of rounding.
    const double outer_share = (cpu_end - cpu_start) / outer_wall * full_processor;
    const double tick_share = 2.0 / static_cast<double>(::sysconf(_SC_CLK_TCK)) * full_processor;
    EXPECT_GE(*second.cpuPercent.value, outer_share * 0.75 - tick_share) << "the kernel's share: " << outer_share;
    EXPECT_LE(*second.cpuPercent.value, outer_share * 1.33 + tick_share) << "the kernel's share: " << outer_share;
    // No DRM device here: the GPU cannot be read; with one, the loop holds no DRM file.
    EXPECT_NE(second.gpuPercent.status, MetricStatus::ready);
}

TEST_F(ProcSampling, ZombiesAndKernelThreadsAreNotListed) {
    const auto image = player_copy_of("/bin/true");
    Helper helper(image, {});
    // Not reaped: it stays a zombie until the helper is dropped.
    const fs::path stat = "/proc/" + std::to_string(helper.pid()) + "/stat";
    bool zombie = false;
    for (int i = 0; i < 500 && !zombie; ++i) {
        const auto text = test::read_bytes(stat);
        zombie = text.substr(text.rfind(')') + 2, 1) == "Z";
        if (!zombie) std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(zombie);
    const auto list = platform::system_process_source()->list_processes();
    EXPECT_EQ(list.outcome, platform::ProcessList::Outcome::complete);
    for (const auto& entry : list.entries) EXPECT_NE(entry.pid, helper.pid());
    // This process itself is listed with its image's file name.
    bool self_listed = false;
    for (const auto& entry : list.entries) {
        if (entry.pid == static_cast<std::uint32_t>(::getpid())) {
            self_listed = true;
            EXPECT_EQ(entry.image_name, fs::read_symlink("/proc/self/exe").filename().string());
        }
    }
    EXPECT_TRUE(self_listed);
    // Nor is a kernel thread, where the machine lists them (kthreadd is pid 2): it has no image at all.
    std::error_code no_image;
    (void)fs::read_symlink("/proc/2/exe", no_image);
    if (fs::exists("/proc/2") && no_image == std::errc::no_such_file_or_directory) {
        for (const auto& entry : list.entries) EXPECT_NE(entry.pid, 2u) << "kernel thread listed";
    }
    auto sampler = sampler_for({helper.pid()}, test::accept_any_file);
    const auto snapshot = sample_performance(sampler);
    close_performance_sampler(sampler);
    EXPECT_EQ(snapshot.robloxState, roblox_state::not_running);
    EXPECT_TRUE(snapshot.issues.empty());
}

// The list remembered between calls: what it gives must be what a full walk of /proc would give now, for the
// processes each rule is about.
// Each rule is tried both ways a list finds what changed between its walks: following the pids handed out
// (however many), and walking /proc lightly (never following).
class RememberedList : public ProcSampling, public ::testing::WithParamInterface<double> {
protected:
    using Cadence = platform::linux_proc::ListCadence;
    static Cadence cadence(unsigned walk_every, unsigned young_lists) {
        return Cadence{walk_every, young_lists, GetParam()};
    }
    static bool watch_nothing(const platform::ProcessListEntry&) { return false; }

    fs::path copy_of(const char* program, const char* name) {
        const fs::path image = dir_ / name;
        fs::copy_file(program, image, fs::copy_options::overwrite_existing);
        return image;
    }
    // The entry of `pid` in a list; nothing when it is not listed.
    static std::optional<platform::ProcessListEntry> entry_of(const platform::ProcessList& list, std::uint32_t pid) {
        for (const auto& entry : list.entries)
            if (entry.pid == pid) return entry;
        return std::nullopt;
    }
    // Waits at most 5 s for a condition on the real /proc.
    static bool eventually(const std::function<bool()>& condition) {
        for (int i = 0; i < 500; ++i) {
            if (condition()) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    static std::string command_line_of(std::uint32_t pid) {
        return test::read_bytes("/proc/" + std::to_string(pid) + "/cmdline");
    }
};

TEST_P(RememberedList, ANewProcessIsFoundAfterTheFirstWalkAndAThreadIsNot) {
    auto source = platform::linux_proc::proc_process_source(&watch_nothing, cadence(1000, 0));
    ASSERT_EQ(source->list_processes().outcome, platform::ProcessList::Outcome::complete);
    const auto image = copy_of("/bin/sleep", "qel-list-new");
    Helper helper(image, {"60"});
    wait_for_exec(helper, image);
    std::atomic<pid_t> thread_id{0};
    std::atomic<bool> done{false};
    std::thread thread([&] {
        thread_id = ::gettid();
        while (!done) std::this_thread::sleep_for(5ms);
    });
    while (thread_id == 0) std::this_thread::sleep_for(1ms);
    const auto list = source->list_processes();
    done = true;
    thread.join();
    const auto found = entry_of(list, helper.pid());
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->image_name, "qel-list-new");
    EXPECT_FALSE(entry_of(list, static_cast<std::uint32_t>(thread_id.load()))) << "a thread is no process";
    EXPECT_TRUE(entry_of(list, static_cast<std::uint32_t>(::getpid())));
}

TEST_P(RememberedList, AYoungProcessIsReadAgainUntilItHasExeced) {
    const auto player = copy_of("/bin/sleep", "RobloxPlayerBeta.exe");
    const auto starter = copy_of("/bin/sh", "qel-starter");
    auto source = platform::linux_proc::proc_process_source(&watch_nothing, cadence(1000, 10));
    (void)source->list_processes();
    Helper helper(starter, {"-c", "sleep 0.6; exec '" + player.string() + "' 60"});
    wait_for_exec(helper, starter);
    EXPECT_EQ(entry_of(source->list_processes(), helper.pid())->image_name, "qel-starter");
    wait_for_exec(helper, player);
    EXPECT_EQ(entry_of(source->list_processes(), helper.pid())->image_name, "RobloxPlayerBeta.exe");
}

TEST_P(RememberedList, AnOldProcessThatExecsIsSeenByTheNextWalk) {
    const auto player = copy_of("/bin/sleep", "RobloxPlayerBeta.exe");
    const auto starter = copy_of("/bin/sh", "qel-old-starter");
    Helper helper(starter, {"-c", "sleep 0.6; exec '" + player.string() + "' 60"});
    wait_for_exec(helper, starter);
    auto source = platform::linux_proc::proc_process_source(&watch_nothing, cadence(3, 0));
    EXPECT_EQ(entry_of(source->list_processes(), helper.pid())->image_name, "qel-old-starter");
    wait_for_exec(helper, player);
    (void)source->list_processes();
    (void)source->list_processes();
    EXPECT_EQ(entry_of(source->list_processes(), helper.pid())->image_name, "RobloxPlayerBeta.exe")
        << "every third list walks";
}

TEST_P(RememberedList, AWatchedProcessThatEndsAsAZombieLeavesTheNextList) {
    const auto image = copy_of("/bin/sh", "RobloxPlayerBeta.exe");
    auto source = platform::linux_proc::proc_process_source(&may_be_player, cadence(1000, 0));
    (void)source->list_processes();
    Helper helper(image, {"-c", "sleep 0.5; exit 0"});  // not reaped: a zombie until the helper is dropped
    wait_for_exec(helper, image);
    EXPECT_TRUE(entry_of(source->list_processes(), helper.pid()));
    ASSERT_TRUE(eventually([&] {
        const auto text = test::read_bytes("/proc/" + std::to_string(helper.pid()) + "/stat");
        return text.substr(text.rfind(')') + 2, 1) == "Z";
    }));
    EXPECT_FALSE(entry_of(source->list_processes(), helper.pid()));
}

TEST_P(RememberedList, AWineLoaderProcessIsReadAgainWhenItRewritesItsCommandLine) {
    if (!fs::exists("/bin/bash")) GTEST_SKIP() << "bash is not installed";
    // `exec -a` keeps the image (the loader) and changes argv[0], as the loader does with the program's path.
    const auto loader = copy_of("/bin/bash", "wine64");
    auto source = platform::linux_proc::proc_process_source(&watch_nothing, cadence(1000, 0));
    (void)source->list_processes();
    Helper helper(loader, {"-c", "sleep 0.6; exec -a 'C:\\game\\RobloxPlayerBeta.exe' '" + loader.string() +
                                     "' -c 'sleep 60; true'"});
    wait_for_exec(helper, loader);
    EXPECT_EQ(entry_of(source->list_processes(), helper.pid())->image_name, "wine64");
    ASSERT_TRUE(eventually([&] { return command_line_of(helper.pid()).starts_with("C:\\game\\"); }));
    EXPECT_EQ(entry_of(source->list_processes(), helper.pid())->image_name, "RobloxPlayerBeta.exe");
}

TEST_P(RememberedList, AReusedPidIsReadAsTheNewProcess) {
    // Handing out a chosen pid needs the right to set the namespace's last pid (root here); skipped elsewhere.
    if (::access("/proc/sys/kernel/ns_last_pid", W_OK) != 0) GTEST_SKIP() << "cannot choose the next pid";
    const auto player = copy_of("/bin/sleep", "RobloxPlayerBeta.exe");
    const auto other = copy_of("/bin/sleep", "qel-other-program");
    auto source = platform::linux_proc::proc_process_source(&watch_nothing, cadence(1000, 0));
    (void)source->list_processes();
    for (int attempt = 0; attempt < 20; ++attempt) {
        auto first = std::make_unique<Helper>(player, std::vector<std::string>{"60"});
        wait_for_exec(*first, player);
        const auto pid = first->pid();
        EXPECT_EQ(entry_of(source->list_processes(), pid)->image_name, "RobloxPlayerBeta.exe");
        first.reset();  // killed and reaped: the pid is free again
        { std::ofstream(std::string("/proc/sys/kernel/ns_last_pid")) << pid - 1; }
        Helper second(other, {"60"});
        if (second.pid() != pid) continue;  // another process took the pid first
        wait_for_exec(second, other);
        const auto entry = entry_of(source->list_processes(), pid);
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(entry->image_name, "qel-other-program");
        return;
    }
    GTEST_SKIP() << "the pid was always taken by another process";
}

INSTANTIATE_TEST_SUITE_P(FindingWhatChanged, RememberedList, ::testing::Values(1e9, -1.0),
                         [](const auto& info) { return std::string(info.param > 0 ? "Following" : "WalkingLightly"); });

}  // namespace
}  // namespace qel::infra
