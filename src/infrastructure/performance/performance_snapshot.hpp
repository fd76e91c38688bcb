#pragma once
// One sample of the player's processes and their use of the machine: the record the sampler produces, the
// workers share, and the monitor view and presence read. It is a plain value; copies are independent. It is
// only ever written as JSON, never read back.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace qel::infra {

enum class MetricStatus { ready, warming_up, unavailable, not_running };

// One figure. `value` is present exactly when the status is ready, `reason` exactly when it is not.
struct Metric {
    std::optional<double> value;
    MetricStatus status = MetricStatus::unavailable;
    std::optional<std::string> reason;

    bool operator==(const Metric&) const = default;
};

// One verified running instance of the official player. `pid` with `startedAtUnixMs` identifies the instance:
// a reused pid carries another creation time.
struct PlayerProcess {
    std::uint32_t pid = 0;
    std::uint64_t startedAtUnixMs = 0;
    std::uint64_t uptimeSeconds = 0;

    bool operator==(const PlayerProcess&) const = default;
};

// Fields in the order of the JSON form.
struct PerformanceSnapshot {
    std::string sampledAt;  // RFC 3339 in UTC, empty when the time could not be formatted
    std::optional<std::uint64_t> launcherStartedAtUnixMs;
    std::uint64_t launcherUptimeSeconds = 0;
    std::string robloxState;  // one of the roblox_state texts
    std::uint64_t processCount = 0;
    std::optional<std::uint64_t> robloxUptimeSeconds;
    std::uint32_t logicalProcessorCount = 0;
    std::optional<std::uint64_t> physicalMemoryTotalBytes;
    Metric cpuPercent;
    Metric gpuPercent;
    Metric memoryWorkingSetBytes;
    Metric memoryPrivateBytes;
    Metric memoryPercent;
    std::vector<PlayerProcess> processes;
    std::string gpuSource;
    std::vector<std::string> issues;

    bool operator==(const PerformanceSnapshot&) const = default;
};

namespace roblox_state {
inline constexpr std::string_view running = "running";
inline constexpr std::string_view not_running = "not_running";
// The state could not be established; also the state before the first sample.
inline constexpr std::string_view unavailable = "unavailable";
}  // namespace roblox_state

// Why the process list gave no usable state; each is also the last issue of such a sample.
namespace enumeration_reason {
inline constexpr std::string_view process_enumeration_unavailable = "process_enumeration_unavailable";
inline constexpr std::string_view process_enumeration_incomplete = "process_enumeration_incomplete";
inline constexpr std::string_view official_process_unavailable = "official_process_unavailable";
}  // namespace enumeration_reason

namespace metric_reason {
inline constexpr std::string_view first_sample = "first_sample";  // only in the initial snapshot
inline constexpr std::string_view roblox_not_running = "roblox_not_running";
inline constexpr std::string_view logical_processor_count_unavailable = "logical_processor_count_unavailable";
inline constexpr std::string_view process_session_changed = "process_session_changed";
inline constexpr std::string_view cpu_counter_reset = "cpu_counter_reset";
inline constexpr std::string_view cpu_first_sample = "cpu_first_sample";
inline constexpr std::string_view gpu_counters_unavailable = "gpu_counters_unavailable";
inline constexpr std::string_view gpu_engine_counter_unavailable = "gpu_engine_counter_unavailable";
inline constexpr std::string_view gpu_collection_failed = "gpu_collection_failed";
inline constexpr std::string_view gpu_first_sample = "gpu_first_sample";
inline constexpr std::string_view gpu_values_unavailable = "gpu_values_unavailable";
inline constexpr std::string_view gpu_instances_changing = "gpu_instances_changing";
inline constexpr std::string_view gpu_process_engine_not_reported = "gpu_process_engine_not_reported";
inline constexpr std::string_view process_memory_unavailable = "process_memory_unavailable";
inline constexpr std::string_view physical_memory_unavailable = "physical_memory_unavailable";
}  // namespace metric_reason

// Remarks on a sample, listed here in the order they are added.
namespace issue {
inline constexpr std::string_view some_processes_unverified_or_unavailable = "some_processes_unverified_or_unavailable";
inline constexpr std::string_view summed_working_sets_can_share_pages = "summed_working_sets_can_share_pages";
inline constexpr std::string_view launcher_creation_time_unavailable = "launcher_creation_time_unavailable";
}  // namespace issue

// How gpuPercent is measured; the text is part of the format the front end reads and stays as it is.
inline constexpr std::string_view gpu_source_text = "windows_pdh_gpu_engine_busiest_process_engine";

// "ready", "warming_up", "unavailable" or "not_running".
std::string_view serialize_metric_status_field(MetricStatus status);

Metric ready_metric(double value);
Metric metric_with_reason(MetricStatus status, std::string_view reason);

// JSON values, for embedding in larger documents.
nlohmann::ordered_json metric_to_value(const Metric& metric);
nlohmann::ordered_json player_process_to_value(const PlayerProcess& process);
nlohmann::ordered_json performance_snapshot_to_value(const PerformanceSnapshot& snapshot);

// Compact JSON texts. Optional numbers are written as null, never left out; a metric value is written in the
// shortest form that reads back to the same double, and as null when absent or not finite.
std::string serialize_metric(const Metric& metric);
std::string serialize_player_process(const PlayerProcess& process);
std::string serialize_performance_snapshot(const PerformanceSnapshot& snapshot);

PerformanceSnapshot clone_performance_snapshot(const PerformanceSnapshot& snapshot);

// The snapshot that stands before the first sample: state unavailable, nothing measured, every metric warming
// up with the reason first_sample.
PerformanceSnapshot initial_performance_snapshot(std::string sampled_at);

// The current time as RFC 3339 text in UTC, or the empty text when it cannot be formatted. Never fails.
std::string format_sampled_at();

}  // namespace qel::infra
