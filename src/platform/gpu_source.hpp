#pragma once
// The GPU engine figures of chosen processes: each collection gives, per engine instance that a process uses,
// its utilisation in percent over the time since the previous collection of the same query. The product reads
// the DRM file descriptors' fdinfo; tests give made-up values.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace qel::platform {

// One engine instance; its name begins with "pid_<pid>_" for the process that uses it.
struct GpuEngineValue {
    std::string name;
    double value = 0;
};

enum class GpuSetupFailure {
    counters_unavailable,        // no GPU whose use can be read on this machine
    engine_counter_unavailable,  // the GPU's engines cannot be read
};

enum class GpuCollectionFailure {
    collection_failed,   // the figures could not be gathered this time
    values_unavailable,  // they were gathered but could not be read out
};

class GpuEngineQuery {
public:
    virtual ~GpuEngineQuery() = default;
    // One collection over the given processes. An engine instance first seen in this collection has no rate yet
    // and is not listed.
    virtual std::expected<std::vector<GpuEngineValue>, GpuCollectionFailure> collect(
        std::span<const std::uint32_t> pids) = 0;
};

// A query over this machine's DRM devices.
std::expected<std::unique_ptr<GpuEngineQuery>, GpuSetupFailure> open_system_gpu_query();

}  // namespace qel::platform
