/*
 * Turns JSON into settings and library records, and turns those records and the preferences into
 * JSON. On the way in, text is first parsed to a tree and then read by the record's decoder, while
 * values parsed elsewhere enter at the decoder; decoders of nested records are plugged into their
 * parents as members. On the way out, each record becomes an ordered_json tree, which is then
 * dumped as compact text or, for the settings file, as indented text. Decoders and writers spell
 * the same keys separately, so a renamed or added field has to be changed on both sides.
 */
#include "domain/settings_json.hpp"

#include <array>
#include <exception>

namespace qel::domain {

using support::decode_boolean;
using support::decode_text;
using support::decode_u16;
using support::decode_parsed_array;
using support::decode_parsed_object;
using support::decode_u32;
using support::EnumMember;
using support::JsonValue;
using support::RecordDecoder;

namespace {

// These texts have to stay equal to those of theme_text, which supplies the written form; a
// spelling changed in one place only would keep a written theme from reading back as itself.
constexpr std::array<EnumMember<Theme>, 3> theme_members{{
    {"system", Theme::system},
    {"dark", Theme::dark},
    {"light", Theme::light},
}};

// The counterpart is locale_text, which writes "ko-KR" for anything but en_US, so a further locale
// needs a case there as well as a row here.
constexpr std::array<EnumMember<Locale>, 2> locale_members{{
    {"ko-KR", Locale::ko_KR},
    {"en-US", Locale::en_US},
}};

// Joins the two stages of reading a text. A parse error is moved out and returned as it is, so the
// decoder runs only on a complete tree and callers handle one error type for both stages.
template <class Record>
Decoded<Record> decode_document(std::string_view text, const RecordDecoder<Record>& decoder) {
    auto tree = support::read_json_document(text);
    if (!tree) {
        return std::unexpected(std::move(tree.error()));
    }
    return decoder.decode(*tree);
}

}  // namespace

// --- Decoding --------------------------------------------------------------------------------------------------

Decoded<Theme> theme_from_json_value(const JsonValue& value) { return support::decode_enum(value, theme_members); }

Decoded<Locale> locale_from_json_value(const JsonValue& value) {
    return support::decode_enum(value, locale_members);
}

// The static local is built during the first call, and the language makes threads that arrive
// meanwhile wait for it. Later calls return the same object, so the reference may be kept. The
// other decoders here follow the same pattern.
const RecordDecoder<DiscordSettings>& discord_settings_decoder() {
    static const RecordDecoder<DiscordSettings> decoder = RecordDecoder<DiscordSettings>("DiscordSettings")
                                                              .field("enabled", &DiscordSettings::enabled, decode_boolean)
                                                              .field("clientId", &DiscordSettings::clientId, decode_text);
    return decoder;
}

// Only the types are settled here: the numbers are read as 16-bit values and `keys` as a list of
// them. Limits on scale, opacity or position belong to settings_validation.
const RecordDecoder<KeyViewerSettings>& key_viewer_settings_decoder() {
    static const RecordDecoder<KeyViewerSettings> decoder =
        RecordDecoder<KeyViewerSettings>("KeyViewerSettings")
            .field("enabled", &KeyViewerSettings::enabled, decode_boolean)
            .field("mouse", &KeyViewerSettings::mouse, decode_boolean)
            .field("keys", &KeyViewerSettings::keys, support::list_of(decode_u16))
            .field("scale", &KeyViewerSettings::scale, decode_u16)
            .field("opacity", &KeyViewerSettings::opacity, decode_u16)
            .field("x", &KeyViewerSettings::x, decode_u16)
            .field("y", &KeyViewerSettings::y, decode_u16);
    return decoder;
}

const RecordDecoder<LocalProfile>& local_profile_decoder() {
    static const RecordDecoder<LocalProfile> decoder = RecordDecoder<LocalProfile>("LocalProfile")
                                                           .field("userId", &LocalProfile::userId, decode_text)
                                                           .field("label", &LocalProfile::label, decode_text);
    return decoder;
}

// Calling the two nested decoder functions inside this initialiser builds them first, whatever
// order callers use. They must not call back into this function, since re-entering a static's
// initialisation is undefined behaviour.
const RecordDecoder<ToolsSettings>& tools_settings_decoder() {
    static const RecordDecoder<ToolsSettings> decoder =
        RecordDecoder<ToolsSettings>("ToolsSettings")
            .field("keyviewer", &ToolsSettings::keyviewer, key_viewer_settings_decoder().as_member())
            .field("optimize", &ToolsSettings::optimize, decode_boolean)
            .field("profiles", &ToolsSettings::profiles, support::list_of(local_profile_decoder().as_member()));
    return decoder;
}

// The schema version is read like any other number and not compared with
// current_settings_schema_version, so a successful decode says nothing about which schema the
// record claims.
const RecordDecoder<Settings>& settings_decoder() {
    static const RecordDecoder<Settings> decoder =
        RecordDecoder<Settings>("Settings")
            .field("schemaVersion", &Settings::schemaVersion, decode_u32)
            .field("locale", &Settings::locale, locale_from_json_value)
            .field("theme", &Settings::theme, theme_from_json_value)
            .field("reducedMotion", &Settings::reducedMotion, decode_boolean)
            .field("monitorAutoOpen", &Settings::monitorAutoOpen, decode_boolean)
            .field("discord", &Settings::discord, discord_settings_decoder().as_member())
            .field("tools", &Settings::tools, tools_settings_decoder().as_member());
    return decoder;
}

// Shares the locale and theme tables with the current schema, so editing a text there also changes
// which schema 1 records can be read.
const RecordDecoder<LegacySettings>& legacy_settings_decoder() {
    static const RecordDecoder<LegacySettings> decoder =
        RecordDecoder<LegacySettings>("LegacySettings")
            .field("schemaVersion", &LegacySettings::schemaVersion, decode_u32)
            .field("locale", &LegacySettings::locale, locale_from_json_value)
            .field("theme", &LegacySettings::theme, theme_from_json_value)
            .field("reducedMotion", &LegacySettings::reducedMotion, decode_boolean);
    return decoder;
}

// The place id is taken as plain text; the digit rule of parse_place_id is not applied at this
// point.
const RecordDecoder<Game>& game_decoder() {
    static const RecordDecoder<Game> decoder = RecordDecoder<Game>("Game")
                                                   .field("placeId", &Game::placeId, decode_text)
                                                   .field("name", &Game::name, decode_text)
                                                   .field("favorite", &Game::favorite, decode_boolean);
    return decoder;
}

Decoded<Settings> settings_from_json_text(std::string_view text) { return decode_document(text, settings_decoder()); }

Decoded<LegacySettings> legacy_settings_from_json_text(std::string_view text) {
    return decode_document(text, legacy_settings_decoder());
}

// Skips the parsing stage, so a caller holding a tree can decode it without going back to the
// text.
Decoded<Settings> settings_from_json_value(const JsonValue& value) { return settings_decoder().decode(value); }

Decoded<LegacySettings> legacy_settings_from_json_value(const JsonValue& value) {
    return legacy_settings_decoder().decode(value);
}

Decoded<Game> game_from_json_value(const JsonValue& value) { return game_decoder().decode(value); }

// An nlohmann::json object holds each name once and sorted, so neither a repeated key nor the
// member order of the source text can be noticed from here on.
Decoded<Settings> settings_from_json_object(const nlohmann::json& value) {
    return decode_parsed_object(value, settings_decoder());
}

Decoded<Settings> settings_from_json_array(const nlohmann::json& value) {
    return decode_parsed_array(value, settings_decoder());
}

Decoded<Game> game_from_json_object(const nlohmann::json& value) { return decode_parsed_object(value, game_decoder()); }

Decoded<Game> game_from_json_array(const nlohmann::json& value) { return decode_parsed_array(value, game_decoder()); }

// --- JSON values -----------------------------------------------------------------------------------------------

nlohmann::ordered_json discord_settings_to_value(const DiscordSettings& discord) {
    nlohmann::ordered_json value = nlohmann::ordered_json::object();
    value["enabled"] = discord.enabled;
    value["clientId"] = discord.clientId;
    return value;
}

nlohmann::ordered_json key_viewer_settings_to_value(const KeyViewerSettings& keyviewer) {
    // Starting from array() matters when there are no keys: a default-constructed value is null
    // and would be written as "null" instead of "[]".
    nlohmann::ordered_json keys = nlohmann::ordered_json::array();
    for (const std::uint16_t key : keyviewer.keys) {
        keys.push_back(key);
    }
    nlohmann::ordered_json value = nlohmann::ordered_json::object();
    value["enabled"] = keyviewer.enabled;
    value["mouse"] = keyviewer.mouse;
    // The list was built first, yet it comes third in the output, because a member's position is
    // set by when its key is first assigned. Moving it avoids copying the elements.
    value["keys"] = std::move(keys);
    value["scale"] = keyviewer.scale;
    value["opacity"] = keyviewer.opacity;
    value["x"] = keyviewer.x;
    value["y"] = keyviewer.y;
    return value;
}

nlohmann::ordered_json local_profile_to_value(const LocalProfile& profile) {
    nlohmann::ordered_json value = nlohmann::ordered_json::object();
    value["userId"] = profile.userId;
    value["label"] = profile.label;
    return value;
}

nlohmann::ordered_json tools_settings_to_value(const ToolsSettings& tools) {
    nlohmann::ordered_json profiles = nlohmann::ordered_json::array();
    // Profiles keep their order in the list, and entries with equal user ids are each written, as
    // nothing is merged here.
    for (const LocalProfile& profile : tools.profiles) {
        profiles.push_back(local_profile_to_value(profile));
    }
    nlohmann::ordered_json value = nlohmann::ordered_json::object();
    value["keyviewer"] = key_viewer_settings_to_value(tools.keyviewer);
    value["optimize"] = tools.optimize;
    value["profiles"] = std::move(profiles);
    return value;
}

// Both the compact text and the settings file are made from this tree, so a change of key or order
// here shows up in both.
nlohmann::ordered_json settings_to_value(const Settings& settings) {
    nlohmann::ordered_json value = nlohmann::ordered_json::object();
    value["schemaVersion"] = settings.schemaVersion;
    value["locale"] = locale_text(settings.locale);
    value["theme"] = theme_text(settings.theme);
    value["reducedMotion"] = settings.reducedMotion;
    value["monitorAutoOpen"] = settings.monitorAutoOpen;
    value["discord"] = discord_settings_to_value(settings.discord);
    value["tools"] = tools_settings_to_value(settings.tools);
    return value;
}

nlohmann::ordered_json game_to_value(const Game& game) {
    nlohmann::ordered_json value = nlohmann::ordered_json::object();
    value["placeId"] = game.placeId;
    value["name"] = game.name;
    value["favorite"] = game.favorite;
    return value;
}

// Uses the same keys and enum texts as settings_to_value for the three members the two have in
// common.
nlohmann::ordered_json preferences_to_value(const Preferences& preferences) {
    nlohmann::ordered_json value = nlohmann::ordered_json::object();
    value["locale"] = locale_text(preferences.locale);
    value["theme"] = theme_text(preferences.theme);
    value["reducedMotion"] = preferences.reducedMotion;
    return value;
}

// --- Compact text ----------------------------------------------------------------------------------------------

std::string serialize_settings(const Settings& settings) { return support::to_compact_text(settings_to_value(settings)); }

std::string serialize_discord_settings(const DiscordSettings& discord) {
    return support::to_compact_text(discord_settings_to_value(discord));
}

std::string serialize_tools_settings(const ToolsSettings& tools) {
    return support::to_compact_text(tools_settings_to_value(tools));
}

std::string serialize_key_viewer_settings(const KeyViewerSettings& keyviewer) {
    return support::to_compact_text(key_viewer_settings_to_value(keyviewer));
}

std::string serialize_local_profile(const LocalProfile& profile) {
    return support::to_compact_text(local_profile_to_value(profile));
}

std::string serialize_game(const Game& game) { return support::to_compact_text(game_to_value(game)); }

std::string serialize_preferences(const Preferences& preferences) {
    return support::to_compact_text(preferences_to_value(preferences));
}

// Gives a single member without surrounding braces, to be placed inside a larger object: the key
// "theme" with Theme::dark gives "theme":"dark", quotes included. The key passes through the JSON
// writer too, so special characters in it are escaped.
std::string serialize_theme_field(std::string_view key, Theme theme) {
    return support::to_compact_text(nlohmann::ordered_json(std::string(key))) + ":" +
           support::to_compact_text(nlohmann::ordered_json(theme_text(theme)));
}

// Same form as the theme member: the key "locale" with Locale::en_US gives "locale":"en-US".
std::string serialize_locale_field(std::string_view key, Locale locale) {
    return support::to_compact_text(nlohmann::ordered_json(std::string(key))) + ":" +
           support::to_compact_text(nlohmann::ordered_json(locale_text(locale)));
}

// --- The settings file -----------------------------------------------------------------------------------------

Result<std::string> write_settings_pretty(const Settings& settings) {
    // With the strict handler dump throws on malformed UTF-8. Catching std::exception turns that,
    // and a failed allocation, into the one error code, and no partial text is returned.
    try {
        // nlohmann's two-space pretty form is exactly the file form: `"key": value`, one member or element per
        // line, "[]" for an empty list, no final line feed. The strict handler refuses malformed UTF-8 instead
        // of writing a replacement character into the user's file.
        return settings_to_value(settings).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
    } catch (const std::exception&) {
        return fail("SETTINGS_WRITE_FAILED");
    }
}

}  // namespace qel::domain
