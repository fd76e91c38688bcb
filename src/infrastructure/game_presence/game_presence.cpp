/*
 * Turns a snapshot of running player processes into the activity to show. The process that started
 * earliest is chosen and its log parsed; a join that belongs to this run leads to a web lookup of
 * name and icon and, if complete, to an activity with buttons, otherwise a plain one is built.
 * `PresenceState` carries two caches between calls: the last activity of the chosen process, and
 * web answers by universe id. The calls change that state without a lock of their own, and its
 * clock and log functions must be set beforehand.
 */
#include "infrastructure/game_presence/game_presence.hpp"

#include <algorithm>

#include "domain/official_web.hpp"
#include "infrastructure/game_presence/player_log.hpp"
#include "infrastructure/game_presence/presence_lookup.hpp"
#include "infrastructure/game_presence/presence_texts.hpp"
#include "support/form_urlencoded.hpp"

namespace qel::infra {
namespace {

constexpr const char* home_state_text = "홈 화면";
constexpr const char* running_state_text = "Roblox 실행 중";
constexpr const char* playing_details_text = "게임 플레이 중";
constexpr const char* join_button_label = "해당 서버 참가";
constexpr const char* profile_button_label = "플레이 계정 프로필";
constexpr const char* place_state_prefix = "Roblox · Place ";

nlohmann::json plain_activity(const char* state_text, std::uint64_t start_seconds) {
    return nlohmann::json{{"details", "Roblox"},
                          {"state", state_text},
                          {"timestamps", {{"start", start_seconds}}},
                          {"type", 0}};
}

std::string join_address(const std::string& place_id, const std::string& game_instance_id) {
    // Both come from the log as digits and a lower-case UUID, which form encoding leaves as they are.
    std::string address = domain::start_experience_base_address();
    address += '?';
    address += support::form_urlencoded_pair(domain::place_id_query_key, place_id);
    address += '&';
    address += support::form_urlencoded_pair(domain::game_instance_id_query_key, game_instance_id);
    return address;
}

std::string profile_address(const std::string& user_id) {
    std::string path(domain::profile_path_prefix);
    path += user_id;
    path += domain::profile_path_suffix;
    return domain::official_website_address(path);
}

// Needs the place id, the game instance id and the connection time, which are dereferenced here;
// `build_game_presence` tests them before calling. The profile button depends on a known user id,
// so there are one or two buttons, the join button first.
nlohmann::json in_game_activity(const LogSession& session, const GameInfo& info) {
    const std::string state_text = info.name ? *info.name : place_state_prefix + *session.place_id;
    nlohmann::json buttons = nlohmann::json::array();
    buttons.push_back({{"label", join_button_label}, {"url", join_address(*session.place_id, *session.game_instance_id)}});
    if (session.user_id) buttons.push_back({{"label", profile_button_label}, {"url", profile_address(*session.user_id)}});
    nlohmann::json activity{{"buttons", std::move(buttons)},
                            {"details", playing_details_text},
                            {"state", state_text},
                            {"timestamps", {{"start", static_cast<std::uint64_t>(*session.connection_time)}}},
                            {"type", 0}};
    if (info.name && info.icon_url) activity["assets"] = {{"large_image", *info.icon_url}, {"large_text", state_text}};
    return activity;
}

// The name alone picks the lifetime: an entry with a name but no icon is kept for the full time,
// and its icon is not asked for again until then.
bool is_fresh(const GameInfo& info, PresenceInstant now) {
    const auto age = now - info.fetched_at;
    return age < (info.name ? game_info_keep_for : game_info_retry_after);
}

// Each failed step returns what is known so far. The icon is requested only once a name is found,
// so a failed name lookup skips the second request.
GameInfo ask_services(const support::HttpsClient& client, const std::string& universe_id) {
    GameInfo info;
    if (const auto games = fetch_json(client, games_query_address(universe_id))) {
        info.name = find_game_name(universe_id, *games);
    }
    if (!info.name) return info;
    const auto icons = fetch_json(client, icon_query_address(universe_id));
    if (!icons) return info;
    const auto entry = find_icon_entry(universe_id, *icons);
    if (!entry) return info;
    info.icon_url = accept_icon_url(completed_image_url(*entry));
    return info;
}

GameInfo look_up_game_info(PresenceState& state, const std::string& universe_id) {
    const PresenceInstant now = state.environment.steady_now();
    const auto cached = state.game_info_cache.find(universe_id);
    if (cached != state.game_info_cache.end() && is_fresh(cached->second, now)) return cached->second;
    GameInfo info = state.web_client ? ask_services(*state.web_client, universe_id) : GameInfo{};
    // An answer without a name is kept too, so a failing service is asked again only after the shorter wait.
    info.fetched_at = state.environment.steady_now();
    // At the limit the whole cache is emptied, even when the id being stored is already in it, and
    // then holds just this entry. The iterator `cached` must not be used from here on.
    if (state.game_info_cache.size() > game_info_cache_limit - 1) state.game_info_cache.clear();
    state.game_info_cache.insert_or_assign(universe_id, info);
    return info;
}

std::int64_t system_unix_seconds() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    // A clock set before 1970 gives 0 instead of a negative number.
    return std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
}

}  // namespace

PresenceEnvironment system_presence_environment() {
    PresenceEnvironment environment;
    environment.steady_now = [] { return std::chrono::steady_clock::now(); };
    environment.unix_seconds_now = system_unix_seconds;
    environment.read_log = [](std::uint64_t started_at_unix_ms) {
        return read_player_log_for_process(started_at_unix_ms, system_player_log_source());
    };
    return environment;
}

// If the client cannot be created, `web_client` stays empty and lookups yield no name rather than
// an error. The options are copied out of the environment before it is moved into the state, so
// that order has to stay.
PresenceState new_presence_state(PresenceEnvironment environment) {
    PresenceState state;
    support::HttpsClientOptions options;
    options.total_timeout = environment.request_limit;
    options.ca_file = environment.ca_file;
    options.connect_to = environment.connect_to;
    if (auto client = support::HttpsClient::create(std::move(options))) state.web_client.emplace(std::move(*client));
    state.environment = std::move(environment);
    return state;
}

// Without a process there is no activity, but the remembered one stays: the same process seen
// again within the rebuild interval gets it back without its log being read.
std::optional<nlohmann::json> build_game_presence(PresenceState& state, const PerformanceSnapshot& snapshot) {
    if (snapshot.processes.empty()) return std::nullopt;
    // min_element keeps the first of equal starts.
    const PlayerProcess& process = *std::min_element(
        snapshot.processes.begin(), snapshot.processes.end(),
        [](const PlayerProcess& a, const PlayerProcess& b) { return a.startedAtUnixMs < b.startedAtUnixMs; });
    // The start time belongs to the key because the system can give the same pid to a later
    // process.
    const std::pair<std::uint32_t, std::uint64_t> chosen{process.pid, process.startedAtUnixMs};
    const PresenceInstant now = state.environment.steady_now();
    if (state.last_process == chosen && state.last_built_at && state.last_activity &&
        now - *state.last_built_at < presence_rebuild_interval) {
        return state.last_activity;
    }
    state.last_process = chosen;
    // Stamped before the log and the web are read, so the time they take counts towards the
    // interval.
    state.last_built_at = now;

    // Rounded down to whole seconds to compare with the join time: a start at 1,000,900 ms becomes
    // 1,000, so a join logged at 1,000 passes the test below, while one at 999 is taken as left
    // from an earlier run.
    const std::uint64_t start_seconds = process.startedAtUnixMs / 1000;
    nlohmann::json activity = plain_activity(home_state_text, start_seconds);
    if (const auto log = state.environment.read_log(process.startedAtUnixMs); !log) {
        activity = plain_activity(running_state_text, start_seconds);
    } else {
        const LogSession session = parse_player_log(*log);
        const auto joined = session.connection_time;
        // The sign is tested before the cast, since a negative value would turn into a huge
        // unsigned one and pass as later than the start. A join later than the current time is
        // refused too.
        const bool joined_in_this_run = joined && *joined >= 0 && static_cast<std::uint64_t>(*joined) >= start_seconds &&
                                        *joined <= state.environment.unix_seconds_now();
        if (joined_in_this_run) {
            // Asked before the test below, so the cache fills even while the join is incomplete.
            const GameInfo info = session.universe_id ? look_up_game_info(state, *session.universe_id) : GameInfo{};
            // With either id missing, the home activity built above stays.
            if (session.place_id && session.game_instance_id) activity = in_game_activity(session, info);
        }
    }
    state.last_activity = activity;
    return activity;
}

}  // namespace qel::infra
