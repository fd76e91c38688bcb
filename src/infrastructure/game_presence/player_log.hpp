#pragma once
// The player's own log, read to learn what one running player process is doing: which game server it joined
// (game instance and place), the universe and user of that join, and when the connection was accepted. The log
// is matched to the process by its creation time. Nothing is written or cached: every call reads anew. No
// operation fails: what cannot be found, read or parsed gives nothing.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qel::infra {

// What parse_player_log extracts; every member starts absent.
struct LogSession {
    std::optional<std::int64_t> connection_time;  // Unix seconds of the accepted connection
    std::optional<std::string> place_id;
    std::optional<std::string> game_instance_id;  // lower-case hyphenated, never the nil UUID
    std::optional<std::string> universe_id;
    std::optional<std::string> user_id;

    bool operator==(const LogSession&) const = default;
};

// Where the logs live: LOCALAPPDATA as the player sees it; nothing when it is not known.
struct PlayerLogSource {
    std::function<std::optional<std::string>()> local_app_data;
};

// The player's folder as the installation search derives it.
PlayerLogSource system_player_log_source();

// The tail of the log of the process started at `started_at_unix_ms`: the "_Player_" log created closest to
// that instant and at most 120 s from it, its last 2 MiB as text (from the first full line when cut).
std::optional<std::string> read_player_log_for_process(std::uint64_t started_at_unix_ms,
                                                       const PlayerLogSource& source);

LogSession parse_player_log(std::string_view text);

// The number (1 to 20 digits, no leading zero) written after the first occurrence of `key` (lower case,
// matched ignoring ASCII case) and any white space.
std::optional<std::string> log_value_after(std::string_view line, std::string_view key);

// The user id of the process's current game session: only once its connection was accepted.
std::optional<std::string> current_player_session(std::uint64_t started_at_unix_ms, const PlayerLogSource& source);

}  // namespace qel::infra
