// The sampler over the real /proc: helper processes started here under the player's image name.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/temp_dir.hpp"
#include "infrastructure/sampler_helpers.hpp"
#include "infrastructure/performance/performance_sampler.hpp"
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

}  // namespace
}  // namespace qel::infra
