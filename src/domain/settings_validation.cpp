#include "domain/settings_validation.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "domain/place_id.hpp"
#include "support/text_rules.hpp"

namespace qel::domain {
namespace {

constexpr std::size_t max_profiles = 10;
constexpr std::size_t max_label_length = 40;
constexpr std::size_t max_game_name_length = 100;
constexpr std::size_t max_keys = 20;

// A shown text: not blank, at most `max_length` code points of the whole (untrimmed) text, no control
// character. An ill-formed UTF-8 text never passes.
bool is_acceptable_display_text(std::string_view text, std::size_t max_length) {
    return support::is_valid_utf8(text) && !support::is_blank(text) &&
           support::code_point_length(text) <= max_length && !support::has_control_character(text);
}

// The key codes the key viewer can show, as inclusive ranges.
constexpr std::array<std::pair<std::uint16_t, std::uint16_t>, 11> allowed_key_ranges{{
    {8, 9},      // Backspace, Tab
    {13, 13},    // Enter
    {16, 20},    // Shift, Ctrl, Alt, Pause, Caps Lock
    {27, 27},    // Esc
    {32, 40},    // Space, Page Up, Page Down, End, Home, arrows
    {45, 46},    // Insert, Delete
    {48, 57},    // digits
    {65, 90},    // letters
    {96, 123},   // numeric keypad, F1 to F12
    {186, 192},  // ; = , - . / `
    {219, 222},  // [ \ ] '
}};

}  // namespace

bool is_decimal_id(std::string_view text) {
    constexpr std::string_view max_value = "18446744073709551615";
    if (text.empty() || text.size() > max_value.size() || text.front() == '0') return false;
    if (!std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return false;
    // Equal lengths of digit texts without leading zeros compare like their values.
    return text.size() < max_value.size() || text <= max_value;
}

bool is_allowed_key_code(std::uint16_t code) {
    return std::ranges::any_of(allowed_key_ranges, [code](const auto& range) {
        return code >= range.first && code <= range.second;
    });
}

Status validate_settings(const Settings& settings) {
    if (settings.schemaVersion != current_settings_schema_version) {
        return fail(app_error_with_field(new_app_error("SETTINGS_VERSION_UNSUPPORTED"), "schemaVersion"));
    }
    if (auto discord = validate_discord_settings(settings.discord); !discord) return discord;
    return validate_tools_settings(settings.tools);
}

Status validate_discord_settings(const DiscordSettings& discord) {
    // An enabled presence without an id is the Discord client's concern, not a settings error.
    if (discord.clientId.empty() || is_decimal_id(discord.clientId)) return {};
    return fail(app_error_with_field(new_app_error("INVALID_DISCORD_CLIENT_ID"), "discord.clientId"));
}

Status validate_tools_settings(const ToolsSettings& tools) {
    if (auto keyviewer = validate_key_viewer_settings(tools.keyviewer); !keyviewer) return keyviewer;
    // The count is refused before any profile is looked at.
    if (tools.profiles.size() > max_profiles) return fail("TOO_MANY_PROFILES");
    for (std::size_t i = 0; i < tools.profiles.size(); ++i) {
        const LocalProfile& profile = tools.profiles[i];
        // Byte comparison; with the decimal-id rule it equals comparing the values.
        bool repeated = false;
        for (std::size_t j = 0; j < i && !repeated; ++j) repeated = tools.profiles[j].userId == profile.userId;
        if (!is_decimal_id(profile.userId) || !is_acceptable_display_text(profile.label, max_label_length) ||
            repeated) {
            return fail("INVALID_LOCAL_PROFILE");
        }
    }
    return {};
}

Status validate_key_viewer_settings(const KeyViewerSettings& keyviewer) {
    const auto in = [](std::uint16_t value, std::uint16_t low, std::uint16_t high) {
        return value >= low && value <= high;
    };
    const bool ranges_ok = !keyviewer.keys.empty() && keyviewer.keys.size() <= max_keys &&
                           std::ranges::all_of(keyviewer.keys, is_allowed_key_code) &&
                           in(keyviewer.scale, 60, 150) && in(keyviewer.opacity, 30, 100) && keyviewer.x <= 100 &&
                           keyviewer.y <= 100;
    if (!ranges_ok) return fail("INVALID_KEYVIEWER_SETTINGS");
    // Duplicates are looked for only once every range holds; the order of `keys` is left as it is.
    for (std::size_t i = 0; i < keyviewer.keys.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (keyviewer.keys[j] == keyviewer.keys[i]) return fail("DUPLICATE_KEYVIEWER_KEY");
        }
    }
    return {};
}

Status validate_game(const Game& game) {
    if (auto place_id = parse_place_id(game.placeId); !place_id) return fail(std::move(place_id.error()));
    if (!is_acceptable_display_text(game.name, max_game_name_length)) {
        return fail(app_error_with_field(new_app_error("INVALID_GAME_NAME"), "name"));
    }
    return {};
}

}  // namespace qel::domain
