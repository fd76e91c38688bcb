#pragma once
// The Discord activity that describes what the running player does: idle on its home screen, running without a
// log to read, or in an experience with its name, icon, join time and the buttons to join the same server and
// to open the player's profile. It reads the player's log and asks the games and thumbnails services, keeping
// their answers briefly, and never fails: missing data just gives a plainer activity. Used only on the Discord
// worker's thread; there is no lock.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "infrastructure/performance/performance_snapshot.hpp"
#include "support/https_client.hpp"

namespace qel::infra {

using PresenceInstant = std::chrono::steady_clock::time_point;

// How often the same process is described anew, and how long answers of the services are kept.
inline constexpr std::chrono::seconds presence_rebuild_interval{2};
inline constexpr std::chrono::seconds game_info_retry_after{30};    // when no name came back
inline constexpr std::chrono::seconds game_info_keep_for{300};      // when a name came back
inline constexpr std::size_t game_info_cache_limit = 32;
inline constexpr std::chrono::seconds presence_request_limit{3};

// What the presence reads of the world; the defaults are the real clocks, log and services.
struct PresenceEnvironment {
    std::function<PresenceInstant()> steady_now;
    // The system clock in whole Unix seconds; a clock before 1970 gives 0.
    std::function<std::int64_t()> unix_seconds_now;
    // The tail of the log of the player process started at the given Unix millisecond, or nothing.
    std::function<std::optional<std::string>(std::uint64_t)> read_log;
    // Time limit of each web request; tests shorten it.
    std::chrono::milliseconds request_limit = presence_request_limit;
    // Only tests set these (trusted roots and connect-to entries towards 127.0.0.1).
    std::optional<std::filesystem::path> ca_file;
    std::vector<std::string> connect_to;
};

PresenceEnvironment system_presence_environment();

struct GameInfo {
    std::optional<std::string> name;
    std::optional<std::string> icon_url;  // only ever together with a name
    PresenceInstant fetched_at;
};

struct PresenceState {
    std::optional<std::pair<std::uint32_t, std::uint64_t>> last_process;  // pid and startedAtUnixMs
    std::optional<PresenceInstant> last_built_at;
    std::optional<nlohmann::json> last_activity;
    std::optional<support::HttpsClient> web_client;  // absent when it could not be created
    std::map<std::string, GameInfo> game_info_cache;
    PresenceEnvironment environment;
};

// A web client with a 3 s limit per request that follows no redirect, an empty cache, nothing built yet.
PresenceState new_presence_state(PresenceEnvironment environment = system_presence_environment());

// The activity of the earliest started player process of the snapshot; nothing when it lists none (the state
// is then left alone). The same process is described anew at most every 2 s; in between the last activity is
// given again without reading anything.
std::optional<nlohmann::json> build_game_presence(PresenceState& state, const PerformanceSnapshot& snapshot);

}  // namespace qel::infra
