// The sampler over made-up process tables, signature checks, GPU values and clocks.

#include "infrastructure/performance/performance_sampler.hpp"

#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qel::infra {
namespace {

using namespace std::chrono_literals;
using platform::GpuCollectionFailure;
using platform::GpuEngineValue;
using platform::GpuSetupFailure;

// FILETIME counts steps of 100 ns from 1601, so Unix times are shifted by this many steps before
// the two can be compared.
constexpr std::uint64_t epoch = platform::filetime_unix_epoch;
// 2024-01-01T00:00:00Z in Unix milliseconds, and the same instant as FILETIME.
constexpr std::uint64_t jan_2024_ms = 1'704'067'200'000;
// One millisecond is 10'000 FILETIME steps, and the same factor turns millisecond offsets into
// steps in the tests below.
constexpr std::uint64_t jan_2024_ft = epoch + jan_2024_ms * 10'000;

// One row of the made-up process table.
struct FakeProcess {
    // The defaults describe a player that passes every check. A test changes only the field whose
    // effect it wants to see.
    std::uint32_t pid = 0;
    // Empty stands for a process whose image name could not be read. The short name then decides
    // whether it may be a player.
    std::optional<std::string> image_name = "RobloxPlayerBeta.exe";
    // Linux keeps at most 15 characters of a process's short name, so the player's name is cut off
    // here after "Bet".
    std::string short_name = "RobloxPlayerBet";
    // When false, the row is still listed but open_process gives null for it, like a process that
    // ends or is out of reach between the two calls.
    bool opens = true;
    // The creation time and the processor time used so far, both in 100 ns steps. The creation
    // time together with the pid tells one instance from another.
    std::optional<platform::ProcessTimes> times = platform::ProcessTimes{jan_2024_ft, 0};
    std::optional<platform::ProcessImage> image;  // defaults to /game/<pid>/RobloxPlayerBeta.exe, inode = pid
    // The working set, then the private bytes. Against the 8000 bytes of physical memory in World,
    // one default player takes 12.5 percent.
    std::optional<platform::ProcessMemory> memory = platform::ProcessMemory{1000, 400};
};

// Everything the fakes answer from. They hold a reference to it and read it at each call, so a
// test can change the machine between two samples of one sampler. It has to outlive that sampler.
struct World {
    std::vector<FakeProcess> processes;
    // Unavailable hides all rows, while incomplete still hands them out but marks the list as
    // broken off.
    platform::ProcessList::Outcome outcome = platform::ProcessList::Outcome::complete;
    std::optional<std::uint64_t> own_creation = jan_2024_ft;
    std::uint32_t processors = 4;
    std::optional<std::uint64_t> physical = 8000;
    bool throw_on_list = false;

    std::map<std::string, std::uint64_t> signed_inodes;  // path → inode of a file the verifier accepts
    // Counts calls of the verifier, refused ones included, which is how the tests see whether a
    // cached answer was used.
    int checks = 0;

    // When set, opening the GPU query fails with this value, and no collection can take place.
    std::optional<GpuSetupFailure> gpu_setup;
    // The n-th collection takes the n-th entry. Once the entries are used up, a collection
    // succeeds with no engines at all.
    std::vector<std::expected<std::vector<GpuEngineValue>, GpuCollectionFailure>> gpu_results;  // per collection
    int collections = 0;

    // It starts away from zero and moves only through pass(), so periods such as the 30 s retry
    // are exact and need no sleeping.
    std::chrono::nanoseconds monotonic = 1000s;
    std::optional<support::UnixInstant> wall = support::UnixInstant{1'704'067'260, 0};  // a minute after

    // Adds a row and makes the verifier accept its default image, with the pid as inode on both
    // sides. The returned reference points into the vector: use it at once, as the next add_player
    // may move the rows.
    FakeProcess& add_player(std::uint32_t pid) {
        FakeProcess row;
        row.pid = pid;
        processes.push_back(row);
        signed_inodes["/game/" + std::to_string(pid) + "/RobloxPlayerBeta.exe"] = pid;
        return processes.back();
    }
};

// An opened process is a copy of its row taken at opening time. Later changes to World show only
// after the process is opened again in another sample.
class FakeOpened final : public platform::OpenedProcess {
public:
    explicit FakeOpened(const FakeProcess& row) : row_(row) {}
    std::optional<platform::ProcessTimes> times() override { return row_.times; }
    // A row without an image of its own gets one whose numbers, 7 and the pid, match the identity
    // the fake verifier returns. An image set by the test is given as it is, even an empty one.
    std::optional<platform::ProcessImage> image() override {
        if (row_.image) return row_.image;
        return platform::ProcessImage{"/game/" + std::to_string(row_.pid) + "/RobloxPlayerBeta.exe", 7, row_.pid};
    }
    std::optional<platform::ProcessMemory> memory() override { return row_.memory; }

private:
    FakeProcess row_;
};

// The process table as the sampler sees it: the list gives names only, and everything else about a
// process comes from opening it.
class FakeSource final : public platform::ProcessSource {
public:
    explicit FakeSource(World& world) : world_(world) {}
    platform::ProcessList list_processes() override {
        // An exception is a different failure from the unavailable outcome, which is an ordinary
        // return value.
        if (world_.throw_on_list) throw std::runtime_error("list");
        platform::ProcessList list;
        list.outcome = world_.outcome;
        // Returns before the rows are copied, so the list is empty. An incomplete list goes on and
        // carries its rows.
        if (list.outcome == platform::ProcessList::Outcome::unavailable) return list;
        for (const auto& row : world_.processes) list.entries.push_back({row.pid, row.image_name, row.short_name});
        return list;
    }
    // Null covers both a pid that is not in the table and a row that refuses to open. The caller
    // cannot tell them apart.
    std::unique_ptr<platform::OpenedProcess> open_process(std::uint32_t pid) override {
        for (const auto& row : world_.processes) {
            if (row.pid == pid && row.opens) return std::make_unique<FakeOpened>(row);
        }
        return nullptr;
    }
    std::optional<std::uint64_t> own_creation_filetime() override { return world_.own_creation; }
    std::uint32_t logical_processor_count() override { return world_.processors; }
    std::optional<std::uint64_t> physical_memory_total() override { return world_.physical; }

private:
    World& world_;
};

class FakeGpu final : public platform::GpuEngineQuery {
public:
    explicit FakeGpu(World& world) : world_(world) {}
    // The pids asked for are ignored on purpose: results may name engines of other processes, and
    // picking the players' own is left to the sampler's code.
    std::expected<std::vector<GpuEngineValue>, GpuCollectionFailure> collect(std::span<const std::uint32_t>) override {
        // The count goes up before the outcome is known, so a failed collection uses up its entry
        // in gpu_results too.
        const auto index = static_cast<std::size_t>(world_.collections++);
        if (index < world_.gpu_results.size()) return world_.gpu_results[index];
        return std::vector<GpuEngineValue>{};
    }

private:
    World& world_;
};

// Builds ports over one World, which the lambdas capture by reference. Each call gives fresh
// ports, but samplers made from the same World would share its counters.
SamplerPorts fake_ports(World& world) {
    SamplerPorts ports;
    ports.processes = std::make_shared<FakeSource>(world);
    ports.verify = [&world](const std::filesystem::path& path) -> Result<platform::VerifiedFile> {
        // Counted before the lookup, so a refusal counts as a check as well.
        ++world.checks;
        const auto found = world.signed_inodes.find(path.native());
        if (found == world.signed_inodes.end()) return fail("OFFICIAL_SIGNATURE_INVALID");
        // The identity carries the inode recorded for the path, not the one the process runs. A
        // test makes the two differ to play a file swapped under a running process.
        return platform::VerifiedFile(path, -1, platform::FileIdentity{7, found->second, 0, 0, 0});
    };
    ports.open_gpu = [&world]() -> std::expected<std::unique_ptr<platform::GpuEngineQuery>, GpuSetupFailure> {
        // A setup failure is returned in place of a query, so FakeGpu and its collection count are
        // never reached.
        if (world.gpu_setup) return std::unexpected(*world.gpu_setup);
        return std::make_unique<FakeGpu>(world);
    };
    ports.clocks.monotonic = [&world] { return world.monotonic; };
    ports.clocks.wall = [&world] { return world.wall; };
    return ports;
}

// Shorthand for the metric expected when there is a reason instead of a figure.
Metric m(MetricStatus status, std::string_view reason) { return metric_with_reason(status, reason); }

// Keeps one sampler over one World for a whole test, so verified files, earlier processor readings
// and GPU warm-up carry over from sample to sample.
class SamplerTest : public ::testing::Test {
protected:
    PerformanceSnapshot sample() {
        // Made at the first sample, so a test can arrange World beforehand. A test that needs time
        // to pass between creation and first sample fills sampler_ itself.
        if (!sampler_) sampler_.emplace(new_performance_sampler(fake_ports(world_)));
        return sample_performance(*sampler_);
    }
    void TearDown() override {
        // A test may end before its first sample, and then there is nothing to close.
        if (sampler_) close_performance_sampler(*sampler_);
    }
    // Advance both clocks.
    void pass(std::chrono::nanoseconds time) {
        world_.monotonic += time;
        // The cast drops fractions: pass(29999ms) moves the wall clock by 29 s but the monotonic
        // clock by the full 29.999 s. The wall clock must be set here, as it is dereferenced
        // unchecked.
        world_.wall->seconds += std::chrono::duration_cast<std::chrono::seconds>(time).count();
    }

    // Declared before the sampler, so it is destroyed after it. The sampler's ports refer to this
    // object.
    World world_;
    std::optional<PerformanceSampler> sampler_;
};

// Turns the constants into owned strings, in the order given. Issues are compared as a vector, so
// their order is part of what is tested.
std::vector<std::string> texts(std::initializer_list<std::string_view> list) {
    return std::vector<std::string>(list.begin(), list.end());
}

// Every way a process named like the player can be left out, and every way the list itself can fail.
TEST_F(SamplerTest, StatesReasonsAndIssuesByTable) {
    // What a sample reports when there were candidates but none could be verified: the general
    // issue first, the reason for the unavailable state last.
    const auto skipped_only =
        texts({issue::some_processes_unverified_or_unavailable, enumeration_reason::official_process_unavailable});
    struct Case {
        const char* name;
        std::function<void(World&)> arrange;
        std::string_view state;
        std::optional<std::string_view> reason;  // of every metric when the state is not running
        std::vector<std::string> issues;
        std::size_t processes;
    };
    // The arrange step gets a World without processes. A reason is given only for states other
    // than running, and where it is absent the metrics are not compared.
    const Case cases[] = {
        {"no processes at all", [](World&) {}, roblox_state::not_running, metric_reason::roblox_not_running, {}, 0},
        {"name differs only in case",
         [](World& w) { w.add_player(10).image_name = "robloxplayerbeta.EXE"; },
         roblox_state::running,
         {},
         {},
         1},
        {"name only begins like the player's is no skip",
         [](World& w) { w.add_player(10).image_name = "RobloxPlayerBeta.exe.old"; },
         roblox_state::not_running,
         metric_reason::roblox_not_running,
         {},
         0},
        {"unreadable image with another short name is no skip",
         [](World& w) {
             auto& p = w.add_player(10);
             p.image_name.reset();
             // With no image name the short name is all there is to go by, and this one rules the
             // process out, so it raises no issue.
             p.short_name = "bash";
         },
         roblox_state::not_running,
         metric_reason::roblox_not_running,
         {},
         0},
        {"unreadable image with the player's short name is a skip",
         [](World& w) {
             auto& p = w.add_player(10);
             p.image_name.reset();
             // The short name keeps its default, so the row remains a possible player. Without a
             // creation time the instance cannot be told, and it ends as a skip.
             p.times.reset();
         },
         roblox_state::unavailable, enumeration_reason::official_process_unavailable, skipped_only, 0},
        {"cannot be opened", [](World& w) { w.add_player(10).opens = false; }, roblox_state::unavailable,
         enumeration_reason::official_process_unavailable, skipped_only, 0},
        {"times unreadable", [](World& w) { w.add_player(10).times.reset(); }, roblox_state::unavailable,
         enumeration_reason::official_process_unavailable, skipped_only, 0},
        {"image path ends in another name",
         [](World& w) {
             w.add_player(10).image = platform::ProcessImage{"/game/10/Other.exe", 7, 10};
             // The verifier accepts this file, so the refusal can only come from the file name in
             // the image path.
             w.signed_inodes["/game/10/Other.exe"] = 10;
         },
         roblox_state::unavailable, enumeration_reason::official_process_unavailable, skipped_only, 0},
        {"image unknown (deleted or unmapped)", [](World& w) { w.add_player(10).image = platform::ProcessImage{}; },
         roblox_state::unavailable, enumeration_reason::official_process_unavailable, skipped_only, 0},
        {"signature refused",
         [](World& w) {
             w.add_player(10);
             // The row itself is untouched and only the verifier's answer changes.
             w.signed_inodes.clear();
         },
         roblox_state::unavailable, enumeration_reason::official_process_unavailable, skipped_only, 0},
        {"verified file is not the one the process runs",
         [](World& w) {
             // The verifier answers with inode 10 for this path while the process runs inode 99. A
             // good signature on the path is not enough.
             w.add_player(10).image = platform::ProcessImage{"/game/10/RobloxPlayerBeta.exe", 7, 99};
         },
         roblox_state::unavailable, enumeration_reason::official_process_unavailable, skipped_only, 0},
        {"creation before 1970",
         [](World& w) {
             // One step of 100 ns before 1970. An unsigned subtraction of the epoch would wrap to
             // an enormous start time, so the process is skipped instead.
             w.add_player(10).times = platform::ProcessTimes{epoch - 1, 0};
         },
         roblox_state::unavailable, enumeration_reason::official_process_unavailable, skipped_only, 0},
        {"one skipped beside one verified",
         [](World& w) {
             // Pid 10 is skipped and pid 11 verified: one verified player is enough for the
             // running state, and the skip remains visible as an issue.
             w.add_player(10).opens = false;
             w.add_player(11);
         },
         roblox_state::running,
         {},
         texts({issue::some_processes_unverified_or_unavailable}),
         1},
        {"list cannot be taken",
         [](World& w) {
             w.add_player(10);
             w.outcome = platform::ProcessList::Outcome::unavailable;
         },
         roblox_state::unavailable, enumeration_reason::process_enumeration_unavailable,
         texts({enumeration_reason::process_enumeration_unavailable}), 0},
        {"list breaks off after a verified player and a skip",
         [](World& w) {
             w.add_player(10);
             w.add_player(11).opens = false;
             // A partial list could miss players, so neither the verified one nor the skip is
             // reported, only the reason for the break.
             w.outcome = platform::ProcessList::Outcome::incomplete;
         },
         roblox_state::unavailable, enumeration_reason::process_enumeration_incomplete,
         texts({enumeration_reason::process_enumeration_incomplete}), 0},
        {"launcher start unknown sits before the enumeration reason",
         [](World& w) {
             // The missing launcher time raises an issue of its own without changing the state,
             // and it lands between the skip and the final reason.
             w.own_creation.reset();
             w.add_player(10).opens = false;
         },
         roblox_state::unavailable, enumeration_reason::official_process_unavailable,
         texts({issue::some_processes_unverified_or_unavailable, issue::launcher_creation_time_unavailable,
                enumeration_reason::official_process_unavailable}),
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own World and sampler, so no cached check or earlier reading leaks
        // into the next one.
        World world;
        c.arrange(world);
        auto sampler = new_performance_sampler(fake_ports(world));
        const auto snapshot = sample_performance(sampler);
        close_performance_sampler(sampler);
        EXPECT_EQ(snapshot.robloxState, c.state);
        EXPECT_EQ(snapshot.issues, c.issues);
        EXPECT_EQ(snapshot.processes.size(), c.processes);
        EXPECT_EQ(snapshot.processCount, c.processes);
        EXPECT_EQ(snapshot.gpuSource, gpu_source_text);
        // The machine's own figures do not depend on the process list: they are present even when
        // the list could not be taken.
        EXPECT_EQ(snapshot.logicalProcessorCount, 4u);
        EXPECT_EQ(snapshot.physicalMemoryTotalBytes, std::optional<std::uint64_t>(8000));
        if (c.reason) {
            // Having no player is a normal status of its own, kept apart from not being able to
            // tell.
            const auto status =
                c.state == roblox_state::not_running ? MetricStatus::not_running : MetricStatus::unavailable;
            const Metric expected = m(status, *c.reason);
            for (const Metric* metric : {&snapshot.cpuPercent, &snapshot.gpuPercent, &snapshot.memoryWorkingSetBytes,
                                         &snapshot.memoryPrivateBytes, &snapshot.memoryPercent}) {
                EXPECT_EQ(*metric, expected);
            }
            EXPECT_EQ(snapshot.robloxUptimeSeconds, std::nullopt);
        }
    }
}

TEST_F(SamplerTest, RunningSampleCarriesProcessesUptimesAndLauncherAge) {
    world_.add_player(42);
    FakeProcess shell;
    shell.pid = 7;
    shell.image_name = "bash";
    // A row that is no player sits between two that are. It is left out without an issue, and the
    // players keep their list order.
    world_.processes.push_back(shell);
    world_.add_player(43).times = platform::ProcessTimes{jan_2024_ft + 20'000 * 10'000, 0};  // 20 s later
    world_.own_creation = jan_2024_ft - 5'000 * 10'000;                                      // 5 s before
    // Made before time passes, so the launcher's age at creation and the time since then are two
    // separate parts of its uptime.
    sampler_.emplace(new_performance_sampler(fake_ports(world_)));
    pass(2500ms);
    const auto snapshot = sample();
    EXPECT_EQ(snapshot.robloxState, roblox_state::running);
    // The wall clock stands at 62 s past the start of 2024, as the half second was dropped: 62 - 0
    // gives 62 for the first player and 62 - 20 gives 42 for the second.
    const std::vector<PlayerProcess> expected = {{42, jan_2024_ms, 62}, {43, jan_2024_ms + 20'000, 42}};
    EXPECT_EQ(snapshot.processes, expected);
    // The overall uptime is that of the player that started earlier, 62 s rather than 42 s.
    EXPECT_EQ(snapshot.robloxUptimeSeconds, 62u);
    EXPECT_EQ(snapshot.launcherStartedAtUnixMs, jan_2024_ms - 5'000);
    EXPECT_EQ(snapshot.launcherUptimeSeconds, 67u);  // 65 s old at creation, 2.5 s since
    EXPECT_EQ(snapshot.sampledAt, "2024-01-01T00:01:02Z");
    // Two working sets are added up, and memory both processes share is counted twice, hence the
    // note.
    EXPECT_EQ(snapshot.issues, texts({issue::summed_working_sets_can_share_pages}));
    // A one-shot style first sample: rates warm up, memory is there.
    EXPECT_EQ(snapshot.cpuPercent, m(MetricStatus::warming_up, metric_reason::process_session_changed));
    EXPECT_EQ(snapshot.gpuPercent, m(MetricStatus::warming_up, metric_reason::gpu_first_sample));
    EXPECT_EQ(snapshot.memoryWorkingSetBytes, ready_metric(2000));
    EXPECT_EQ(snapshot.memoryPrivateBytes, ready_metric(800));
    // Two players at 1000 bytes each make 2000 of 8000 bytes, which is 25 percent.
    EXPECT_EQ(snapshot.memoryPercent, ready_metric(25));
}

TEST_F(SamplerTest, UptimeIsZeroWhenTheClockIsBehindOrBefore1970) {
    world_.add_player(42);
    // This is 100 s before the process started. The difference must end at 0, not wrap around as
    // an unsigned number would.
    world_.wall = support::UnixInstant{1'704'067'100, 0};  // before the process started
    EXPECT_EQ(sample().processes.at(0).uptimeSeconds, 0u);
    // A wall clock before 1970 has negative seconds, which must not turn into a huge unsigned time
    // either.
    world_.wall = support::UnixInstant{-5, 0};
    const auto snapshot = sample();
    EXPECT_EQ(snapshot.processes.at(0).uptimeSeconds, 0u);
    EXPECT_EQ(snapshot.robloxUptimeSeconds, 0u);
    world_.wall.reset();
    EXPECT_EQ(sample().sampledAt, "");
}

TEST_F(SamplerTest, FailedCheckIsRetriedAfterThirtySecondsAndAPassedOneNever) {
    world_.add_player(10);
    // The signature is accepted but the inode differs, 11 against 1234, so this counts as a failed
    // check that is tried again later.
    world_.add_player(11).image = platform::ProcessImage{"/game/11/RobloxPlayerBeta.exe", 7, 1234};  // not the file
    EXPECT_EQ(sample().processCount, 1u);
    EXPECT_EQ(world_.checks, 2);
    pass(29999ms);
    EXPECT_EQ(sample().issues, texts({issue::some_processes_unverified_or_unavailable}));
    EXPECT_EQ(world_.checks, 2);  // 29 whole seconds: neither is checked again
    // Now exactly 30 s have passed since the first check, which shows that the limit itself
    // already counts as due.
    pass(1ms);
    sample();
    EXPECT_EQ(world_.checks, 3);  // only the failed one, once it is 30 s old
    // The failure is cured: the next check after the retry period accepts it.
    world_.processes[1].image.reset();
    // Only 10 s after the last check the old refusal still stands, although the file would pass
    // now.
    pass(10s);
    EXPECT_EQ(sample().processCount, 1u);
    // 40 s after the last check the process is looked at again, accepted, and from then on kept as
    // verified.
    pass(30s);
    EXPECT_EQ(sample().processCount, 2u);
    EXPECT_EQ(world_.checks, 4);
    pass(60s);
    sample();
    EXPECT_EQ(world_.checks, 4);
}

TEST_F(SamplerTest, CacheForgetsInstancesThatLeftTheListAndPidReuse) {
    world_.add_player(10);
    sample();
    EXPECT_EQ(world_.checks, 1);
    const auto kept = world_.processes;
    // A complete list without the process is proof that it is gone, so its cached check is
    // dropped.
    world_.processes.clear();
    sample();
    world_.processes = kept;
    sample();
    EXPECT_EQ(world_.checks, 2);                                             // pruned while it was gone
    // The key is pid plus creation time. A single step of 100 ns makes another instance, so a
    // reused pid cannot inherit the old one's verification.
    world_.processes[0].times = platform::ProcessTimes{jan_2024_ft + 1, 0};  // same pid, new instance
    sample();
    EXPECT_EQ(world_.checks, 3);
    // A broken-off list does not prune: the instance stays verified.
    world_.outcome = platform::ProcessList::Outcome::incomplete;
    // The empty rows now come with a broken-off list, where a missing process may simply not have
    // been reached.
    world_.processes.clear();
    sample();
    world_.outcome = platform::ProcessList::Outcome::complete;
    world_.processes = kept;
    // The saved rows still have the first creation time. Without this line the process would be a
    // third appearance to check, not the instance that stayed cached.
    world_.processes[0].times = platform::ProcessTimes{jan_2024_ft + 1, 0};
    sample();
    EXPECT_EQ(world_.checks, 3);
}

// Works on the calculation alone, without a sampler. Processor time is in 100 ns steps, so
// 10'000'000 of them are one second.
TEST(CpuMetric, ShareOfTheMachineByTable) {
    // The two keys differ only in the pid, as for players started at the same moment.
    const ProcessKey a{jan_2024_ft, 1};
    const ProcessKey b{jan_2024_ft, 2};
    struct Case {
        const char* name;
        std::uint32_t processors;
        std::vector<CpuReading> before;
        std::vector<CpuReading> now;
        Metric expected;
    };
    // In the first row the counter grows by 15'000'000 steps, or 1.5 s, within 1 s: 150 percent of
    // one processor, divided by 8 is 18.75. In the sum, each process is measured over its own
    // interval: 1 s in 2 s and 0.2 s in 1 s, on 4 processors 12.5 and 5.
    const Case cases[] = {
        {"1.5 s over 1 s on 8", 8, {{a, 100, 1s}}, {{a, 15'000'100, 2s}}, ready_metric(18.75)},
        {"on 2", 2, {{a, 100, 1s}}, {{a, 15'000'100, 2s}}, ready_metric(75)},
        {"on 1, clamped", 1, {{a, 100, 1s}}, {{a, 15'000'100, 2s}}, ready_metric(100)},
        {"two processes add",
         4,
         {{a, 0, 1s}, {b, 0, 1s}},
         {{a, 10'000'000, 3s}, {b, 2'000'000, 2s}},
         ready_metric(12.5 + 5)},
        {"no processors",
         0,
         {{a, 0, 1s}},
         {{a, 1, 2s}},
         m(MetricStatus::unavailable, metric_reason::logical_processor_count_unavailable)},
        {"new process",
         4,
         {{a, 0, 1s}},
         {{a, 1, 2s}, {b, 1, 2s}},
         m(MetricStatus::warming_up, metric_reason::process_session_changed)},
        {"counter went back",
         4,
         {{a, 50, 1s}},
         {{a, 49, 2s}},
         m(MetricStatus::warming_up, metric_reason::cpu_counter_reset)},
        {"no time passed", 4, {{a, 0, 2s}}, {{a, 5, 2s}}, m(MetricStatus::warming_up, metric_reason::cpu_first_sample)},
        {"the first failing reading decides",
         4,
         {{a, 50, 1s}},
         {{b, 0, 2s}, {a, 0, 2s}},
         m(MetricStatus::warming_up, metric_reason::process_session_changed)},
        {"no readings", 4, {{a, 0, 1s}}, {}, m(MetricStatus::not_running, metric_reason::roblox_not_running)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CpuReadings previous;
        // This call only lays down the earlier readings. Its result is a warm-up or failure of no
        // interest here.
        compute_cpu_metric(previous, c.processors, c.before);
        const Metric metric = compute_cpu_metric(previous, c.processors, c.now);
        // Figures are compared with a small tolerance because of floating point. If just one side
        // has a value, the exact comparison below fails the test.
        if (metric.value && c.expected.value) {
            EXPECT_NEAR(*metric.value, *c.expected.value, 1e-9);
            EXPECT_EQ(metric.status, MetricStatus::ready);
        } else {
            EXPECT_EQ(metric, c.expected);
        }
        // The readings are replaced even when no figure comes out. A reset counter or a new
        // process is thus the baseline for the next sample instead of failing again.
        EXPECT_EQ(previous.size(), c.now.size());  // replaced in every case
    }
}

TEST_F(SamplerTest, WarmUpFollowsProcessesAndCollections) {
    world_.add_player(10);
    // One entry for each sample that has a player, in order. The samples below must stay in step
    // with this list, since an added or removed one shifts every later result.
    world_.gpu_results = {
        std::vector<GpuEngineValue>{{"pid_10_engine_3d", 40}},
        std::vector<GpuEngineValue>{{"pid_10_engine_3d", 40}, {"pid_10_engine_copy", 55}, {"pid_99_engine_3d", 90}},
        std::unexpected(GpuCollectionFailure::collection_failed),
        std::vector<GpuEngineValue>{{"pid_10_engine_3d", 30}},
        std::vector<GpuEngineValue>{{"pid_11_engine_3d", 150}},
        std::vector<GpuEngineValue>{{"pid_10_engine_3d", 30}},
        std::unexpected(GpuCollectionFailure::values_unavailable),
        std::vector<GpuEngineValue>{{"pid_99_engine_3d", 30}},
    };
    auto first = sample();
    EXPECT_EQ(first.gpuPercent, m(MetricStatus::warming_up, metric_reason::gpu_first_sample));
    EXPECT_EQ(first.cpuPercent, m(MetricStatus::warming_up, metric_reason::process_session_changed));
    // One second of processor time, sampled one second later on 4 processors, gives the 25 percent
    // expected below.
    world_.processes[0].times->cpu_time += 10'000'000;
    pass(1s);
    auto second = sample();
    // The busiest engine counts, not the sum of 40 and 55, and the 90 of pid 99 is ignored because
    // it is no player.
    EXPECT_EQ(second.gpuPercent, ready_metric(55));
    EXPECT_EQ(second.cpuPercent, ready_metric(25));
    pass(1s);
    // The reading before it was good, but it is not shown again in place of the failed one.
    EXPECT_EQ(sample().gpuPercent, m(MetricStatus::unavailable, metric_reason::gpu_collection_failed));
    pass(1s);
    EXPECT_EQ(sample().gpuPercent, ready_metric(30));  // a failed collection counts for nothing
    // A new process makes both warm up; the instance of another pid is capped at 100.
    world_.add_player(11);
    pass(1s);
    auto joined = sample();
    // The 150 reported for pid 11 does not appear at all, since a changed set of players puts the
    // warm-up first.
    EXPECT_EQ(joined.gpuPercent, m(MetricStatus::warming_up, metric_reason::gpu_first_sample));
    EXPECT_EQ(joined.cpuPercent, m(MetricStatus::warming_up, metric_reason::process_session_changed));
    // One ends: the GPU warms up again, the CPU does not.
    world_.processes.pop_back();
    pass(1s);
    auto left = sample();
    EXPECT_EQ(left.gpuPercent, m(MetricStatus::warming_up, metric_reason::gpu_first_sample));
    // The remaining player still has a reading from the sample before, which is all the processor
    // share needs.
    EXPECT_EQ(left.cpuPercent.status, MetricStatus::ready);
    pass(1s);
    EXPECT_EQ(sample().gpuPercent, m(MetricStatus::unavailable, metric_reason::gpu_values_unavailable));
    pass(1s);
    // The collection worked but named only pid 99. That is a reason of its own, not a load of 0.
    EXPECT_EQ(sample().gpuPercent, m(MetricStatus::unavailable, metric_reason::gpu_process_engine_not_reported));
    // A sample without players empties the previous readings and collects nothing.
    const auto kept = world_.processes;
    world_.processes.clear();
    const int collections = world_.collections;
    sample();
    // With nobody to measure, the GPU is not asked, so the count stays where it was.
    EXPECT_EQ(world_.collections, collections);
    world_.processes = kept;
    auto back = sample();
    EXPECT_EQ(back.cpuPercent, m(MetricStatus::warming_up, metric_reason::process_session_changed));
    // The prepared results are used up and this collection returns no engines. The warm-up is
    // still the reason given, as it comes before the look at the values.
    EXPECT_EQ(back.gpuPercent, m(MetricStatus::warming_up, metric_reason::gpu_first_sample));
}

TEST_F(SamplerTest, GpuNeedsTwoSuccessfulCollectionsEvenWithTheSameProcesses) {
    world_.add_player(10);
    // The failure comes first, so that the set of players is already known when the first good
    // collection arrives.
    world_.gpu_results = {
        std::unexpected(GpuCollectionFailure::collection_failed),
        std::vector<GpuEngineValue>{{"pid_10_engine_3d", 40}},
        std::vector<GpuEngineValue>{{"pid_10_engine_3d", 41}},
    };
    EXPECT_EQ(sample().gpuPercent, m(MetricStatus::unavailable, metric_reason::gpu_collection_failed));
    pass(1s);
    // Same processes as before, but only the first successful collection.
    EXPECT_EQ(sample().gpuPercent, m(MetricStatus::warming_up, metric_reason::gpu_first_sample));
    pass(1s);
    // The second good collection gives the figure. The same processes alone would not have been
    // enough one sample earlier.
    EXPECT_EQ(sample().gpuPercent, ready_metric(41));
}

TEST(SamplerGpuSetup, SetupFailureIsTheReasonForTheSamplersLife) {
    for (const auto& [failure, reason] :
         {std::pair{GpuSetupFailure::counters_unavailable, metric_reason::gpu_counters_unavailable},
          std::pair{GpuSetupFailure::engine_counter_unavailable, metric_reason::gpu_engine_counter_unavailable}}) {
        World world;
        world.add_player(10);
        // Set before the sampler is made, so the query can never have been opened.
        world.gpu_setup = failure;
        auto sampler = new_performance_sampler(fake_ports(world));
        // Several samples show that the reason stays and does not turn into a warm-up later on.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(sample_performance(sampler).gpuPercent, m(MetricStatus::unavailable, reason));
        close_performance_sampler(sampler);
    }
}

TEST(GpuInstance, PidPartByTable) {
    // The second pid is the largest a 32-bit number can hold, to try the upper end of the parser's
    // range.
    const std::set<std::uint32_t> players = {10, 4294967295u};
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::string name;
        double value;
        std::optional<double> expected;
    };
    // Accepted is "pid_", a number with an optional plus sign, then an underscore, with case
    // mattering. The value must be finite and not below zero, and is capped at 100. Negative zero
    // passes, as it does not compare below zero.
    const Case cases[] = {
        {"pid_10_luid_0x1_engtype_3D", 12.5, 12.5},
        {"pid_+10_x", 1, 1},
        {"pid_4294967295_x", 2, 2},
        {"pid_10_x", 150, 100},
        {"pid_10_x", -0.0, -0.0},
        {"pid_10_", 3, 3},
        {"pid_11_x", 3, std::nullopt},          // not a player
        {"pid__x", 3, std::nullopt},            // empty
        {"pid_-10_x", 3, std::nullopt},         // signed
        {"pid_4294967306_x", 3, std::nullopt},  // overflows to 10 if not refused
        {"pid_10", 3, std::nullopt},            // no underscore after
        {"pid_1 0_x", 3, std::nullopt},
        {"PID_10_x", 3, std::nullopt},
        {"pid", 3, std::nullopt},
        {"pid_10_x", -1, std::nullopt},
        {"pid_10_x", inf, std::nullopt},
        {"pid_10_x", std::nan(""), std::nullopt},
    };
    for (const auto& c : cases) {
        // Several rows share a name and differ only in the value, so both go into the trace.
        SCOPED_TRACE(c.name + " " + std::to_string(c.value));
        EXPECT_EQ(parse_gpu_instance_pid({c.name, c.value}, players), c.expected);
    }
    // The 99 belongs to no player. Of the others the largest, 35, is taken and not their sum of
    // 60.
    const std::vector<GpuEngineValue> values = {{"pid_11_x", 99}, {"pid_10_a", 20}, {"pid_10_b", 35}, {"pid_10_c", 5}};
    EXPECT_EQ(busiest_gpu_engine(values, players), 35);
    // No matching engine gives nothing rather than 0, which would look like an idle GPU.
    EXPECT_EQ(busiest_gpu_engine({}, players), std::nullopt);
}

TEST_F(SamplerTest, MemoryFiguresByTable) {
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        const char* name;
        // One entry for each player, in the order they are added. An empty one stands for memory
        // that could not be read.
        std::vector<std::optional<platform::ProcessMemory>> memories;
        std::optional<std::uint64_t> physical;
        Metric working_set, private_bytes, percent;
    };
    // The same metric serves all three figures: one unread process or one overflow spoils them
    // together, because a partial sum would look like a real but too small figure.
    const Metric unread = m(MetricStatus::unavailable, metric_reason::process_memory_unavailable);
    // The sums are 3000 + 7000 and 100 + 200, and 10000 of 4000 bytes is 250 percent. In the
    // overflow rows the largest 64-bit number plus 1 would wrap to 0.
    const Case cases[] = {
        {"sums",
         {platform::ProcessMemory{3000, 100}, platform::ProcessMemory{7000, 200}},
         4000,
         ready_metric(10000),
         ready_metric(300),
         ready_metric(250)},  // not clamped
        {"one unread", {platform::ProcessMemory{3000, 100}, std::nullopt}, 4000, unread, unread, unread},
        {"working sets overflow",
         {platform::ProcessMemory{max, 1}, platform::ProcessMemory{1, 1}},
         4000,
         unread,
         unread,
         unread},
        {"private bytes overflow",
         {platform::ProcessMemory{1, max}, platform::ProcessMemory{1, 1}},
         4000,
         unread,
         unread,
         unread},
        {"no physical total",
         {platform::ProcessMemory{3000, 100}},
         std::nullopt,
         ready_metric(3000),
         ready_metric(100),
         m(MetricStatus::unavailable, metric_reason::physical_memory_unavailable)},
        {"physical total 0",
         {platform::ProcessMemory{3000, 100}},
         0,
         ready_metric(3000),
         ready_metric(100),
         m(MetricStatus::unavailable, metric_reason::physical_memory_unavailable)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        for (std::size_t i = 0; i < c.memories.size(); ++i)
            world.add_player(static_cast<std::uint32_t>(10 + i)).memory = c.memories[i];
        world.physical = c.physical;
        auto sampler = new_performance_sampler(fake_ports(world));
        const auto snapshot = sample_performance(sampler);
        close_performance_sampler(sampler);
        EXPECT_EQ(snapshot.memoryWorkingSetBytes, c.working_set);
        EXPECT_EQ(snapshot.memoryPrivateBytes, c.private_bytes);
        EXPECT_EQ(snapshot.memoryPercent, c.percent);
        EXPECT_EQ(snapshot.robloxState, roblox_state::running);
        // A total of 0 is reported as unknown, which also keeps it from being used as a divisor.
        EXPECT_EQ(snapshot.physicalMemoryTotalBytes, c.physical == 0 ? std::nullopt : c.physical);
        // The note about shared pages depends on the number of players alone: it appears with two
        // even when their memory could not be read.
        EXPECT_EQ(snapshot.issues.size(), c.memories.size() >= 2 ? 1u : 0u);
    }
}

// An exception from a port must not leave sample_performance. It ends in the same state and reason
// as a list that reports itself unavailable.
TEST_F(SamplerTest, AFailingPortEndsInAnUnavailableSample) {
    world_.add_player(10);
    world_.throw_on_list = true;
    const auto snapshot = sample();
    EXPECT_EQ(snapshot.robloxState, roblox_state::unavailable);
    EXPECT_EQ(snapshot.cpuPercent, m(MetricStatus::unavailable, enumeration_reason::process_enumeration_unavailable));
    EXPECT_EQ(snapshot.issues, texts({enumeration_reason::process_enumeration_unavailable}));
    world_.throw_on_list = false;
    // The sampler is still usable after the exception: the same one finds the player as soon as
    // the list works again.
    EXPECT_EQ(sample().robloxState, roblox_state::running);
}

}  // namespace
}  // namespace qel::infra
