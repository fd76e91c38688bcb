#pragma once
// The JSON forms of the settings records, the games-library entry and the preferences: strict decoders (from a
// whole document, from a value tree, from an already parsed value) and the writers (JSON values with the keys in
// declared order, their compact text, and the pretty file form of the settings file).

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "domain/settings.hpp"
#include "support/app_error.hpp"
#include "support/json_record.hpp"

namespace qel::domain {

using support::Decoded;
using support::DecodeError;

// --- Decoding --------------------------------------------------------------------------------------------------

// One whole JSON document holding the record, in either form. Nothing but white space may follow the value.
Decoded<Settings> settings_from_json_text(std::string_view text);
Decoded<LegacySettings> legacy_settings_from_json_text(std::string_view text);

// A value tree (for instance one already read with read_strict_json), in either form.
Decoded<Settings> settings_from_json_value(const support::JsonValue& value);
Decoded<LegacySettings> legacy_settings_from_json_value(const support::JsonValue& value);
Decoded<Game> game_from_json_value(const support::JsonValue& value);

// Already parsed values, such as a rewritten settings object. The object readers refuse anything but an object,
// the array readers anything but an array. A parsed object holds one value per key, so the repeated-key rule
// cannot fire here.
Decoded<Settings> settings_from_json_object(const nlohmann::json& value);
Decoded<Settings> settings_from_json_array(const nlohmann::json& value);
Decoded<Game> game_from_json_object(const nlohmann::json& value);
Decoded<Game> game_from_json_array(const nlohmann::json& value);

// The record decoders themselves, for callers that decode these records as members of records of their own.
const support::RecordDecoder<Settings>& settings_decoder();
const support::RecordDecoder<DiscordSettings>& discord_settings_decoder();
const support::RecordDecoder<ToolsSettings>& tools_settings_decoder();
const support::RecordDecoder<KeyViewerSettings>& key_viewer_settings_decoder();
const support::RecordDecoder<LocalProfile>& local_profile_decoder();
const support::RecordDecoder<LegacySettings>& legacy_settings_decoder();
const support::RecordDecoder<Game>& game_decoder();
Decoded<Theme> theme_from_json_value(const support::JsonValue& value);
Decoded<Locale> locale_from_json_value(const support::JsonValue& value);

// --- JSON values (keys in declared order) ----------------------------------------------------------------------

nlohmann::ordered_json settings_to_value(const Settings& settings);
nlohmann::ordered_json discord_settings_to_value(const DiscordSettings& discord);
nlohmann::ordered_json tools_settings_to_value(const ToolsSettings& tools);
nlohmann::ordered_json key_viewer_settings_to_value(const KeyViewerSettings& keyviewer);
nlohmann::ordered_json local_profile_to_value(const LocalProfile& profile);
nlohmann::ordered_json game_to_value(const Game& game);
nlohmann::ordered_json preferences_to_value(const Preferences& preferences);

// --- Compact text ----------------------------------------------------------------------------------------------

std::string serialize_settings(const Settings& settings);
std::string serialize_discord_settings(const DiscordSettings& discord);
std::string serialize_tools_settings(const ToolsSettings& tools);
std::string serialize_key_viewer_settings(const KeyViewerSettings& keyviewer);
std::string serialize_local_profile(const LocalProfile& profile);
std::string serialize_game(const Game& game);
std::string serialize_preferences(const Preferences& preferences);
// One member: the key as a JSON string, ":" and the member's text as a JSON string, e.g. "theme":"dark".
std::string serialize_theme_field(std::string_view key, Theme theme);
std::string serialize_locale_field(std::string_view key, Locale locale);

// --- The settings file -----------------------------------------------------------------------------------------

// The file form of settings.json: two-space indent, one member per line as `"key": value`, "[]" for an empty
// list, line feeds only and no final line feed. Fails with SETTINGS_WRITE_FAILED when a text is not valid UTF-8
// (validated settings never hold one); nothing is ever written with a text silently altered.
Result<std::string> write_settings_pretty(const Settings& settings);

}  // namespace qel::domain
