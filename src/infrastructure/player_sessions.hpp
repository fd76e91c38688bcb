#pragma once
// The running official players as sessions (process id, creation time, the user id its log names), and the
// request that one of them close: the standard close message posted to each of its visible top-level windows.
// A request only asks; nothing waits for the process to end, and nothing terminates it. Every call takes its
// own one-shot sample and keeps no state. Blocks; never runs on the main thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "infrastructure/game_presence/player_log.hpp"
#include "infrastructure/performance/one_shot_sample.hpp"
#include "platform/desktop_windows.hpp"
#include "support/app_error.hpp"

namespace qel::infra {

// Two sessions are the same only when pid and startedAtUnixMs are both equal: a reused pid has another
// creation time.
struct PlayerSession {
    std::uint32_t pid = 0;
    std::uint64_t startedAtUnixMs = 0;
    std::optional<std::string> userId;

    bool operator==(const PlayerSession&) const = default;
};

// What the sessions ask of their surroundings.
struct SessionEnvironment {
    OneShotSampler sample;
    PlayerLogSource logs;
    platform::DesktopWindowsOpener open_windows;  // nothing: no desktop, so no window to close
};

// The real sampler, the player's logs folder and the default display.
SessionEnvironment system_session_environment();

// The sessions of the sampled player processes, or PLAYER_STATUS_UNAVAILABLE when the sample could not tell.
Result<std::vector<PlayerSession>> player_sessions_task(const SessionEnvironment& environment);

// One session per process, in the same order, each with the user id of its own log.
std::vector<PlayerSession> sessions_from_processes(const std::vector<PlayerProcess>& processes,
                                                   const PlayerLogSource& logs);

// PLAYER_SESSION_CHANGED unless a sampled player has exactly this pid and creation time; PLAYER_WINDOW_NOT_FOUND
// when no visible top-level window of it took the close message (no desktop included).
Status close_player_session(std::uint32_t pid, std::uint64_t started_at_unix_ms,
                            const SessionEnvironment& environment);

// What the window walk carries from window to window.
struct CloseRequestContext {
    std::uint32_t accepted = 0;  // windows that took the close message
    std::uint32_t pid = 0;
};

// Posts the close message to `window` when the target process owns it and it is visible; always continues.
bool close_window_if_owned(platform::DesktopWindows& windows, platform::WindowId window,
                           CloseRequestContext& context);

// {"pid":…,"startedAtUnixMs":…,"userId":"…" or null}
nlohmann::ordered_json player_session_to_value(const PlayerSession& session);
std::string serialize_player_session(const PlayerSession& session);
// The JSON array the player_sessions command answers.
std::string serialize_player_sessions(const std::vector<PlayerSession>& sessions);

}  // namespace qel::infra
