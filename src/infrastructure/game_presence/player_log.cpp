/*
 * Picks the log file created nearest to a process start, reads its tail and replays it line by
 * line into the state of the latest game session. Bytes become UTF-8 text first, and LogParser
 * then takes the lines in file order. That order matters: a join or a leave wipes what earlier
 * lines gave, while load-time and connection lines fill in the session open at that moment. What
 * is left at the end therefore describes the last join in the text, or nothing of it once a leave
 * followed. Ids stay text throughout and are never turned into numbers.
 */
#include "infrastructure/game_presence/player_log.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

#include "domain/official_installation.hpp"
#include "platform/folder_listing.hpp"
#include "platform/player_folders.hpp"
#include "support/file_read.hpp"
#include "support/text_rules.hpp"
#include "support/uuid.hpp"

namespace qel::infra {

namespace fs = std::filesystem;

namespace {

// The markers are matched with exact case and anywhere in a line, unlike the keys given to
// log_value_after.
constexpr std::string_view leave_marker = "leaveUGCGameInternal";
constexpr std::string_view network_marker = "[FLog::Network]";
constexpr std::string_view disconnect_marker = "Sending disconnect";
constexpr std::string_view join_marker = "[FLog::Output] ! Joining game '";
// Must stay a part of join_marker: join() searches for it without checking that it was found.
constexpr std::string_view join_text_marker = "! Joining game '";
constexpr std::string_view join_place_marker = "' place ";
constexpr std::string_view load_time_marker = "[FLog::GameJoinLoadTime]";
constexpr std::string_view network_client_marker = "[DFLog::NetworkClient]";
constexpr std::string_view accepted_marker = "Connection accepted";

constexpr std::size_t max_id_digits = 20;

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The leading run of ASCII digits when it is an id: 1 to 20 digits, the first not "0".
std::optional<std::string> leading_id(std::string_view text) {
    std::size_t digits = 0;
    while (digits < text.size() && is_digit(text[digits])) ++digits;
    // A longer run is refused whole, not cut: 21 digits give nothing, while "1818, x" gives
    // "1818".
    if (digits == 0 || digits > max_id_digits || text[0] == '0') return std::nullopt;
    return std::string(text.substr(0, digits));
}

// The byte length of the White_Space character at the start of `text`, or 0.
std::size_t white_space_length(std::string_view text) {
    // Tries longer prefixes until one decodes, which is then exactly one character; no White_Space
    // character needs more than three bytes in UTF-8. For the no-break space, C2 alone fails and
    // C2 A0 decodes, so the answer is 2.
    for (std::size_t length = 1; length <= 3 && length <= text.size(); ++length) {
        const auto decoded = support::decode_utf8(text.substr(0, length));
        if (decoded && decoded->size() == 1) return support::is_white_space((*decoded)[0]) ? length : 0;
    }
    return 0;
}

bool is_log_name(std::string_view name) {
    // The excluded part rules a name out even when marker and suffix both match.
    return contains(name, domain::player_log_name_marker) && name.size() >= 4 &&
           name.ends_with(domain::player_log_name_suffix) && !contains(name, domain::player_log_name_excluded);
}

// Checks the bounds itself, so callers may pass a position past the end of the text.
std::optional<int> two_digits(std::string_view text, std::size_t at) {
    if (at + 2 > text.size() || !is_digit(text[at]) || !is_digit(text[at + 1])) return std::nullopt;
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

// An RFC 3339 date-time with its UTC offset, in whole Unix seconds (the fraction dropped); nothing when the
// text is anything more or less. A leap second counts as the second before it.
std::optional<std::int64_t> parse_rfc3339_seconds(std::string_view text) {
    // The shortest accepted form, "2024-01-02T03:04:05Z", has 20 characters, so the fixed
    // positions below all exist.
    if (text.size() < 20) return std::nullopt;
    for (std::size_t i = 0; i < 4; ++i)
        if (!is_digit(text[i])) return std::nullopt;
    const int year = (text[0] - '0') * 1000 + (text[1] - '0') * 100 + (text[2] - '0') * 10 + (text[3] - '0');
    const auto month = two_digits(text, 5), day = two_digits(text, 8);
    const auto hour = two_digits(text, 11), minute = two_digits(text, 14), second = two_digits(text, 17);
    if (text[4] != '-' || text[7] != '-' || text[13] != ':' || text[16] != ':') return std::nullopt;
    if (!month || !day || !hour || !minute || !second) return std::nullopt;
    if (*hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(*month)),
                                           std::chrono::day(static_cast<unsigned>(*day))};
    // Refuses days the calendar lacks, such as 30 February or month 0.
    if (!date.ok()) return std::nullopt;

    std::size_t at = 19;
    if (at < text.size() && text[at] == '.') {
        const std::size_t first = ++at;
        while (at < text.size() && is_digit(text[at])) ++at;
        // A point must be followed by at least one digit.
        if (at == first) return std::nullopt;
    }
    std::int64_t offset = 0;
    if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
        ++at;
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        const auto offset_hour = two_digits(text, at + 1), offset_minute = two_digits(text, at + 4);
        if (!offset_hour || !offset_minute || at + 3 >= text.size() || text[at + 3] != ':') return std::nullopt;
        if (*offset_hour > 23 || *offset_minute > 59) return std::nullopt;
        offset = (*offset_hour * 3600 + *offset_minute * 60) * (text[at] == '-' ? -1 : 1);
        // Steps over the sign and "hh:mm", six characters in all.
        at += 6;
    } else {
        return std::nullopt;
    }
    // Anything left after the offset makes the whole text invalid.
    if (at != text.size()) return std::nullopt;

    const std::int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
    // The offset is subtracted because local time runs ahead of UTC by it:
    // 1970-01-02T00:00:00+01:00 is 1 * 86400 - 3600 = 82800.
    return days * 86400 + *hour * 3600 + *minute * 60 + std::min(*second, 59) - offset;
}

struct LogParser {
    LogSession session;
    // Set by the first usable connection line of a join, so later ones do not move its time.
    bool connection_recorded = false;

    // Both members must be reset together: a flag left set would keep the next join from getting a
    // connection time.
    void start_afresh() {
        session = LogSession{};
        connection_recorded = false;
    }

    void join(std::string_view line) {
        start_afresh();
        std::string_view join_text = line.substr(line.find(join_text_marker) + join_text_marker.size());
        // Cuts at a second join text on the same line, so the place is not taken from there.
        join_text = join_text.substr(0, join_text.find(join_text_marker));
        const std::size_t place = join_text.find(join_place_marker);
        // The old session is already gone here, so an unreadable join leaves an empty one and not
        // the previous game.
        if (place == std::string_view::npos) return;
        auto id = support::canonical_uuid_text(join_text.substr(0, place));
        if (!id || *id == "00000000-0000-0000-0000-000000000000") return;
        session.game_instance_id = std::move(id);
        // May stay absent while the game instance is known, when no valid id follows the place
        // marker.
        session.place_id = leading_id(join_text.substr(place + join_place_marker.size()));
    }

    void load_time(std::string_view line) {
        const auto place = log_value_after(line, "placeid:");
        // Goes on only when line and session name the same place, or neither names one; this keeps
        // the ids of another place's load out of the session.
        if (place ? session.place_id != place : session.place_id.has_value()) return;
        session.universe_id = log_value_after(line, "universeid:");
        session.user_id = log_value_after(line, "userid:");
    }

    void connection(std::string_view line) {
        const auto seconds = parse_rfc3339_seconds(line.substr(0, line.find(',')));
        // The flag stays unset here, so a later accepted line of the same join can still supply
        // the time.
        if (!seconds || *seconds < 0) return;
        session.connection_time = *seconds;
        connection_recorded = true;
    }

    void line(std::string_view line) {
        // Tested first, so a line carrying both a leave and a join marker counts as a leave.
        if (contains(line, leave_marker) || (contains(line, network_marker) && contains(line, disconnect_marker)))
            return start_afresh();
        if (contains(line, join_marker)) return join(line);
        if (contains(line, load_time_marker)) return load_time(line);
        if (contains(line, network_client_marker) && contains(line, accepted_marker) && session.game_instance_id &&
            !connection_recorded)
            connection(line);
    }
};

}  // namespace

PlayerLogSource system_player_log_source() { return PlayerLogSource{&platform::player_local_app_data}; }

std::optional<std::string> read_player_log_for_process(std::uint64_t started_at_unix_ms,
                                                       const PlayerLogSource& source) {
    const auto local = source.local_app_data ? source.local_app_data() : std::nullopt;
    // A relative (or empty) folder would be read relative to wherever the launcher happens to run.
    if (!local || !fs::path(*local).is_absolute()) return std::nullopt;
    const fs::path folder = fs::path(*local) / domain::player_logs_relative_folder;
    const auto entries = platform::list_folder_birth_times(folder, domain::player_log_entries_read);
    if (!entries) return std::nullopt;

    struct Candidate {
        std::uint64_t distance;
        // Points into `entries`, which must stay alive and unchanged until the file has been read.
        const platform::FolderEntry* entry;
    };
    std::vector<Candidate> kept;
    for (const auto& entry : *entries) {
        if (!is_log_name(support::to_utf8_lossy(entry.name))) continue;
        // An entry without a creation time is passed over: its other times say nothing about its process.
        if (!entry.birth) continue;
        const auto created = support::unix_millis_of(*entry.birth);
        if (!created) continue;
        // Subtracts the smaller from the larger because unsigned values would wrap: start 1000 and
        // creation 1500 give 500. A log created shortly before the process start thus counts as
        // well.
        const std::uint64_t distance =
            started_at_unix_ms > *created ? started_at_unix_ms - *created : *created - started_at_unix_ms;
        if (distance <= domain::player_log_max_start_distance_ms) kept.push_back({distance, &entry});
    }
    if (kept.empty()) return std::nullopt;
    const auto closest = std::min_element(kept.begin(), kept.end(), [](const Candidate& a, const Candidate& b) {
        return a.distance < b.distance;  // the first of equals stays
    });

    // Only a regular file is opened, without following a link and without waiting on anything special.
    const auto tail = support::read_file_tail(folder / closest->entry->name, domain::player_log_tail_bytes,
                                              support::FileReadOptions{.refuse_symlink = true});
    if (!tail) return std::nullopt;
    std::string text = support::to_utf8_lossy(tail->bytes);
    if (tail->size > domain::player_log_tail_bytes) {
        // The read began inside a line.
        const std::size_t feed = text.find('\n');
        // A cut tail without a line feed holds no full line; the empty text still tells that a log
        // was found.
        if (feed == std::string::npos) return std::string();
        text.erase(0, feed + 1);
    }
    return text;
}

LogSession parse_player_log(std::string_view text) {
    LogParser parser;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t feed = text.find('\n', start);
        // The last line needs no line feed to be parsed.
        if (feed == std::string_view::npos) {
            parser.line(text.substr(start));
            break;
        }
        std::string_view line = text.substr(start, feed - start);
        // Makes CRLF and LF endings read alike: "a\r\nb" gives "a" and "b".
        if (line.ends_with('\r')) line.remove_suffix(1);
        parser.line(line);
        start = feed + 1;
    }
    return parser.session;
}

std::optional<std::string> log_value_after(std::string_view line, std::string_view key) {
    std::string lowered(line);
    // Lowering ASCII letters keeps each byte in place, so a position found in the copy is valid in
    // the original line.
    for (char& c : lowered) c = support::ascii_lower(c);
    const std::size_t found = lowered.find(key);
    if (found == std::string::npos) return std::nullopt;
    std::string_view rest = line.substr(found + key.size());
    while (const std::size_t blank = white_space_length(rest)) rest.remove_prefix(blank);
    // Only the first occurrence of the key is tried; with the key "userid:", "UserId: 42," gives
    // "42".
    return leading_id(rest);
}

std::optional<std::string> current_player_session(std::uint64_t started_at_unix_ms, const PlayerLogSource& source) {
    const auto text = read_player_log_for_process(started_at_unix_ms, source);
    if (!text) return std::nullopt;
    LogSession session = parse_player_log(*text);
    // A load-time line can supply the user id before any connection is accepted, so the id alone
    // does not prove a running session.
    if (!session.connection_time) return std::nullopt;
    return std::move(session.user_id);
}

}  // namespace qel::infra
