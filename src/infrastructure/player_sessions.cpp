/*
 * Works from fresh process samples: one path lists the running players as sessions and turns them
 * into JSON, the other asks one of them to close. A session listed earlier is therefore looked up
 * again, by pid and creation time, before any window is touched. Closing then walks the top-level
 * windows and counts in a CloseRequestContext how many took the message, and that count alone
 * decides success.
 */
#include "infrastructure/player_sessions.hpp"

#include <algorithm>

#include "support/strict_json.hpp"

namespace qel::infra {

SessionEnvironment system_session_environment() {
    return SessionEnvironment{&take_one_shot_sample, system_player_log_source(),
                              [] { return platform::open_desktop_windows(); }};
}

Result<std::vector<PlayerSession>> player_sessions_task(const SessionEnvironment& environment) {
    const PerformanceSnapshot sample = environment.sample ? environment.sample() : PerformanceSnapshot{};
    // Only this state fails; in any other, a sample without processes gives a successful empty
    // list.
    if (sample.robloxState == roblox_state::unavailable) return fail("PLAYER_STATUS_UNAVAILABLE");
    return sessions_from_processes(sample.processes, environment.logs);
}

std::vector<PlayerSession> sessions_from_processes(const std::vector<PlayerProcess>& processes,
                                                   const PlayerLogSource& logs) {
    std::vector<PlayerSession> sessions;
    sessions.reserve(processes.size());
    for (const PlayerProcess& process : processes) {
        sessions.push_back(PlayerSession{process.pid, process.startedAtUnixMs,
                                         current_player_session(process.startedAtUnixMs, logs)});
    }
    return sessions;
}

Status close_player_session(std::uint32_t pid, std::uint64_t started_at_unix_ms,
                            const SessionEnvironment& environment) {
    const PerformanceSnapshot sample = environment.sample ? environment.sample() : PerformanceSnapshot{};
    // The sample's state is not consulted. With pid 4120 started at 1000 requested and 4120
    // started at 9000 sampled, nothing matches and no message is posted.
    const bool same_session = std::ranges::any_of(sample.processes, [&](const PlayerProcess& process) {
        return process.pid == pid && process.startedAtUnixMs == started_at_unix_ms;
    });
    if (!same_session) return fail("PLAYER_SESSION_CHANGED");

    CloseRequestContext context{0, pid};
    if (auto windows = environment.open_windows ? environment.open_windows() : nullptr) {
        windows->for_each_top_level_window(
            [&](platform::WindowId window) { return close_window_if_owned(*windows, window, context); });
    }
    if (context.accepted == 0) return fail("PLAYER_WINDOW_NOT_FOUND");
    return {};
}

bool close_window_if_owned(platform::DesktopWindows& windows, platform::WindowId window,
                           CloseRequestContext& context) {
    // The order matters: the message is posted only after the owner and visibility tests pass.
    if (windows.window_owner_pid(window) == context.pid && windows.window_visible(window) &&
        windows.post_close_message(window))
        ++context.accepted;
    // Going on after a success lets a player with several windows get the message in each.
    return true;
}

nlohmann::ordered_json player_session_to_value(const PlayerSession& session) {
    auto value = nlohmann::ordered_json::object();
    value["pid"] = session.pid;
    value["startedAtUnixMs"] = session.startedAtUnixMs;
    value["userId"] = session.userId ? nlohmann::ordered_json(*session.userId) : nlohmann::ordered_json(nullptr);
    return value;
}

std::string serialize_player_session(const PlayerSession& session) {
    return support::to_compact_text(player_session_to_value(session));
}

std::string serialize_player_sessions(const std::vector<PlayerSession>& sessions) {
    // Starting from an explicit array makes an empty list come out as [] and not null.
    auto array = nlohmann::ordered_json::array();
    for (const auto& session : sessions) array.push_back(player_session_to_value(session));
    return support::to_compact_text(array);
}

}  // namespace qel::infra
