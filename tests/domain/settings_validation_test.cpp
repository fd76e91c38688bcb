/*
 * Feeds the settings validators one table row at a time and compares the whole error, turned into
 * JSON text, with the text the row expects. The larger tables start each row from fresh defaults
 * and apply a single change, so a failure can be traced to that change alone. Many rows break
 * several rules at once, because which error wins is part of what is checked, from the whole
 * settings object down to key codes, profiles and games. Where a validator is given a changed
 * object, some loops also compare it with a copy taken before the call.
 */
#include "domain/settings_validation.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qel::domain {
namespace {

// "" means success; otherwise the error's JSON text.
std::string outcome(const Status& status) { return status ? "" : app_error_to_value(status.error()).dump(); }

// The expected values are plain char pointers, but outcome() returns a std::string, so EXPECT_EQ
// compares text and not addresses.
constexpr const char* ok = "";
// Matched character for character against the dumped error, so key order, spacing and the presence
// or absence of "details" all count. Changing an error's shape means changing the constant here
// too.
constexpr const char* version_error = R"({"code":"SETTINGS_VERSION_UNSUPPORTED","details":{"field":"schemaVersion"}})";
constexpr const char* client_id_error =
    R"({"code":"INVALID_DISCORD_CLIENT_ID","details":{"field":"discord.clientId"}})";
// Carries no "details", unlike the version and client id errors: the rows for key count, key code,
// scale, opacity and position all expect this same text.
constexpr const char* keyviewer_error = R"({"code":"INVALID_KEYVIEWER_SETTINGS"})";
constexpr const char* duplicate_key_error = R"({"code":"DUPLICATE_KEYVIEWER_KEY"})";
constexpr const char* too_many_profiles_error = R"({"code":"TOO_MANY_PROFILES"})";
constexpr const char* profile_error = R"({"code":"INVALID_LOCAL_PROFILE"})";
constexpr const char* place_id_error = R"({"code":"INVALID_PLACE_ID","details":{"field":"placeId"}})";
constexpr const char* name_error = R"({"code":"INVALID_GAME_NAME","details":{"field":"name"}})";

// The count is in units, not bytes: forty of a three-byte syllable make 120 bytes. That is how the
// length rows tell a limit in code points from one in bytes.
std::string repeat(std::string_view unit, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += unit;
    return out;
}

// Builds profiles that are valid and distinct, with ids from "1000" up and labels from "Account 0"
// up. A list of 11 therefore breaks the count rule and nothing else, unless a test spoils an entry
// afterwards.
std::vector<LocalProfile> profiles(std::size_t count) {
    std::vector<LocalProfile> out;
    for (std::size_t i = 0; i < count; ++i) out.push_back({std::to_string(1000 + i), "Account " + std::to_string(i)});
    return out;
}

struct SettingsCase {
    const char* name;
    std::function<void(Settings&)> change;
    const char* expected;
};

TEST(ValidateSettings, FirstFailingRuleDecides) {
    const SettingsCase cases[] = {
        {"defaults", [](Settings&) {}, ok},
        {"every enum value has no rule",
         [](Settings& s) {
             s.locale = Locale::en_US;
             s.theme = Theme::light;
             s.reducedMotion = true;
             s.monitorAutoOpen = false;
         },
         ok},
        {"version 2", [](Settings& s) { s.schemaVersion = 2; }, version_error},
        {"version 4294967295", [](Settings& s) { s.schemaVersion = 4294967295u; }, version_error},
        {"version checked before everything else",
         [](Settings& s) {
             // Breaks four rules together: version, client id, empty key list and 11 profiles.
             // Only the version error may come out.
             s.schemaVersion = 2;
             s.discord.clientId = "x";
             s.tools.keyviewer.keys.clear();
             s.tools.profiles = profiles(11);
         },
         version_error},
        {"discord before tools",
         [](Settings& s) {
             s.discord.clientId = "abc";
             s.tools.keyviewer.keys.clear();
         },
         client_id_error},
        {"tools error passed on", [](Settings& s) { s.tools.keyviewer.keys.clear(); }, keyviewer_error},
        {"profile error passed on", [](Settings& s) { s.tools.profiles = {{"1", " "}}; }, profile_error},
    };
    for (const auto& c : cases) {
        // Rebuilt for each row, so that one row's change cannot leak into the next.
        Settings settings = default_settings();
        c.change(settings);
        // The copy is taken after the row's change, so the later comparison shows whether
        // validation itself altered the settings, for instance by trimming or clamping a value.
        const Settings before = settings;
        EXPECT_EQ(outcome(validate_settings(settings)), c.expected) << c.name;
        EXPECT_EQ(settings, before) << c.name;
    }
}

// The empty id passes even when the feature is enabled, while "12a" fails even when it is
// disabled: the format rule does not depend on the switch.
TEST(ValidateDiscordSettings, ClientIdIsEmptyOrADecimalId) {
    struct Case {
        std::string client_id;
        bool enabled;
        const char* expected;
    };
    // The upper limit is a value, not a length. 18446744073709551615, the largest unsigned 64-bit
    // number, passes; one more has the same 20 digits and fails. A zero, leading zeros, signs,
    // surrounding spaces and non-ASCII digits are refused as well, so a number has just one
    // accepted spelling.
    const Case cases[] = {
        {"", false, ok},
        {"", true, ok},
        {"1", true, ok},
        {"1412395781829038180", true, ok},
        {"18446744073709551615", true, ok},
        {"18446744073709551616", true, client_id_error},
        {"99999999999999999999", true, client_id_error},
        {"100000000000000000000", true, client_id_error},  // 21 digits
        {"0", true, client_id_error},
        {"007", true, client_id_error},
        {"+5", true, client_id_error},
        {"-5", true, client_id_error},
        {" 5", true, client_id_error},
        {"5 ", true, client_id_error},
        {"12a", false, client_id_error},
        {"\xEF\xBC\x91", true, client_id_error},  // full-width digit one
    };
    for (const auto& c : cases) {
        // The initialiser follows the member order of the settings type, enabled first, which is
        // the reverse of the order in Case.
        EXPECT_EQ(outcome(validate_discord_settings({c.enabled, c.client_id})), c.expected) << c.client_id;
    }
}

// Probes both sides of the place where a check by length has to become a check by digits: 19 nines
// pass, and 20 digits pass or fail depending on their value.
TEST(DecimalId, AgreesWithTheValueBound) {
    EXPECT_TRUE(is_decimal_id("9999999999999999999"));    // 19 digits, below the bound
    EXPECT_TRUE(is_decimal_id("10000000000000000000"));   // 20 digits, below the bound
    EXPECT_FALSE(is_decimal_id("18446744073709551620"));  // same length, larger in a late digit
    EXPECT_FALSE(is_decimal_id(""));
}

struct KeyViewerCase {
    const char* name;
    std::function<void(KeyViewerSettings&)> change;
    const char* expected;
};

TEST(ValidateKeyViewerSettings, RangesThenDuplicates) {
    const KeyViewerCase cases[] = {
        {"defaults", [](KeyViewerSettings&) {}, ok},
        {"one key", [](KeyViewerSettings& k) { k.keys = {81}; }, ok},
        {"twenty distinct keys",
         [](KeyViewerSettings& k) {
             k.keys.clear();
             // Codes 65 to 84, twenty distinct allowed keys, which is the largest list accepted.
             for (std::uint16_t code = 65; code < 85; ++code) k.keys.push_back(code);
         },
         ok},
        {"no key", [](KeyViewerSettings& k) { k.keys.clear(); }, keyviewer_error},
        {"twenty-one keys",
         [](KeyViewerSettings& k) {
             k.keys.clear();
             // Codes 65 to 85 are still allowed and distinct, so the count of 21 is the only thing
             // wrong.
             for (std::uint16_t code = 65; code < 86; ++code) k.keys.push_back(code);
         },
         keyviewer_error},
        {"left mouse button", [](KeyViewerSettings& k) { k.keys = {81, 1}; }, keyviewer_error},
        {"code 0", [](KeyViewerSettings& k) { k.keys = {0}; }, keyviewer_error},
        {"left shift 160", [](KeyViewerSettings& k) { k.keys = {160}; }, keyviewer_error},
        {"F13 124", [](KeyViewerSettings& k) { k.keys = {124}; }, keyviewer_error},
        {"81 twice", [](KeyViewerSettings& k) { k.keys = {81, 87, 81}; }, duplicate_key_error},
        {"81 twice and scale 151",
         [](KeyViewerSettings& k) {
             // The duplicate comes first in the list, yet the range error is expected: duplicates
             // are reported only once the other rules hold. The row after this one shows the same
             // for a bad code placed behind the duplicate.
             k.keys = {81, 81};
             k.scale = 151;
         },
         keyviewer_error},
        {"81 twice and a bad code after them", [](KeyViewerSettings& k) { k.keys = {81, 81, 1}; }, keyviewer_error},
        {"scale 60", [](KeyViewerSettings& k) { k.scale = 60; }, ok},
        {"scale 150", [](KeyViewerSettings& k) { k.scale = 150; }, ok},
        {"scale 59", [](KeyViewerSettings& k) { k.scale = 59; }, keyviewer_error},
        {"scale 151", [](KeyViewerSettings& k) { k.scale = 151; }, keyviewer_error},
        {"opacity 30", [](KeyViewerSettings& k) { k.opacity = 30; }, ok},
        {"opacity 100", [](KeyViewerSettings& k) { k.opacity = 100; }, ok},
        {"opacity 29", [](KeyViewerSettings& k) { k.opacity = 29; }, keyviewer_error},
        {"opacity 101", [](KeyViewerSettings& k) { k.opacity = 101; }, keyviewer_error},
        {"x 0 and y 0",
         [](KeyViewerSettings& k) {
             k.x = 0;
             k.y = 0;
         },
         ok},
        {"x 100 and y 100",
         [](KeyViewerSettings& k) {
             k.x = 100;
             k.y = 100;
         },
         ok},
        {"x 101", [](KeyViewerSettings& k) { k.x = 101; }, keyviewer_error},
        {"y 101", [](KeyViewerSettings& k) { k.y = 101; }, keyviewer_error},
        {"y 65535", [](KeyViewerSettings& k) { k.y = 65535; }, keyviewer_error},
        {"enabled and mouse have no rule",
         [](KeyViewerSettings& k) {
             k.enabled = true;
             k.mouse = true;
         },
         ok},
    };
    for (const auto& c : cases) {
        KeyViewerSettings keyviewer = default_tools_settings().keyviewer;
        c.change(keyviewer);
        const KeyViewerSettings before = keyviewer;
        EXPECT_EQ(outcome(validate_key_viewer_settings(keyviewer)), c.expected) << c.name;
        EXPECT_EQ(keyviewer, before) << c.name;
    }
}

TEST(KeyCodes, ExactlyTheNinetyFiveAllowedCodes) {
    std::set<std::uint16_t> expected = {8, 9, 13, 27, 45, 46};
    // Both ends are inclusive, so {16, 20} adds five codes.
    const std::pair<int, int> ranges[] = {{16, 20}, {32, 40}, {48, 57}, {65, 90}, {96, 123}, {186, 192}, {219, 222}};
    for (const auto& [low, high] : ranges) {
        for (int code = low; code <= high; ++code) expected.insert(static_cast<std::uint16_t>(code));
    }
    // Guards the table itself. The set would silently swallow an overlap between ranges, but the
    // sizes 6 + 5 + 9 + 10 + 26 + 28 + 7 + 4 must add up to 95.
    ASSERT_EQ(expected.size(), 95u);
    // The counter is wider than a key code on purpose: a 16-bit one would wrap from 65535 to 0 and
    // the loop would never end.
    for (std::uint32_t code = 0; code <= 65535; ++code) {
        const auto key = static_cast<std::uint16_t>(code);
        const bool allowed = expected.contains(key);
        ASSERT_EQ(is_allowed_key_code(key), allowed) << code;
        KeyViewerSettings keyviewer = default_tools_settings().keyviewer;
        // A list of one key passes the count and duplicate rules, so the result depends on the
        // code alone and must agree with is_allowed_key_code.
        keyviewer.keys = {key};
        ASSERT_EQ(outcome(validate_key_viewer_settings(keyviewer)), allowed ? ok : keyviewer_error) << code;
    }
}

struct ToolsCase {
    const char* name;
    std::vector<LocalProfile> profiles;
    const char* expected;
};

TEST(ValidateToolsSettings, ProfileRules) {
    std::vector<LocalProfile> eleven_first_invalid = profiles(11);
    // "0" is not a valid id, so this list breaks both the count rule and a profile rule. The count
    // error is expected, which means the size is checked before the entries.
    eleven_first_invalid[0].userId = "0";
    // Label length is counted before any trimming: two spaces and 39 letters make 41 and fail.
    // Uniqueness applies to user ids and not to labels. The NBSP row splits its literal because a
    // hex escape takes in every hex digit that follows, and the "A" of "Alt" is one.
    const ToolsCase cases[] = {
        {"none", {}, ok},
        {"ten", profiles(10), ok},
        {"eleven", profiles(11), too_many_profiles_error},
        {"eleven with an invalid first", eleven_first_invalid, too_many_profiles_error},
        {"label of 40 code points", {{"1", repeat("a", 40)}}, ok},
        {"label of 41 code points", {{"1", repeat("a", 41)}}, profile_error},
        {"41 code points with leading spaces", {{"1", "  " + repeat("a", 39)}}, profile_error},
        {"40 hangul syllables", {{"1", repeat("가", 40)}}, ok},
        {"41 hangul syllables", {{"1", repeat("가", 41)}}, profile_error},
        {"40 astral characters", {{"1", repeat("\xF0\x9F\x98\x80", 40)}}, ok},
        {"empty label", {{"1", ""}}, profile_error},
        {"spaces only", {{"1", "   "}}, profile_error},
        {"ideographic space only", {{"1", "\xE3\x80\x80"}}, profile_error},
        {"tab", {{"1", "Main\tAlt"}}, profile_error},
        {"DEL", {{"1", "Main\x7F"}}, profile_error},
        {"NEL", {{"1", "Main\xC2\x85"}}, profile_error},
        {"ill-formed UTF-8", {{"1", "Main\xFF"}}, profile_error},
        {"inner space", {{"1", "Main Alt"}}, ok},
        {"NBSP inside is visible text", {{"1", "Main\xC2\xA0" "Alt"}}, ok},
        {"user id not decimal", {{"01", "Main"}}, profile_error},
        {"user id beyond 64 bits", {{"18446744073709551616", "Main"}}, profile_error},
        {"same user id, other labels", {{"5", "Main"}, {"6", "Alt"}, {"5", "Other"}}, profile_error},
        {"same label, other user ids", {{"5", "Main"}, {"6", "Main"}}, ok},
    };
    for (const auto& c : cases) {
        ToolsSettings tools = default_tools_settings();
        // The key viewer part stays at its defaults, so only the profile rules can fail here.
        tools.profiles = c.profiles;
        EXPECT_EQ(outcome(validate_tools_settings(tools)), c.expected) << c.name;
    }
}

TEST(ValidateToolsSettings, KeyViewerBeforeProfiles) {
    ToolsSettings tools = default_tools_settings();
    // Both halves are invalid, with a repeated key and 11 profiles, and the key viewer's error
    // must win.
    tools.keyviewer.keys = {81, 81};
    tools.profiles = profiles(11);
    EXPECT_EQ(outcome(validate_tools_settings(tools)), duplicate_key_error);
}

struct GameCase {
    const char* name;
    Game game;
    const char* expected;
};

TEST(ValidateGame, PlaceIdThenName) {
    // Place ids are limited by length rather than by value: twenty nines pass here although the
    // same text fails as a client id, and 21 digits fail. Names may hold 100 code points and may
    // start with spaces, but a blank one or one with a line feed is refused. The row with both
    // fields wrong expects the place id error.
    const GameCase cases[] = {
        {"plain", {"123", "Alpha", false}, ok},
        {"favourite has no rule", {"123", "Alpha", true}, ok},
        {"invalid place id and blank name", {"0123", " ", false}, place_id_error},
        {"empty place id", {"", "Alpha", false}, place_id_error},
        {"place id beyond 64 bits", {"99999999999999999999", "Alpha", false}, ok},
        {"place id of 21 digits", {"123456789012345678901", "Alpha", false}, place_id_error},
        {"name of 100 code points", {"1", repeat("n", 100), false}, ok},
        {"name of 101 code points", {"1", repeat("n", 101), false}, name_error},
        {"100 hangul syllables", {"1", repeat("한", 100), false}, ok},
        {"101 hangul syllables", {"1", repeat("한", 101), false}, name_error},
        {"empty name", {"1", "", false}, name_error},
        {"blank name", {"1", "\t \xE3\x80\x80", false}, name_error},
        {"line feed", {"1", "Alpha\nBeta", false}, name_error},
        {"leading spaces", {"1", "  Alpha", false}, ok},
        {"ill-formed UTF-8", {"1", "Alpha\xC0\x80", false}, name_error},
    };
    for (const auto& c : cases) {
        const Game before = c.game;
        EXPECT_EQ(outcome(validate_game(c.game)), c.expected) << c.name;
        EXPECT_EQ(c.game, before) << c.name;
    }
}

}  // namespace
}  // namespace qel::domain
