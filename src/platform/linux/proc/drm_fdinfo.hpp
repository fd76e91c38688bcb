#pragma once
// GPU engine use from the DRM fdinfo files: each open DRM file of a process reports its client id and, per
// engine, the busy time it has accumulated ("drm-engine-<name>: <n> ns"). Utilisation is the growth of the busy
// time over the wall time between two collections.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/gpu_source.hpp"

namespace qel::platform::linux_drm {

struct DrmClientUsage {
    std::uint64_t client_id = 0;
    std::vector<std::pair<std::string, std::uint64_t>> engine_busy_ns;  // engine name, busy nanoseconds
};

// Nothing when the text names no DRM client (not a DRM file, or a driver without usage figures).
std::optional<DrmClientUsage> parse_drm_fdinfo(std::string_view text);

struct EngineReading {
    std::uint32_t pid = 0;
    DrmClientUsage usage;
};

// The rates between one collection and the next. A client seen through several descriptors (or processes) is
// counted once, under the first pid that showed it.
class EngineRates {
public:
    // Values for the engines seen both now and in the previous collection, capped at 100, named
    // "pid_<pid>_client_<id>_engine_<name>"; none on the first collection or when no time has passed.
    std::vector<GpuEngineValue> update(std::uint64_t wall_ns, const std::vector<EngineReading>& readings);

private:
    struct Key {
        std::uint64_t client_id;
        std::string engine;
        auto operator<=>(const Key&) const = default;
    };
    std::optional<std::uint64_t> previous_wall_ns_;
    std::map<Key, std::uint64_t> previous_busy_ns_;
};

}  // namespace qel::platform::linux_drm
