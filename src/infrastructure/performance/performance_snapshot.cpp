/*
 * Builds metrics and the starting snapshot, and turns snapshots into JSON in two stages. The value
 * functions nest: a snapshot's object embeds those of its metrics and processes, and the text
 * functions pass the finished tree to the compact writer. Objects are ordered, so the order of the
 * assignments is the order of the keys in the text. Nothing here keeps state between calls.
 */
#include "infrastructure/performance/performance_snapshot.hpp"

#include <cmath>

#include "support/strict_json.hpp"
#include "support/time_text.hpp"

namespace qel::infra {

namespace {

// Tests presence, not the number: a stored 0 is written as 0, and only an absent number becomes
// null.
nlohmann::ordered_json optional_number(const std::optional<std::uint64_t>& number) {
    return number ? nlohmann::ordered_json(*number) : nlohmann::ordered_json(nullptr);
}

}  // namespace

std::string_view serialize_metric_status_field(MetricStatus status) {
    switch (status) {
        case MetricStatus::ready: return "ready";
        case MetricStatus::warming_up: return "warming_up";
        case MetricStatus::unavailable: return "unavailable";
        case MetricStatus::not_running: return "not_running";
    }
    // Reached only by a value outside the enumerators, such as one made by a cast. The switch has
    // no default, so compilers can warn when a new status lacks a case.
    return "unavailable";
}

Metric ready_metric(double value) { return Metric{value, MetricStatus::ready, std::nullopt}; }

// Copies the reason, so the view need not outlive the call. Passing `ready` here would break the
// pairing of status and value.
Metric metric_with_reason(MetricStatus status, std::string_view reason) {
    return Metric{std::nullopt, status, std::string(reason)};
}

// Keeps all three keys in every case: a warming metric with reason first_sample gives
// {"value":null,"status":"warming_up","reason":"first_sample"}. The status is written as stored,
// so a non-finite value changes only `value` to null.
nlohmann::ordered_json metric_to_value(const Metric& metric) {
    auto value = nlohmann::ordered_json::object();
    // Infinities and NaN have no JSON form; the compact writer gives every finite value its shortest form.
    if (metric.value && std::isfinite(*metric.value)) {
        value["value"] = *metric.value;
    } else {
        value["value"] = nullptr;
    }
    value["status"] = std::string(serialize_metric_status_field(metric.status));
    value["reason"] = metric.reason ? nlohmann::ordered_json(*metric.reason) : nlohmann::ordered_json(nullptr);
    return value;
}

nlohmann::ordered_json player_process_to_value(const PlayerProcess& process) {
    auto value = nlohmann::ordered_json::object();
    value["pid"] = process.pid;
    value["startedAtUnixMs"] = process.startedAtUnixMs;
    value["uptimeSeconds"] = process.uptimeSeconds;
    return value;
}

// The keys are part of the output format, so renaming or reordering an assignment changes the
// text.
nlohmann::ordered_json performance_snapshot_to_value(const PerformanceSnapshot& snapshot) {
    auto value = nlohmann::ordered_json::object();
    value["sampledAt"] = snapshot.sampledAt;
    value["launcherStartedAtUnixMs"] = optional_number(snapshot.launcherStartedAtUnixMs);
    value["launcherUptimeSeconds"] = snapshot.launcherUptimeSeconds;
    value["robloxState"] = snapshot.robloxState;
    value["processCount"] = snapshot.processCount;
    value["robloxUptimeSeconds"] = optional_number(snapshot.robloxUptimeSeconds);
    value["logicalProcessorCount"] = snapshot.logicalProcessorCount;
    value["physicalMemoryTotalBytes"] = optional_number(snapshot.physicalMemoryTotalBytes);
    value["cpuPercent"] = metric_to_value(snapshot.cpuPercent);
    value["gpuPercent"] = metric_to_value(snapshot.gpuPercent);
    value["memoryWorkingSetBytes"] = metric_to_value(snapshot.memoryWorkingSetBytes);
    value["memoryPrivateBytes"] = metric_to_value(snapshot.memoryPrivateBytes);
    value["memoryPercent"] = metric_to_value(snapshot.memoryPercent);
    // Starts as an explicit array so that no processes gives [] and not null; `issues` below does
    // the same.
    auto processes = nlohmann::ordered_json::array();
    for (const auto& process : snapshot.processes) processes.push_back(player_process_to_value(process));
    value["processes"] = std::move(processes);
    value["gpuSource"] = snapshot.gpuSource;
    auto issues = nlohmann::ordered_json::array();
    for (const auto& text : snapshot.issues) issues.push_back(text);
    value["issues"] = std::move(issues);
    return value;
}

std::string serialize_metric(const Metric& metric) { return support::to_compact_text(metric_to_value(metric)); }

std::string serialize_player_process(const PlayerProcess& process) {
    return support::to_compact_text(player_process_to_value(process));
}

std::string serialize_performance_snapshot(const PerformanceSnapshot& snapshot) {
    return support::to_compact_text(performance_snapshot_to_value(snapshot));
}

PerformanceSnapshot clone_performance_snapshot(const PerformanceSnapshot& snapshot) { return snapshot; }

// Fields not set here keep their defaults: counts and uptimes are 0, optional numbers are absent
// and both lists are empty.
PerformanceSnapshot initial_performance_snapshot(std::string sampled_at) {
    const Metric warming = metric_with_reason(MetricStatus::warming_up, metric_reason::first_sample);
    PerformanceSnapshot snapshot;
    snapshot.sampledAt = std::move(sampled_at);
    snapshot.robloxState = std::string(roblox_state::unavailable);
    snapshot.cpuPercent = warming;
    snapshot.gpuPercent = warming;
    snapshot.memoryWorkingSetBytes = warming;
    snapshot.memoryPrivateBytes = warming;
    snapshot.memoryPercent = warming;
    snapshot.gpuSource = std::string(gpu_source_text);
    return snapshot;
}

std::string format_sampled_at() {
    auto text = support::current_time_text();
    return text ? std::move(*text) : std::string();
}

}  // namespace qel::infra
