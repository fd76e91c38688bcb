/*
 * Tests the settings readers and writers against exact texts, messages and records. Some readers
 * take JSON text; others take an already parsed value in one form, object or array. The helpers
 * build a default settings object from raw member texts, swap or drop parts of it, and pair it
 * with a default Settings changed in the same way. The writer tests fix the compact and the
 * indented form byte for byte, and round trips send written records back through a reader. A
 * change of key order, defaults or message wording therefore has to be made here too.
 */
#include "domain/settings_json.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qel::domain {
namespace {

// The members of a settings object as raw JSON texts, so that cases can write forms no JSON value can hold
// (a repeated key, "-0", "3.0").
using Members = std::vector<std::pair<std::string, std::string>>;

// The base of the texts that the helpers build. It must decode to default_settings(), so a changed
// default has to be followed here, or the rows that expect the defaults fail.
Members default_members() {
    const Settings defaults = default_settings();
    // The plain members are spelt out, while discord and tools come from the writers and follow
    // the defaults by themselves.
    return {
        {"schemaVersion", "3"},
        {"locale", R"("ko-KR")"},
        {"theme", R"("system")"},
        {"reducedMotion", "false"},
        {"monitorAutoOpen", "true"},
        {"discord", serialize_discord_settings(defaults.discord)},
        {"tools", serialize_tools_settings(defaults.tools)},
    };
}

// Joins the members in the given order without escaping keys or checking values, which is what
// lets a row hold a repeated key or a malformed value. No members give {}.
std::string object_text(const Members& members) {
    std::string text = "{";
    for (const auto& [key, value] : members) {
        // Before the first member the text is just the opening brace, so a length above 1 means
        // that a comma is due.
        if (text.size() > 1) {
            text += ",";
        }
        text += "\"" + key + "\":" + value;
    }
    return text + "}";
}

// Replaces the value of a member that is already there. A key that matches nothing leaves the
// default text as it is, so a misspelt key would quietly test the defaults.
std::string with(const std::string& key, const std::string& value) {
    Members members = default_members();
    for (auto& member : members) {
        if (member.first == key) {
            member.second = value;
        }
    }
    return object_text(members);
}

// Drops the named members and keeps the order of the rest. Here too, a name that matches nothing
// has no effect.
std::string without(std::initializer_list<const char*> keys) {
    Members members = default_members();
    std::erase_if(members, [&](const auto& member) {
        // The list holds C strings but the sought value is a std::string, so == compares the
        // characters and not the pointers.
        return std::find(keys.begin(), keys.end(), member.first) != keys.end();
    });
    return object_text(members);
}

// Puts a raw value into one member of the nested keyviewer object, for which with alone would need
// the whole tools text. An unknown key changes nothing here either.
std::string with_tools_keyviewer(const std::string& key, const std::string& value) {
    auto keyviewer = key_viewer_settings_to_value(default_tools_settings().keyviewer);
    std::string text = "{";
    for (auto it = keyviewer.begin(); it != keyviewer.end(); ++it) {
        if (text.size() > 1) {
            text += ",";
        }
        // The named member takes the raw text and the others are dumped from the default value:
        // key scale with value 65536 gives "scale":65536 among untouched members.
        text += "\"" + it.key() + "\":" + (it.key() == key ? value : it.value().dump());
    }
    text += "}";
    // optimize and profiles are written out and must match the defaults, because the rows expect a
    // default record that differs in the keyviewer alone.
    return with("tools", R"({"keyviewer":)" + text + R"(,"optimize":true,"profiles":[]})");
}

// Gives the expected record of a row. change has to take the settings by reference; by value it
// would alter a copy, and the plain defaults would be returned.
Settings defaults_with(auto change) {
    Settings settings = default_settings();
    change(settings);
    return settings;
}

struct DecodeCase {
    const char* name;
    std::string text;
    std::optional<Settings> expected;  // nullopt: refused
    // A part is enough, because a message from the text reader can go on with a byte position that
    // the rows need not know.
    const char* message_part = "";     // part of the refusal's message
};

// Together the rows state the reader's rules: a record may be an object with its keys in any order
// or an array of exact length, theme and locale may be a text or an object with a single null
// member, and unsigned integers must be written without sign, fraction or exponent and fit their
// width.
TEST(SettingsFromJsonText, FollowsTheRecordRules) {
    Members reversed = default_members();
    std::reverse(reversed.begin(), reversed.end());
    Members eighth = default_members();
    // The seven proper members are still there, so the refusal can come from the added key alone.
    eighth.emplace_back("extra", "null");
    Members cased = default_members();
    // Added beside theme and not in its place, so that the row tests an unknown key and not a
    // missing one.
    cased.emplace_back("Theme", R"("dark")");
    Members repeated = default_members();
    // Repeats the value already there, so the refusal is for the repetition and not for a conflict
    // between two values.
    repeated.emplace_back("reducedMotion", "false");
    std::string trailing_comma = object_text(default_members());
    // Lands before the closing brace, so the text ends in ,} and is no longer JSON.
    trailing_comma.insert(trailing_comma.size() - 1, ",");

    const Settings defaults = default_settings();
    // Where theme and locale are both missing, the message names locale, the first in declared
    // order. The pairs 65535 and 65536 for scale and 4294967295 and 4294967296 for schemaVersion
    // sit on the two sides of the 16-bit and 32-bit limits. Meaning is not judged: a schemaVersion
    // other than 3 and a clientId with spaces are read as they stand.
    const DecodeCase cases[] = {
        {"defaults", object_text(default_members()), defaults},
        {"keys in reverse order", object_text(reversed), defaults},
        {"an eighth key", object_text(eighth), std::nullopt, "unknown field `extra`, expected one of `schemaVersion`"},
        {"a key in other case", object_text(cased), std::nullopt, "unknown field `Theme`"},
        {"no tools", without({"tools"}), std::nullopt, "missing field `tools`"},
        {"neither locale nor theme", without({"theme", "locale"}), std::nullopt, "missing field `locale`"},
        {"repeated reducedMotion with an equal value", object_text(repeated), std::nullopt,
         "duplicate field `reducedMotion`"},
        {"discord as an array", with("discord", R"([true,"123"])"),
         defaults_with([](Settings& s) { s.discord = {true, "123"}; })},
        {"discord array of one", with("discord", "[true]"), std::nullopt,
         "invalid length 1, expected struct DiscordSettings with 2 elements"},
        {"discord array of three", with("discord", R"([true,"1",false])"), std::nullopt,
         "invalid length 3, expected fewer elements in array"},
        {"discord as a string", with("discord", R"("x")"), std::nullopt, "expected struct DiscordSettings"},
        {"theme text", with("theme", R"("dark")"), defaults_with([](Settings& s) { s.theme = Theme::dark; })},
        {"theme object", with("theme", R"({"dark":null})"), defaults_with([](Settings& s) { s.theme = Theme::dark; })},
        {"theme light", with("theme", R"("light")"), defaults_with([](Settings& s) { s.theme = Theme::light; })},
        {"theme in other case", with("theme", R"("Dark")"), std::nullopt,
         "unknown variant `Dark`, expected one of `system`, `dark`, `light`"},
        {"theme object with a value", with("theme", R"({"dark":1})"), std::nullopt, "expected null"},
        {"theme empty object", with("theme", "{}"), std::nullopt, "single member"},
        {"theme object of two", with("theme", R"({"dark":null,"light":null})"), std::nullopt, "single member"},
        {"theme number", with("theme", "1"), std::nullopt, "expected variant identifier"},
        {"locale in lower case", with("locale", R"("ko-kr")"), std::nullopt, "unknown variant `ko-kr`"},
        {"locale en-US", with("locale", R"("en-US")"), defaults_with([](Settings& s) { s.locale = Locale::en_US; })},
        {"locale object", with("locale", R"({"en-US":null})"),
         defaults_with([](Settings& s) { s.locale = Locale::en_US; })},
        {"largest schemaVersion", with("schemaVersion", "4294967295"),
         defaults_with([](Settings& s) { s.schemaVersion = 4294967295u; })},
        {"schemaVersion beyond 32 bits", with("schemaVersion", "4294967296"), std::nullopt, "expected u32"},
        {"schemaVersion -1", with("schemaVersion", "-1"), std::nullopt, "expected u32"},
        {"schemaVersion -0", with("schemaVersion", "-0"), std::nullopt, "integer `-0`, expected u32"},
        {"schemaVersion 3.0", with("schemaVersion", "3.0"), std::nullopt, "floating point `3.0`, expected u32"},
        {"schemaVersion 3e0", with("schemaVersion", "3e0"), std::nullopt, "expected u32"},
        {"schemaVersion text", with("schemaVersion", R"("3")"), std::nullopt, "expected u32"},
        {"flag as a number", with("reducedMotion", "0"), std::nullopt, "expected a boolean"},
        {"flag as a text", with("monitorAutoOpen", R"("true")"), std::nullopt, "expected a boolean"},
        {"largest scale", with_tools_keyviewer("scale", "65535"),
         defaults_with([](Settings& s) { s.tools.keyviewer.scale = 65535; })},
        {"scale beyond 16 bits", with_tools_keyviewer("scale", "65536"), std::nullopt, "integer `65536`, expected u16"},
        {"no keys", with_tools_keyviewer("keys", "[]"), defaults_with([](Settings& s) { s.tools.keyviewer.keys.clear(); })},
        {"a key as a text", with_tools_keyviewer("keys", R"([81,"W"])"), std::nullopt, R"(string "W", expected u16)"},
        {"keys as null", with_tools_keyviewer("keys", "null"), std::nullopt, "expected a sequence"},
        {"profile in array form",
         with("tools", R"({"keyviewer":)" + serialize_key_viewer_settings(default_tools_settings().keyviewer) +
                           R"(,"optimize":true,"profiles":[["123","Alt"]]})"),
         defaults_with([](Settings& s) { s.tools.profiles = {{"123", "Alt"}}; })},
        {"tools in array form", with("tools", R"([[true,true,[32],50,40,1,2],false,[{"userId":"9","label":"L"}]])"),
         defaults_with([](Settings& s) {
             // In array form the position names the member: true, true, [32], 50, 40, 1, 2 are
             // enabled, mouse, keys, scale, opacity, x and y. The profile in the same text is an
             // object, so the two forms may be mixed.
             s.tools = {{true, true, {32}, 50, 40, 1, 2}, false, {{"9", "L"}}};
         })},
        {"clientId as a number", with("discord", R"({"enabled":false,"clientId":123})"), std::nullopt,
         "expected a string"},
        {"clientId as null", with("discord", R"({"enabled":false,"clientId":null})"), std::nullopt,
         "expected a string"},
        {"texts kept as written", with("discord", R"({"enabled":true,"clientId":" 12\u00e9 "})"),
         defaults_with([](Settings& s) { s.discord = {true, " 12\xC3\xA9 "}; })},
        {"the whole record as an array",
         R"([3,"en-US",{"light":null},true,false,[false,""],)" + serialize_tools_settings(default_tools_settings()) +
             "]",
         defaults_with([](Settings& s) {
             // schemaVersion and tools are not set here because the text gives them their default
             // values.
             s.locale = Locale::en_US;
             s.theme = Theme::light;
             s.reducedMotion = true;
             s.monitorAutoOpen = false;
             s.discord = {false, ""};
         })},
        {"the whole record as a short array", R"([3,"en-US","light",true,false,[false,""]])", std::nullopt,
         "invalid length 6, expected struct Settings with 7 elements"},
        {"a string document", R"("settings")", std::nullopt, "expected struct Settings"},
        {"white space around", " \n\t" + object_text(default_members()) + "\r\n ", defaults},
        {"a second value", object_text(default_members()) + " {}", std::nullopt, ""},
        {"text after the value", object_text(default_members()) + " x", std::nullopt, ""},
        {"trailing comma in the object", trailing_comma, std::nullopt, ""},
        {"trailing comma in a list", with_tools_keyviewer("keys", "[81,]"), std::nullopt, ""},
        {"empty document", "", std::nullopt, ""},
        {"byte-order mark", "\xEF\xBB\xBF" + object_text(default_members()), std::nullopt, "byte-order mark"},
    };
    for (const auto& c : cases) {
        const auto result = settings_from_json_text(c.text);
        if (c.expected) {
            // In the test body itself a failed ASSERT ends the whole test, so later rows do not
            // run. It has to come before the dereference below, which needs a value to be there.
            ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error().message;
            EXPECT_EQ(*result, *c.expected) << c.name;
        } else {
            ASSERT_FALSE(result.has_value()) << c.name;
            // An empty part is found at position 0, so rows that give one check the refusal and
            // leave the wording free.
            EXPECT_NE(result.error().message.find(c.message_part), std::string::npos)
                << c.name << ": " << result.error().message;
        }
    }
}

TEST(SettingsFromJsonText, RefusalsFromTextNameTheBytePosition) {
    const std::string text = with("reducedMotion", "0");
    const auto result = settings_from_json_text(text);
    ASSERT_FALSE(result.has_value());
    // The position counts the bytes up to and including the refused value. The member starts at
    // offset 53, behind the three members before it, and has 17 bytes, so the message ends in "at
    // byte 70".
    const std::size_t end_of_zero = text.find(R"("reducedMotion":0)") + std::string(R"("reducedMotion":0)").size();
    EXPECT_EQ(result.error().message,
              "invalid type: integer `0`, expected a boolean at byte " + std::to_string(end_of_zero));
}

// The four-key record follows the same rules as the larger one: both forms are read, and theme may
// be an object.
TEST(LegacySettingsFromJsonText, TakesExactlyTheFourKeys) {
    const auto good = legacy_settings_from_json_text(
        R"({"schemaVersion":1,"locale":"en-US","theme":{"dark":null},"reducedMotion":true})");
    ASSERT_TRUE(good.has_value()) << good.error().message;
    // Apart from schemaVersion, the values differ from those of a fresh LegacySettings, so a
    // member that was not read would show.
    EXPECT_EQ(*good, (LegacySettings{1, Locale::en_US, Theme::dark, true}));
    // Fixes the defaults too: a fresh LegacySettings has version 1, locale ko-KR, the system theme
    // and no reduced motion.
    EXPECT_EQ(*legacy_settings_from_json_text(R"([1,"ko-KR","system",false])"), LegacySettings{});

    // monitorAutoOpen is a key of the larger record, so this shows that it is refused here and not
    // skipped.
    const auto fifth = legacy_settings_from_json_text(
        R"({"schemaVersion":1,"locale":"en-US","theme":"dark","reducedMotion":true,"monitorAutoOpen":true})");
    ASSERT_FALSE(fifth.has_value());
    EXPECT_NE(fifth.error().message.find("unknown field `monitorAutoOpen`"), std::string::npos);
    const auto short_array = legacy_settings_from_json_text(R"([1,"ko-KR","system"])");
    ASSERT_FALSE(short_array.has_value());
    EXPECT_NE(short_array.error().message.find("invalid length 3, expected struct LegacySettings with 4 elements"),
              std::string::npos);
}

// --- Parsed values (command arguments, the rewritten settings object) -------------------------------------------

TEST(ParsedValueReaders, GameInBothFormsAndStrictness) {
    // Both forms must give this record, which also fixes the array order as placeId, name,
    // favorite.
    const Game expected{"123", "A", false};
    EXPECT_EQ(*game_from_json_object(nlohmann::json::parse(R"({"placeId":"123","name":"A","favorite":false})")),
              expected);
    EXPECT_EQ(*game_from_json_array(nlohmann::json::parse(R"(["123","A",false])")), expected);

    const struct {
        const char* name;
        nlohmann::json value;
        // Picks the reader: true sends the value to game_from_json_object, false to
        // game_from_json_array. The object reader does not fall back to the array form, as one of
        // the rows shows.
        bool object_reader;
        const char* message;
    } refused[] = {
        {"place id as a number", nlohmann::json::parse(R"({"placeId":123,"name":"A","favorite":false})"), true,
         "invalid type: integer `123`, expected a string"},
        {"a fourth key", nlohmann::json::parse(R"({"placeId":"1","name":"A","favorite":false,"x":1})"), true,
         "unknown field `x`, expected one of `placeId`, `name`, `favorite`"},
        {"a missing key", nlohmann::json::parse(R"({"placeId":"1","name":"A"})"), true, "missing field `favorite`"},
        {"an array to the object reader", nlohmann::json::parse(R"(["1","A",false])"), true,
         "invalid type: array, expected struct Game"},
        {"a string to the array reader", nlohmann::json("1"), false,
         R"(invalid type: string "1", expected struct Game with 3 elements)"},
        {"too few elements", nlohmann::json::parse(R"(["1","A"])"), false,
         "invalid length 2, expected struct Game with 3 elements"},
        {"too many elements", nlohmann::json::parse(R"(["1","A",true,1])"), false,
         "invalid length 4, expected fewer elements in array"},
    };
    for (const auto& c : refused) {
        const auto result = c.object_reader ? game_from_json_object(c.value) : game_from_json_array(c.value);
        ASSERT_FALSE(result.has_value()) << c.name;
        // Compared whole and not by a part: a value that is already parsed has no byte position to
        // report.
        EXPECT_EQ(result.error().message, c.message) << c.name;
    }
}

TEST(ParsedValueReaders, SettingsInBothFormsWithExactLength) {
    const Settings defaults = default_settings();
    const nlohmann::json object = nlohmann::json::parse(serialize_settings(defaults));
    EXPECT_EQ(*settings_from_json_object(object), defaults);

    nlohmann::json array = nlohmann::json::array();
    // The declared order has to be listed by hand, because nlohmann::json iterates its object keys
    // in sorted order, which would put discord first.
    for (const char* key : {"schemaVersion", "locale", "theme", "reducedMotion", "monitorAutoOpen", "discord", "tools"}) {
        array.push_back(object[key]);
    }
    EXPECT_EQ(*settings_from_json_array(array), defaults);

    nlohmann::json six = array;
    // Drops the last element, tools. The two wrong lengths get different messages: too short names
    // the expected 7 elements, too long says that fewer were expected.
    six.erase(six.size() - 1);
    EXPECT_EQ(settings_from_json_array(six).error().message,
              "invalid length 6, expected struct Settings with 7 elements");
    nlohmann::json eight = array;
    eight.push_back(true);
    EXPECT_EQ(settings_from_json_array(eight).error().message, "invalid length 8, expected fewer elements in array");

    // "-0" survives parsing as nlohmann's signed zero and is still refused for an unsigned member.
    EXPECT_FALSE(settings_from_json_object(nlohmann::json::parse(with("schemaVersion", "-0"))).has_value());
    // A whole value is not enough: 3.0 is parsed as a floating-point number and refused as such.
    EXPECT_FALSE(settings_from_json_object(nlohmann::json::parse(with("schemaVersion", "3.0"))).has_value());
}

TEST(ParsedValueReaders, CompactTextDecodesBackToAnEqualRecord) {
    Settings settings = default_settings();
    settings.locale = Locale::en_US;
    settings.theme = Theme::dark;
    settings.discord = {true, ""};
    // 65535 is the largest value that fits a 16-bit key.
    settings.tools.keyviewer.keys = {1, 65535};
    // The first label needs escapes for its quotes and backslash and holds a three-byte UTF-8
    // character; the second is empty. Both must come back byte for byte.
    settings.tools.profiles = {{"1", "\"quoted\" \\ \xED\x95\x9C"}, {"2", ""}};
    const auto decoded = settings_from_json_object(nlohmann::json::parse(serialize_settings(settings)));
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
    EXPECT_EQ(*decoded, settings);
}

TEST(ParsedValueReaders, VersionTwoRewriteTakesTheDefaultToolsValue) {
    // The probe's plain value of a version-2 file with its tools replaced by the defaults' JSON value.
    nlohmann::json rewritten = nlohmann::json::parse(
        R"({"schemaVersion":2,"locale":"en-US","theme":"dark","reducedMotion":false,"monitorAutoOpen":true,
            "discord":{"enabled":false,"clientId":""},"tools":"broken"})");
    // Both replacements come before decoding, so the decoder meets a version-3 record and not the
    // text that stood under tools.
    rewritten["schemaVersion"] = 3;
    // The JSON value is assigned and not the serialized text, which would be stored as a single
    // JSON string.
    rewritten["tools"] = tools_settings_to_value(default_tools_settings());
    const auto decoded = settings_from_json_object(rewritten);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
    EXPECT_EQ(decoded->tools, default_tools_settings());
    // A member outside the replacement keeps what the parsed text said.
    EXPECT_EQ(decoded->locale, Locale::en_US);
}

// --- Writers ---------------------------------------------------------------------------------------------------

TEST(CompactWriters, WriteEveryKeyInDeclaredOrderWithoutWhiteSpace) {
    // Whole texts are compared, so the key order counts: dumping a plain nlohmann::json object
    // would sort the keys and write favorite first.
    EXPECT_EQ(serialize_game(Game{"123", "A", false}), R"({"placeId":"123","name":"A","favorite":false})");
    EXPECT_EQ(serialize_preferences(Preferences{}), R"({"locale":"ko-KR","theme":"system","reducedMotion":false})");
    EXPECT_EQ(serialize_preferences(Preferences{Locale::en_US, Theme::light, true}),
              R"({"locale":"en-US","theme":"light","reducedMotion":true})");
    // The field writers give a bare member without braces or comma, which the caller has to add.
    EXPECT_EQ(serialize_theme_field("theme", Theme::dark), R"("theme":"dark")");
    EXPECT_EQ(serialize_locale_field("locale", Locale::en_US), R"("locale":"en-US")");
    // The label holds a quote, a backslash and a line feed, and each becomes a two-character
    // escape.
    EXPECT_EQ(serialize_local_profile({"1", "a\"b\\c\n"}), R"({"userId":"1","label":"a\"b\\c\n"})");

    Settings settings = default_settings();
    // Set here so that the expected text does not depend on the default client id.
    settings.discord.clientId = "";
    settings.tools.profiles = {{"7", "\xED\x95\x9C\xEA\xB8\x80"}};
    EXPECT_EQ(serialize_settings(settings),
              R"({"schemaVersion":3,"locale":"ko-KR","theme":"system","reducedMotion":false,"monitorAutoOpen":true,)"
              R"("discord":{"enabled":false,"clientId":""},"tools":{"keyviewer":{"enabled":false,"mouse":false,)"
              R"("keys":[81,87,69,82,16,65,83,68,70,17,32],"scale":100,"opacity":90,"x":3,"y":75},"optimize":true,)"
              "\"profiles\":[{\"userId\":\"7\",\"label\":\"\xED\x95\x9C\xEA\xB8\x80\"}]}}");
    // The nested writers give exactly the nested parts of the whole.
    const std::string whole = serialize_settings(settings);
    // The brace behind the tools text shows that tools ends the record, and the comma behind the
    // discord text that another member follows it.
    EXPECT_NE(whole.find("\"tools\":" + serialize_tools_settings(settings.tools) + "}"), std::string::npos);
    EXPECT_NE(whole.find("\"discord\":" + serialize_discord_settings(settings.discord) + ","), std::string::npos);
    EXPECT_NE(whole.find(serialize_key_viewer_settings(settings.tools.keyviewer)), std::string::npos);
}

TEST(SettingsFile, DefaultsWithEmptyClientIdGiveTheExactFileForm) {
    // The form has two spaces a level, one array element per line, an empty array as [] and no
    // line feed at the end.
    const std::string expected =
        "{\n"
        "  \"schemaVersion\": 3,\n"
        "  \"locale\": \"ko-KR\",\n"
        "  \"theme\": \"system\",\n"
        "  \"reducedMotion\": false,\n"
        "  \"monitorAutoOpen\": true,\n"
        "  \"discord\": {\n"
        "    \"enabled\": false,\n"
        "    \"clientId\": \"\"\n"
        "  },\n"
        "  \"tools\": {\n"
        "    \"keyviewer\": {\n"
        "      \"enabled\": false,\n"
        "      \"mouse\": false,\n"
        "      \"keys\": [\n"
        "        81,\n"
        "        87,\n"
        "        69,\n"
        "        82,\n"
        "        16,\n"
        "        65,\n"
        "        83,\n"
        "        68,\n"
        "        70,\n"
        "        17,\n"
        "        32\n"
        "      ],\n"
        "      \"scale\": 100,\n"
        "      \"opacity\": 90,\n"
        "      \"x\": 3,\n"
        "      \"y\": 75\n"
        "    },\n"
        "    \"optimize\": true,\n"
        "    \"profiles\": []\n"
        "  }\n"
        "}";
    // Guards the expected text before it is used: 536 bytes and 35 line feeds, thus 36 lines. A
    // slip in editing it fails here and is not mistaken for a change in the writer.
    ASSERT_EQ(expected.size(), 536u);
    ASSERT_EQ(std::count(expected.begin(), expected.end(), '\n'), 35);

    Settings settings = default_settings();
    settings.discord.clientId = "";
    // Unlike the compact writers, which return a plain string, this one can fail, so its result is
    // checked before use.
    const auto written = write_settings_pretty(settings);
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(*written, expected);
}

TEST(SettingsFile, WritesProfilesAndNonAsciiTextsAsUtf8AndReadsThemBack) {
    Settings settings = default_settings();
    // The first label is Korean and must appear as raw UTF-8; the second has a tab and quotes,
    // which must be escaped.
    settings.tools.profiles = {{"123", "\xEB\xB6\x80\xEC\xBA\x90"}, {"456", "tab\there \"q\""}};
    const auto written = write_settings_pretty(settings);
    ASSERT_TRUE(written.has_value());
    // The leading spaces are part of the search, so the nesting depth of the profiles is fixed as
    // well.
    EXPECT_NE(written->find("    \"profiles\": [\n"
                            "      {\n"
                            "        \"userId\": \"123\",\n"
                            "        \"label\": \"\xEB\xB6\x80\xEC\xBA\x90\"\n"
                            "      },\n"
                            "      {\n"
                            "        \"userId\": \"456\",\n"
                            "        \"label\": \"tab\\there \\\"q\\\"\"\n"
                            "      }\n"
                            "    ]\n"),
              std::string::npos)
        << *written;
    // No numeric escapes appear: the tab takes its short form and the Korean characters stay as
    // bytes.
    EXPECT_EQ(written->find("\\u"), std::string::npos);
    // Lines end in a line feed alone, without a carriage return.
    EXPECT_EQ(written->find('\r'), std::string::npos);
    // Nothing follows the closing brace, not even a line feed.
    EXPECT_EQ(written->back(), '}');

    // What is written for the file has to pass the same strict text reader as the rows above.
    const auto decoded = settings_from_json_text(*written);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
    EXPECT_EQ(*decoded, settings);
}

TEST(SettingsFile, DefaultsRoundTripThroughEveryWriter) {
    const Settings defaults = default_settings();
    // Takes the defaults untouched, client id included, where the exact-form test replaces it.
    const auto pretty = write_settings_pretty(defaults);
    ASSERT_TRUE(pretty.has_value());
    EXPECT_EQ(*settings_from_json_text(*pretty), defaults);
    // The compact form goes through the same text reader, so either layout can be read back.
    EXPECT_EQ(*settings_from_json_text(serialize_settings(defaults)), defaults);
}

TEST(SettingsFile, AMalformedTextIsAWriterFailureNotAnAlteredFile) {
    Settings settings = default_settings();
    // The byte 0xFF occurs in no valid UTF-8 text, but a std::string holds it like any other, so
    // the problem first shows when the text is written.
    settings.tools.profiles = {{"1", "bad \xFF byte"}};
    const auto written = write_settings_pretty(settings);
    // The call gives an error in place of a text, so the caller is not handed a partial or altered
    // one.
    ASSERT_FALSE(written.has_value());
    // The whole error is compared and must equal the one built from the code alone, without a
    // field.
    EXPECT_EQ(written.error(), new_app_error("SETTINGS_WRITE_FAILED"));
}

}  // namespace
}  // namespace qel::domain
