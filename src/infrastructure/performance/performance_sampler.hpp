#pragma once
// The performance sampler: finds the running official player processes, accepts only those whose image is the
// officially signed player, and measures them. It keeps state between samples (a verification cache, the
// previous CPU readings and process keys, the GPU query's collection count), so CPU and GPU become rates from
// the second sample of the same sampler on. A sampler belongs to one thread and takes no lock.
//
// Everything outside is reached through ports (the process source, the signature check, the GPU query, the
// clocks), so tests drive the sampler over made-up tables.

#include <chrono>
#include <compare>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string_view>

#include "infrastructure/performance/performance_snapshot.hpp"
#include "platform/gpu_source.hpp"
#include "platform/installation_detection.hpp"
#include "platform/process_source.hpp"
#include "support/time_text.hpp"

namespace qel::infra {

// One process instance: a pid reused for a new process carries another creation time.
struct ProcessKey {
    std::uint64_t creation_filetime = 0;
    std::uint32_t pid = 0;
    auto operator<=>(const ProcessKey&) const = default;
};

struct SamplerClocks {
    // A monotonic reading as a duration since an arbitrary origin.
    std::function<std::chrono::nanoseconds()> monotonic;
    // The wall clock; nothing when it cannot be read.
    std::function<std::optional<support::UnixInstant>()> wall;
};

using GpuQueryOpener =
    std::function<std::expected<std::unique_ptr<platform::GpuEngineQuery>, platform::GpuSetupFailure>()>;

struct SamplerPorts {
    std::shared_ptr<platform::ProcessSource> processes;
    platform::SignatureVerifier verify;
    GpuQueryOpener open_gpu;
    SamplerClocks clocks;
};

// /proc, the official signature check, the DRM query and the system's clocks.
SamplerPorts system_sampler_ports();

// Whether a process of the list may be the player: of the player's image name, or, when its image could not be
// read, of the player's short name. Only these are opened; the process source reads them again in every list.
bool may_be_player(const platform::ProcessListEntry& entry);

struct VerificationEntry {
    std::chrono::nanoseconds checked_at{};
    bool verified = false;
};

struct CpuReading {
    ProcessKey key;
    std::uint64_t cpu_time = 0;  // 100-ns units
    std::chrono::nanoseconds read_at{};
};

struct PreviousCpuReading {
    std::uint64_t cpu_time = 0;
    std::chrono::nanoseconds read_at{};
};

using CpuReadings = std::map<ProcessKey, PreviousCpuReading>;

struct PerformanceSampler {
    SamplerPorts ports;
    std::optional<std::uint64_t> launcher_start_unix_ms;
    std::chrono::milliseconds launcher_age_at_creation{};
    std::chrono::nanoseconds created_at{};
    std::uint32_t logical_processor_count = 0;
    std::map<ProcessKey, VerificationEntry> verification_cache;
    CpuReadings previous_cpu_readings;
    std::set<ProcessKey> previous_process_keys;
    std::unique_ptr<platform::GpuEngineQuery> gpu_query;  // absent exactly when gpu_setup_reason is set
    std::optional<std::string_view> gpu_setup_reason;
    std::uint64_t successful_collections = 0;
};

// Never fails: what cannot be read becomes state (unknown launcher start, processor count 0, a GPU reason).
PerformanceSampler new_performance_sampler(SamplerPorts ports);
PerformanceSampler new_performance_sampler();

// Never fails: every problem becomes a status, a reason or an issue. Blocks for the enumeration, the signature
// checks and the GPU collection.
PerformanceSnapshot sample_performance(PerformanceSampler& sampler) noexcept;

// Releases the caches and the GPU query. Every creator calls it once.
void close_performance_sampler(PerformanceSampler& sampler) noexcept;

// The summed CPU share of the current readings over their own intervals since the previous ones; replaces
// `previous` with the current readings in every case.
Metric compute_cpu_metric(CpuReadings& previous, std::uint32_t logical_processor_count,
                          std::span<const CpuReading> current);

// The value of an instance "pid_<n>_..." of a player process, capped at 100; nothing for anything else.
std::optional<double> parse_gpu_instance_pid(const platform::GpuEngineValue& value,
                                             const std::set<std::uint32_t>& player_pids);
std::optional<double> busiest_gpu_engine(std::span<const platform::GpuEngineValue> values,
                                         const std::set<std::uint32_t>& player_pids);

// What a sample that could not run at all reports: the state unavailable, the process list unreadable.
PerformanceSnapshot failed_sample_snapshot();

}  // namespace qel::infra
