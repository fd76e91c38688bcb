/*
 * Measures the player's running processes and builds one snapshot of their CPU, GPU and memory
 * use, uptime and state. new_performance_sampler records the launcher's start and opens the GPU
 * query; each sample_performance call lists the processes, keeps those whose image passes
 * verification and computes the metrics; close_performance_sampler releases the query and the
 * history. CPU and GPU figures need an earlier sample, so the sampler carries CPU readings,
 * process keys and a count of GPU collections between calls. A process is known by creation time
 * and pid together, so a reused pid counts as a new process.
 */
#include "infrastructure/performance/performance_sampler.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "platform/process_creation_time.hpp"
#include "platform/registry.hpp"
#include "support/text_rules.hpp"

namespace qel::infra {

namespace {

using std::chrono::nanoseconds;

constexpr std::string_view player_image_name = "RobloxPlayerBeta.exe";
// The kernel cuts a process's short name to 15 bytes; only consulted when the image name cannot be read.
constexpr std::size_t short_name_bytes = 15;
// How long a failed verification is taken as the answer before the check is run again.
constexpr auto verification_retry = std::chrono::seconds(30);
constexpr std::uint64_t max_u64 = std::numeric_limits<std::uint64_t>::max();

bool is_player_name(std::string_view name) { return support::equals_ascii_ignoring_case(name, player_image_name); }

// The figures of one verified process. With memory_read false the two byte counts are unknown, not
// zero; cpu_time and read_at belong together as one point for the CPU calculation.
struct ProcessReading {
    bool memory_read = false;
    std::uint64_t working_set = 0;
    std::uint64_t private_bytes = 0;
    nanoseconds read_at{};
    ProcessKey key;
    std::uint64_t cpu_time = 0;
    std::uint64_t started_at_unix_ms = 0;
};

// The file the process runs must be the one that passed the check: same path, same device and inode.
bool verify_process_image(PerformanceSampler& sampler, platform::OpenedProcess& process) {
    const auto image = process.image();
    if (!image) return false;
    // The process may have been let through on its cut short name alone, so the full name is
    // tested here, before the costlier verification.
    if (!is_player_name(image->path.filename().native())) return false;
    auto verified = sampler.ports.verify(image->path);
    if (!verified) return false;
    // Verification looked at the path, which may by now lead to another file than the one the
    // process was started from; comparing identities ties the result to this process.
    return image->is_file(verified->identity());
}

// Answers from the cache where it can. A pass holds for as long as the process stays listed; a
// failure holds for 30 seconds. After a failure at second 100, a call at 120 returns false without
// checking, and one at 130 checks again.
bool is_verified(PerformanceSampler& sampler, platform::OpenedProcess& process, const ProcessKey& key) {
    if (const auto cached = sampler.verification_cache.find(key); cached != sampler.verification_cache.end()) {
        if (cached->second.verified) return true;
        const auto age = sampler.ports.clocks.monotonic() - cached->second.checked_at;
        if (age < verification_retry) return false;
    }
    const bool verified = verify_process_image(sampler, process);
    // The clock is read after the check, so a slow check does not use up part of the retry
    // interval.
    sampler.verification_cache[key] = {sampler.ports.clocks.monotonic(), verified};
    return verified;
}

Metric reasoned(MetricStatus status, std::string_view reason) { return metric_with_reason(status, reason); }

void set_all_metrics(PerformanceSnapshot& snapshot, const Metric& metric) {
    snapshot.cpuPercent = metric;
    snapshot.gpuPercent = metric;
    snapshot.memoryWorkingSetBytes = metric;
    snapshot.memoryPrivateBytes = metric;
    snapshot.memoryPercent = metric;
}

// Needs either a setup reason or an open query, which new_performance_sampler provides. The order
// of the tests decides which reason is shown: setup, failed collection, warming up, then missing
// values.
Metric gpu_metric(PerformanceSampler& sampler, const std::vector<ProcessReading>& readings, bool same_keys) {
    if (sampler.gpu_setup_reason) return reasoned(MetricStatus::unavailable, *sampler.gpu_setup_reason);
    std::set<std::uint32_t> pids;
    std::vector<std::uint32_t> pid_list;
    for (const auto& reading : readings) {
        // The set drops repeated pids and later serves the lookup by pid; the list is what the
        // query takes.
        if (pids.insert(reading.key.pid).second) pid_list.push_back(reading.key.pid);
    }
    const auto values = sampler.gpu_query->collect(pid_list);
    if (!values && values.error() == platform::GpuCollectionFailure::collection_failed) {
        return reasoned(MetricStatus::unavailable, metric_reason::gpu_collection_failed);
    }
    // Any outcome but collection_failed counts, even one without values. The first counted
    // collection therefore reports warming_up, and so does any later one where the processes
    // differ from the last sample.
    ++sampler.successful_collections;
    if (sampler.successful_collections < 2 || !same_keys) {
        return reasoned(MetricStatus::warming_up, metric_reason::gpu_first_sample);
    }
    if (!values) return reasoned(MetricStatus::unavailable, metric_reason::gpu_values_unavailable);
    const auto busiest = busiest_gpu_engine(*values, pids);
    if (!busiest) return reasoned(MetricStatus::unavailable, metric_reason::gpu_process_engine_not_reported);
    return ready_metric(*busiest);
}

void fill_memory_metrics(PerformanceSnapshot& snapshot, const std::vector<ProcessReading>& readings,
                         std::optional<std::uint64_t> physical_total) {
    std::uint64_t working_set = 0;
    std::uint64_t private_bytes = 0;
    bool usable = true;
    for (const auto& reading : readings) {
        // One unreadable process makes all three memory metrics unavailable, because a partial sum
        // would look like a true total. The limit is tested by subtraction since the addition
        // itself could wrap: with max_u64 - 5 summed so far, a reading of 10 exceeds the remaining
        // 5 and stops the loop.
        if (!reading.memory_read || reading.working_set > max_u64 - working_set ||
            reading.private_bytes > max_u64 - private_bytes) {
            usable = false;
            break;
        }
        working_set += reading.working_set;
        private_bytes += reading.private_bytes;
    }
    if (!usable) {
        const auto metric = reasoned(MetricStatus::unavailable, metric_reason::process_memory_unavailable);
        snapshot.memoryWorkingSetBytes = metric;
        snapshot.memoryPrivateBytes = metric;
        snapshot.memoryPercent = metric;
        return;
    }
    snapshot.memoryWorkingSetBytes = ready_metric(static_cast<double>(working_set));
    snapshot.memoryPrivateBytes = ready_metric(static_cast<double>(private_bytes));
    // A working set of 2 GiB with 8 GiB installed gives 25. The total is not zero here, as
    // take_sample turns a zero into no value.
    snapshot.memoryPercent =
        physical_total ? ready_metric(static_cast<double>(working_set) / static_cast<double>(*physical_total) * 100.0)
                       : reasoned(MetricStatus::unavailable, metric_reason::physical_memory_unavailable);
}

std::optional<std::uint64_t> wall_unix_ms(const SamplerClocks& clocks) {
    const auto now = clocks.wall();
    if (!now) return std::nullopt;
    return support::unix_millis_of(*now);
}

std::string sampled_at_text(const SamplerClocks& clocks) {
    const auto now = clocks.wall();
    if (!now) return {};
    return support::format_rfc3339_utc(*now).value_or(std::string());
}

// Fills one snapshot and moves the sampler's history on. When the list is unavailable or
// incomplete, readings stays empty and the stored CPU readings and keys become empty with it, so
// the next sample that finds a player starts warming up again.
PerformanceSnapshot take_sample(PerformanceSampler& sampler) {
    PerformanceSnapshot snapshot;
    std::optional<std::string_view> enumeration_failure;
    std::vector<ProcessReading> readings;
    std::set<ProcessKey> seen;
    // Set when a possible player process could not be opened, timed or verified. Without it, a
    // running player that cannot be inspected would be reported as not running.
    bool skipped = false;

    // The process list, each entry of the player's name opened, timed, verified and measured.
    auto list = sampler.ports.processes->list_processes();
    if (list.outcome == platform::ProcessList::Outcome::unavailable) {
        enumeration_failure = enumeration_reason::process_enumeration_unavailable;
    } else {
        for (const auto& entry : list.entries) {
            if (!may_be_player(entry)) continue;
            const auto process = sampler.ports.processes->open_process(entry.pid);
            if (!process) {
                skipped = true;
                continue;
            }
            const auto times = process->times();
            if (!times) {
                skipped = true;
                continue;
            }
            // Read right beside the CPU time and before verification, so that the time a check
            // takes does not distort the interval the CPU time is divided by.
            const nanoseconds read_at = sampler.ports.clocks.monotonic();
            const ProcessKey key{times->creation_filetime, entry.pid};
            // Recorded before verification, so that a process that fails it keeps its cache entry
            // and the retry interval holds.
            seen.insert(key);
            const bool verified = is_verified(sampler, *process, key);
            const auto started_at = platform::filetime_to_unix_ms(times->creation_filetime);
            if (!started_at || !verified) {
                skipped = true;
                continue;
            }
            ProcessReading reading;
            // A process whose memory cannot be read is kept: it still counts towards state, uptime
            // and CPU, and only the memory metrics suffer.
            if (const auto memory = process->memory()) {
                reading.memory_read = true;
                reading.working_set = memory->working_set_bytes;
                reading.private_bytes = memory->private_bytes;
            }
            reading.read_at = read_at;
            reading.key = key;
            reading.cpu_time = times->cpu_time;
            reading.started_at_unix_ms = *started_at;
            readings.push_back(reading);
        }
        if (list.outcome == platform::ProcessList::Outcome::incomplete) {
            // Sums over part of the list would be too low, so nothing measured is used. The cache
            // is not pruned either, because a process absent from a partial list may still be
            // running.
            readings.clear();
            enumeration_failure = enumeration_reason::process_enumeration_incomplete;
        } else {
            // Only instances still listed keep their verification.
            std::erase_if(sampler.verification_cache, [&](const auto& item) { return !seen.contains(item.first); });
            // With one of two players verified, the issue is reported and the state is still
            // running; with neither verified, the failure set here makes the state unavailable.
            if (skipped) {
                snapshot.issues.emplace_back(issue::some_processes_unverified_or_unavailable);
                if (readings.empty()) enumeration_failure = enumeration_reason::official_process_unavailable;
            }
        }
    }

    // Uptimes against one wall-clock reading.
    const auto now_ms = wall_unix_ms(sampler.ports.clocks);
    for (const auto& reading : readings) {
        PlayerProcess process{reading.key.pid, reading.started_at_unix_ms, 0};
        // The comparison guards the unsigned subtraction: a wall clock behind the start time
        // leaves the uptime at 0. Whole seconds are cut, not rounded, so 61,999 ms gives 61.
        if (now_ms && *now_ms > reading.started_at_unix_ms)
            process.uptimeSeconds = (*now_ms - reading.started_at_unix_ms) / 1000;
        snapshot.processes.push_back(process);
    }

    // Whether the same instances as last time are measured.
    std::set<ProcessKey> keys;
    for (const auto& reading : readings) keys.insert(reading.key);
    // The comparison must come before the next line replaces the stored keys.
    const bool same_keys = keys == sampler.previous_process_keys;
    sampler.previous_process_keys = std::move(keys);

    // Physical memory, in every sample.
    auto physical_total = sampler.ports.processes->physical_memory_total();
    if (physical_total == 0) physical_total.reset();
    snapshot.physicalMemoryTotalBytes = physical_total;

    // CPU, GPU and memory.
    std::vector<CpuReading> cpu_readings;
    for (const auto& reading : readings) cpu_readings.push_back({reading.key, reading.cpu_time, reading.read_at});
    // Called even without readings, because the call also replaces the stored CPU history; the
    // metric it returns is then overwritten by set_all_metrics below.
    snapshot.cpuPercent =
        compute_cpu_metric(sampler.previous_cpu_readings, sampler.logical_processor_count, cpu_readings);
    if (!readings.empty()) {
        snapshot.gpuPercent = gpu_metric(sampler, readings, same_keys);
        fill_memory_metrics(snapshot, readings, physical_total);
    } else {
        // No player measured: every metric says why, the enumeration's failure before "not running".
        set_all_metrics(snapshot, enumeration_failure
                                      ? reasoned(MetricStatus::unavailable, *enumeration_failure)
                                      : reasoned(MetricStatus::not_running, metric_reason::roblox_not_running));
    }

    // The remaining issues, the enumeration reason always last.
    if (readings.size() >= 2) snapshot.issues.emplace_back(issue::summed_working_sets_can_share_pages);
    if (!sampler.launcher_start_unix_ms) snapshot.issues.emplace_back(issue::launcher_creation_time_unavailable);
    if (enumeration_failure) snapshot.issues.emplace_back(*enumeration_failure);

    // When this sample was taken, how long the launcher has run, and the player's state, count and uptime.
    snapshot.sampledAt = sampled_at_text(sampler.ports.clocks);
    // The age at creation came from the wall clock, but the time since is monotonic, so changing
    // the system time later does not move the launcher's uptime.
    const auto since_creation = std::max(nanoseconds(0), sampler.ports.clocks.monotonic() - sampler.created_at);
    snapshot.launcherUptimeSeconds = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(sampler.launcher_age_at_creation + since_creation).count());
    // not_running is claimed only when the list was complete and no candidate was skipped.
    // change_optimization relies on this, since it edits the player's file in that state alone.
    snapshot.robloxState = std::string(!readings.empty()     ? roblox_state::running
                                       : enumeration_failure ? roblox_state::unavailable
                                                             : roblox_state::not_running);
    snapshot.processCount = readings.size();
    for (const auto& process : snapshot.processes) {
        // The longest uptime among the processes; it stays empty when there are none.
        snapshot.robloxUptimeSeconds = std::max(snapshot.robloxUptimeSeconds.value_or(0), process.uptimeSeconds);
    }
    snapshot.launcherStartedAtUnixMs = sampler.launcher_start_unix_ms;
    snapshot.logicalProcessorCount = sampler.logical_processor_count;
    snapshot.gpuSource = std::string(gpu_source_text);
    return snapshot;
}

}  // namespace

// A process of the player's short name whose image could not be read may be the player: it is skipped, not
// ignored.
bool may_be_player(const platform::ProcessListEntry& entry) {
    if (entry.image_name) return is_player_name(*entry.image_name);
    // The cut name compared here is `RobloxPlayerBet`, the first 15 bytes of the full one.
    return support::equals_ascii_ignoring_case(entry.short_name, player_image_name.substr(0, short_name_bytes));
}

// Uses ports.processes and the clocks without testing them, so both must be set; open_gpu may be
// empty, which counts as counters being unavailable.
PerformanceSampler new_performance_sampler(SamplerPorts ports) {
    PerformanceSampler sampler;
    sampler.ports = std::move(ports);
    if (const auto own = sampler.ports.processes->own_creation_filetime()) {
        if (const auto start = platform::filetime_to_unix_ms(*own)) {
            sampler.launcher_start_unix_ms = start;
            // An age is taken only when the wall clock is past the start time, since the unsigned
            // subtraction would otherwise wrap.
            if (const auto now = wall_unix_ms(sampler.ports.clocks); now && *now > *start) {
                const std::uint64_t age = *now - *start;
                sampler.launcher_age_at_creation = std::chrono::milliseconds(
                    static_cast<std::int64_t>(std::min<std::uint64_t>(age, std::numeric_limits<std::int64_t>::max())));
            }
        }
    }
    sampler.created_at = sampler.ports.clocks.monotonic();
    sampler.logical_processor_count = sampler.ports.processes->logical_processor_count();
    auto query = sampler.ports.open_gpu ? sampler.ports.open_gpu()
                                        : std::unexpected(platform::GpuSetupFailure::counters_unavailable);
    // A call that succeeds but yields a null query ends in the last branch. Each path sets either
    // the query or a reason, which gpu_metric depends on, and the reason is not looked at again
    // later.
    if (query && *query) {
        sampler.gpu_query = std::move(*query);
    } else if (!query && query.error() == platform::GpuSetupFailure::engine_counter_unavailable) {
        sampler.gpu_setup_reason = metric_reason::gpu_engine_counter_unavailable;
    } else {
        sampler.gpu_setup_reason = metric_reason::gpu_counters_unavailable;
    }
    return sampler;
}

// Callers never see an exception: whatever is thrown while sampling becomes a snapshot whose state
// is unavailable, not not_running.
PerformanceSnapshot sample_performance(PerformanceSampler& sampler) noexcept {
    try {
        return take_sample(sampler);
    } catch (...) {
        return failed_sample_snapshot();
    }
}

// No sample may follow: gpu_metric would use the released query, as no setup reason is recorded
// here.
void close_performance_sampler(PerformanceSampler& sampler) noexcept {
    sampler.verification_cache.clear();
    sampler.previous_cpu_readings.clear();
    sampler.previous_process_keys.clear();
    sampler.gpu_query.reset();
}

// Adds up each process's CPU time since the previous call as a share of all logical processors.
// Any process that cannot be compared ends the calculation with a reason, so a partial sum is
// never shown.
Metric compute_cpu_metric(CpuReadings& previous, std::uint32_t logical_processor_count,
                          std::span<const CpuReading> current) {
    CpuReadings now;
    for (const auto& reading : current) now[reading.key] = {reading.cpu_time, reading.read_at};
    // The history is swapped before the first return, so that the next call compares with these
    // readings whatever this one reports.
    const CpuReadings old = std::exchange(previous, std::move(now));

    if (current.empty()) return reasoned(MetricStatus::not_running, metric_reason::roblox_not_running);
    if (logical_processor_count == 0) {
        return reasoned(MetricStatus::unavailable, metric_reason::logical_processor_count_unavailable);
    }
    double sum = 0;
    for (const auto& reading : current) {
        const auto before = old.find(reading.key);
        if (before == old.end()) return reasoned(MetricStatus::warming_up, metric_reason::process_session_changed);
        if (reading.cpu_time < before->second.cpu_time) {
            return reasoned(MetricStatus::warming_up, metric_reason::cpu_counter_reset);
        }
        // Also keeps the elapsed time below above zero, as it is a divisor.
        if (reading.read_at <= before->second.read_at) {
            return reasoned(MetricStatus::warming_up, metric_reason::cpu_first_sample);
        }
        const double elapsed_seconds = std::chrono::duration<double>(reading.read_at - before->second.read_at).count();
        // CPU time counts in units of 100 ns. A rise of 20,000,000 is 2 CPU seconds; over 1 second
        // on 8 logical processors that adds 2 / 1 / 8 * 100 = 25.
        const double cpu_seconds = static_cast<double>(reading.cpu_time - before->second.cpu_time) / 10'000'000.0;
        sum += cpu_seconds / elapsed_seconds / logical_processor_count * 100.0;
    }
    // The clocks behind the two times are read separately, so the sum can come out slightly above
    // 100.
    return ready_metric(std::min(100.0, std::max(0.0, sum)));
}

// Returns the engine's value, not the pid, when the instance name belongs to one of the player's
// processes. For `pid_42_x` the digits are `42`; if 42 is in the set, a value of 130 comes back as
// 100.
std::optional<double> parse_gpu_instance_pid(const platform::GpuEngineValue& value,
                                             const std::set<std::uint32_t>& player_pids) {
    constexpr std::string_view prefix = "pid_";
    const std::string_view name(value.name);
    if (name.size() < prefix.size() || !name.starts_with(prefix)) return std::nullopt;
    std::string_view digits = name.substr(prefix.size());
    const auto underscore = digits.find('_');
    if (underscore == std::string_view::npos) return std::nullopt;
    digits = digits.substr(0, underscore);
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint64_t pid = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        pid = pid * 10 + static_cast<std::uint64_t>(c - '0');
        // Tested after every digit, so pid is at most 4294967295 before the next multiplication
        // and cannot overflow 64 bits however long the name is.
        if (pid > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    if (!player_pids.contains(static_cast<std::uint32_t>(pid))) return std::nullopt;
    // A NaN would make the later comparisons for the maximum meaningless.
    if (!std::isfinite(value.value) || value.value < 0) return std::nullopt;
    return std::min(value.value, 100.0);
}

std::optional<double> busiest_gpu_engine(std::span<const platform::GpuEngineValue> values,
                                         const std::set<std::uint32_t>& player_pids) {
    std::optional<double> busiest;
    for (const auto& value : values) {
        if (const auto parsed = parse_gpu_instance_pid(value, player_pids)) {
            // The highest single engine is taken and not the sum: values of 30 and 55 give 55.
            // With no matching instance the result stays empty, which differs from a measured 0.
            busiest = std::max(busiest.value_or(*parsed), *parsed);
        }
    }
    return busiest;
}

// Takes no sampler, since sampling may have been interrupted halfway; the time therefore comes
// from format_sampled_at and not from the sampler's clocks. Fields not set here keep their
// defaults.
PerformanceSnapshot failed_sample_snapshot() {
    PerformanceSnapshot snapshot;
    snapshot.sampledAt = format_sampled_at();
    snapshot.robloxState = std::string(roblox_state::unavailable);
    set_all_metrics(snapshot,
                    metric_with_reason(MetricStatus::unavailable, enumeration_reason::process_enumeration_unavailable));
    snapshot.gpuSource = std::string(gpu_source_text);
    snapshot.issues.emplace_back(enumeration_reason::process_enumeration_unavailable);
    return snapshot;
}

}  // namespace qel::infra
