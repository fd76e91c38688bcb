#pragma once
// The user's preferences and the games-library entry: plain value records. Their JSON forms, decoders and
// defaults live beside this file; the rules on their values live in settings_validation.

#include <cstdint>
#include <string>
#include <vector>

namespace qel::domain {

enum class Theme { system, dark, light };
enum class Locale { ko_KR, en_US };

struct DiscordSettings {
    bool enabled = false;
    std::string clientId;

    bool operator==(const DiscordSettings&) const = default;
};

struct KeyViewerSettings {
    bool enabled = false;
    bool mouse = false;
    std::vector<std::uint16_t> keys;  // Windows virtual-key codes, in display order
    std::uint16_t scale = 100;
    std::uint16_t opacity = 90;
    std::uint16_t x = 3;
    std::uint16_t y = 75;

    bool operator==(const KeyViewerSettings&) const = default;
};

struct LocalProfile {
    std::string userId;
    std::string label;

    bool operator==(const LocalProfile&) const = default;
};

struct ToolsSettings {
    KeyViewerSettings keyviewer;
    bool optimize = true;
    std::vector<LocalProfile> profiles;

    bool operator==(const ToolsSettings&) const = default;
};

struct Settings {
    std::uint32_t schemaVersion = 3;
    Locale locale = Locale::ko_KR;
    Theme theme = Theme::system;
    bool reducedMotion = false;
    bool monitorAutoOpen = true;
    DiscordSettings discord;
    ToolsSettings tools;

    bool operator==(const Settings&) const = default;
};

// The settings record of schema 1: only ever decoded, to be migrated.
struct LegacySettings {
    std::uint32_t schemaVersion = 1;
    Locale locale = Locale::ko_KR;
    Theme theme = Theme::system;
    bool reducedMotion = false;

    bool operator==(const LegacySettings&) const = default;
};

// The part of the settings the monitor window needs.
struct Preferences {
    Locale locale = Locale::ko_KR;
    Theme theme = Theme::system;
    bool reducedMotion = false;

    bool operator==(const Preferences&) const = default;
};

// One entry of the games library.
struct Game {
    std::string placeId;
    std::string name;
    bool favorite = false;

    bool operator==(const Game&) const = default;
};

inline constexpr std::uint32_t current_settings_schema_version = 3;

Settings default_settings();
ToolsSettings default_tools_settings();
Preferences preferences_of(const Settings& settings);

const char* theme_text(Theme theme);    // "system", "dark", "light"
const char* locale_text(Locale locale);  // "ko-KR", "en-US"

}  // namespace qel::domain
