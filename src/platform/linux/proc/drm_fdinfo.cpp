/*
 * Turns the text of DRM fdinfo files into busy percentages per engine. parse_drm_fdinfo extracts
 * one descriptor's client id and accumulated engine times; EngineRates::update merges such
 * readings by client and engine and compares them with the totals kept from its previous call.
 * Successive collections therefore have to go through the same EngineRates object.
 */
#include "platform/linux/proc/drm_fdinfo.hpp"

#include <algorithm>
#include <charconv>

#include "platform/linux/proc/proc_files.hpp"

namespace qel::platform::linux_drm {

namespace {

using linux_proc::parse_decimal;

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

}  // namespace

std::optional<DrmClientUsage> parse_drm_fdinfo(std::string_view text) {
    constexpr std::string_view engine_prefix = "drm-engine-";
    constexpr std::string_view capacity_prefix = "drm-engine-capacity-";
    std::optional<std::uint64_t> client_id;
    DrmClientUsage usage;
    std::size_t at = 0;
    while (at < text.size()) {
        auto end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(at, end - at);
        // Without a final newline, end is text.size(), so at passes the end and the loop stops.
        at = end + 1;
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, colon);
        const std::string_view value = trim(line.substr(colon + 1));
        if (key == "drm-client-id") {
            // An id that is not a plain number leaves this empty, and the text then yields no
            // usage at all.
            client_id = parse_decimal(value);
        } else if (key.starts_with(engine_prefix) && !key.starts_with(capacity_prefix) &&
                   key.size() > engine_prefix.size() && value.ends_with(" ns")) {
            // Drops the three characters of " ns" before parsing: "drm-engine-render: 1200 ns"
            // gives engine "render" and 1200.
            if (auto busy = parse_decimal(trim(value.substr(0, value.size() - 3)))) {
                usage.engine_busy_ns.emplace_back(std::string(key.substr(engine_prefix.size())), *busy);
            }
        }
    }
    if (!client_id) return std::nullopt;
    usage.client_id = *client_id;
    return usage;
}

std::vector<GpuEngineValue> EngineRates::update(std::uint64_t wall_ns, const std::vector<EngineReading>& readings) {
    std::map<Key, std::uint64_t> busy;
    std::map<Key, std::uint32_t> owner;
    for (const auto& reading : readings) {
        for (const auto& [engine, ns] : reading.usage.engine_busy_ns) {
            Key key{reading.usage.client_id, engine};
            // The first reading of a key wins, and the same insertion records its pid, so owner
            // has an entry for every key of busy and owner.at below finds one.
            if (busy.emplace(key, ns).second) owner.emplace(std::move(key), reading.pid);
        }
    }

    std::vector<GpuEngineValue> values;
    if (previous_wall_ns_ && wall_ns > *previous_wall_ns_) {
        const double elapsed = static_cast<double>(wall_ns - *previous_wall_ns_);
        for (const auto& [key, ns] : busy) {
            const auto before = previous_busy_ns_.find(key);
            // The second test also keeps the unsigned subtraction below from wrapping.
            if (before == previous_busy_ns_.end() || ns < before->second) continue;  // new, or the client restarted
            // Growth of 250,000,000 ns over 1,000,000,000 ns gives 25 percent.
            const double percent = static_cast<double>(ns - before->second) / elapsed * 100.0;
            values.push_back({"pid_" + std::to_string(owner.at(key)) + "_client_" + std::to_string(key.client_id) +
                                  "_engine_" + key.engine,
                              std::min(percent, 100.0)});
        }
    }
    // The baseline moves even when no values came out. Clients absent now are forgotten, so one
    // that returns later needs two collections again.
    previous_wall_ns_ = wall_ns;
    previous_busy_ns_ = std::move(busy);
    return values;
}

}  // namespace qel::platform::linux_drm
