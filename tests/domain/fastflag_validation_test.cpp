/*
 * Feeds JSON texts to validate_fastflags and compares the answers with either the compact JSON of
 * the accepted flags or an error code and its field. The larger tests list rows of a name, a text
 * and an expected answer, which run_cases passes one by one to expect_answer; the tests with their
 * own policy or their own result object call the functions directly. The rows fix an order of
 * checks: size in bytes, then JSON form and nesting, then the members by ascending name, where an
 * unknown name or a wrong value type is reported by that name. Small builders produce texts whose
 * length or depth sits exactly at a limit.
 */
#include "domain/fastflags/fastflag_validation.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qel::domain {
namespace {

// What a validation should answer: the compact JSON of the success, or the error code with its field.
struct Expected {
    // Decides which half of the struct counts: when it is set, the text must be accepted, and code
    // and field stay empty; when it is nullopt, code and field say how the text is refused.
    std::optional<std::string> json;
    std::string code;
    std::string field;
};

// Shorthands that let a row read as one answer. The first two build the struct; the three after
// them each fix an error code, so that code is spelt in one place.
Expected accepted(std::string json) { return Expected{std::move(json), {}, {}}; }
Expected refused(std::string code, std::string field) { return Expected{std::nullopt, std::move(code), std::move(field)}; }
// A text that fails as JSON is reported under the field "json", whatever flag names it holds.
Expected invalid_json() { return refused("INVALID_FASTFLAGS_JSON", "json"); }
Expected not_allowed(std::string name) { return refused("FASTFLAG_NOT_ALLOWED", std::move(name)); }
Expected wrong_type(std::string name) { return refused("INVALID_FASTFLAG_TYPE", std::move(name)); }

// One row of a table. The name goes into the failure messages, since the rows fail at the same few
// statements in expect_answer and could not be told apart otherwise.
struct Case {
    std::string what;
    std::string text;
    Expected expected;
};

// Returns void because the ASSERT macros leave the function with a plain return. They end this
// call alone, so after a failed row the loop in run_cases goes on with the next one.
void expect_answer(const Result<FastFlagValidation>& answer, const Expected& expected, const std::string& what) {
    if (expected.json) {
        // The streamed message is evaluated only when the assertion fails, which is just the case
        // in which there is an error to read.
        ASSERT_TRUE(answer) << what << ": refused with " << answer.error().code;
        EXPECT_EQ(fastflag_validation_to_json(*answer), *expected.json) << what;
        // count is stored apart from values, so the two are compared here as well as through the
        // JSON text.
        EXPECT_EQ(answer->count, answer->values.size()) << what;
        return;
    }
    // The mirror of the case above: *answer is read for the message just when the text was
    // accepted against expectation.
    ASSERT_FALSE(answer) << what << ": accepted as " << fastflag_validation_to_json(*answer);
    // The details carry the field alone: no reason, no reader message.
    EXPECT_EQ(answer.error(), app_error_with_field(new_app_error(expected.code), expected.field)) << what;
}

// Uses the form without a policy argument, so the rows rely on the names and types of the default
// policy: FFlagDebugSkyGray must be boolean there and DFIntTextureQualityOverride an integer.
void run_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        expect_answer(validate_fastflags(c.text), c.expected, c.what);
    }
}

// The answer for an object without members. It is compared as text, which also fixes values before
// count and the absence of white space.
const std::string empty_result = R"({"values":{},"count":0})";
// Shared by rows that write the same flag in different ways, such as with an escaped G or with
// padding, to show that the spelling leaves no trace in the answer.
const std::string sky_gray_true = R"({"values":{"FFlagDebugSkyGray":true},"count":1})";

TEST(ValidateFastFlags, AnswersEachTextAsThePolicyDemands) {
    using namespace std::string_literals;
    // The s suffix keeps bytes from a NUL onwards: "{}\0"s has three bytes, while a plain literal
    // would end at the NUL and test the accepted text "{}". The split in "\xC3\xA9" "clair" ends
    // the hex escape, which would otherwise take the c as a further digit. The order rows put two
    // bad members in one text, so the reported name shows which was checked first: D (0x44)
    // precedes Z (0x5A), so DFIntTextureQualityOverride is reported and Zebra is not.
    run_cases({
        // Empty objects, with the four white-space characters around.
        {"empty object", "{}", accepted(empty_result)},
        {"white space around and inside", " \t\r\n{ \n\t}\r\n \t", accepted(empty_result)},

        // A boolean flag.
        {"boolean true", R"({"FFlagDebugSkyGray":true})", accepted(sky_gray_true)},
        {"boolean as 1", R"({"FFlagDebugSkyGray":1})", wrong_type("FFlagDebugSkyGray")},
        {"boolean as the text true", R"({"FFlagDebugSkyGray":"true"})", wrong_type("FFlagDebugSkyGray")},
        {"boolean as null", R"({"FFlagDebugSkyGray":null})", wrong_type("FFlagDebugSkyGray")},
        {"boolean as array", R"({"FFlagDebugSkyGray":[true]})", wrong_type("FFlagDebugSkyGray")},
        {"boolean as object", R"({"FFlagDebugSkyGray":{}})", wrong_type("FFlagDebugSkyGray")},

        // Names are compared byte for byte; the field holds the name as written.
        {"name in small letters", R"({"fflagdebugskygray":true})", not_allowed("fflagdebugskygray")},
        {"empty name", R"({"":true})", not_allowed("")},
        {"escapes in a name are decoded", R"({"FFlagDebugSky\u0047ray":true})", accepted(sky_gray_true)},
        {"a decoded name is reported whole", R"({"a\u0000b\"c":1})", not_allowed("a\0b\"c"s)},

        // An integer flag: a signed 32-bit integer written without fraction or exponent.
        {"integer 0", R"({"DFIntTextureQualityOverride":0})",
         accepted(R"({"values":{"DFIntTextureQualityOverride":0},"count":1})")},
        {"integer maximum", R"({"DFIntTextureQualityOverride":2147483647})",
         accepted(R"({"values":{"DFIntTextureQualityOverride":2147483647},"count":1})")},
        {"integer minimum", R"({"DFIntTextureQualityOverride":-2147483648})",
         accepted(R"({"values":{"DFIntTextureQualityOverride":-2147483648},"count":1})")},
        {"integer above maximum", R"({"DFIntTextureQualityOverride":2147483648})",
         wrong_type("DFIntTextureQualityOverride")},
        {"integer below minimum", R"({"DFIntTextureQualityOverride":-2147483649})",
         wrong_type("DFIntTextureQualityOverride")},
        {"integer beyond 64 bits", R"({"DFIntTextureQualityOverride":18446744073709551616})",
         wrong_type("DFIntTextureQualityOverride")},
        {"integer far below", R"({"DFIntTextureQualityOverride":-9223372036854775809})",
         wrong_type("DFIntTextureQualityOverride")},
        {"whole number with fraction", R"({"DFIntTextureQualityOverride":1.0})",
         wrong_type("DFIntTextureQualityOverride")},
        {"whole number with exponent", R"({"DFIntTextureQualityOverride":1e3})",
         wrong_type("DFIntTextureQualityOverride")},
        {"whole number with capital exponent", R"({"DFIntTextureQualityOverride":2E1})",
         wrong_type("DFIntTextureQualityOverride")},
        {"negative zero", R"({"DFIntTextureQualityOverride":-0})", wrong_type("DFIntTextureQualityOverride")},
        {"integer as text", R"({"DFIntTextureQualityOverride":"5"})", wrong_type("DFIntTextureQualityOverride")},
        {"integer as boolean", R"({"DFIntTextureQualityOverride":true})", wrong_type("DFIntTextureQualityOverride")},
        // Numbers beyond the double range are still numbers: refused as the flag's rules say, not as the text.
        {"integer of 310 digits", "{\"DFIntTextureQualityOverride\":1" + std::string(309, '0') + "}",
         wrong_type("DFIntTextureQualityOverride")},
        {"exponent beyond range", R"({"DFIntTextureQualityOverride":-1e400})", wrong_type("DFIntTextureQualityOverride")},
        {"beyond range on a boolean flag", R"({"FFlagDebugSkyGray":1e400})", wrong_type("FFlagDebugSkyGray")},
        {"beyond range on an unknown name", R"({"NotAFlag":1e400})", not_allowed("NotAFlag")},
        {"beyond range before a good flag", R"({"FFlagDebugSkyGray":true,"ZZ":1e999})", not_allowed("ZZ")},

        // Members are checked in ascending byte order of their names, whatever their order in the text.
        {"capital Z after D, Z first in text", R"({"Zebra":1,"DFIntTextureQualityOverride":true})",
         wrong_type("DFIntTextureQualityOverride")},
        {"capital Z after D, D first in text", R"({"DFIntTextureQualityOverride":true,"Zebra":1})",
         wrong_type("DFIntTextureQualityOverride")},
        {"capitals before small letters", R"({"apple":1,"FFlagDebugSkyGray":2})", wrong_type("FFlagDebugSkyGray")},
        {"bytes compare unsigned: non-ASCII after ASCII", "{\"\xC3\xA9" "clair\":1,\"FFlagDebugSkyGray\":2}",
         wrong_type("FFlagDebugSkyGray")},
        {"Korean name after the policy's names", "{\"\xEA\xB0\x80\":true,\"FFlagDebugSkyGray\":true}",
         not_allowed("\xEA\xB0\x80")},
        {"values come out sorted", R"({"FFlagDebugSkyGray":true,"DFFlagDisableDPIScale":false})",
         accepted(R"({"values":{"DFFlagDisableDPIScale":false,"FFlagDebugSkyGray":true},"count":2})")},

        // A repeated name keeps its last value, also when the repeat is spelt with an escape.
        {"repeat: bad then good", R"({"FFlagDebugSkyGray":1,"FFlagDebugSkyGray":false})",
         accepted(R"({"values":{"FFlagDebugSkyGray":false},"count":1})")},
        {"repeat: good then bad", R"({"FFlagDebugSkyGray":false,"FFlagDebugSkyGray":1})",
         wrong_type("FFlagDebugSkyGray")},
        {"repeat through an escape", R"({"FFlagDebugSkyGray":1,"FFlagDebugSky\u0047ray":true})",
         accepted(sky_gray_true)},

        // Not exactly one JSON object.
        {"empty text", "", invalid_json()},
        {"blank text", " \t\r\n", invalid_json()},
        {"array", "[]", invalid_json()},
        {"null", "null", invalid_json()},
        {"number", "1", invalid_json()},
        {"string", R"("{}")", invalid_json()},
        {"two objects", "{}{}", invalid_json()},
        {"two objects with space", "{} {}", invalid_json()},
        {"characters after the object", "{} x", invalid_json()},
        {"NUL after the object", "{}\0"s, invalid_json()},
        {"byte-order mark", "\xEF\xBB\xBF{}", invalid_json()},
        {"form feed is no white space here", "\f{}", invalid_json()},
        {"no-break space is no white space here", "\xC2\xA0{}", invalid_json()},
        {"unclosed object", R"({"FFlagDebugSkyGray":true)", invalid_json()},
        {"trailing comma", R"({"FFlagDebugSkyGray":true,})", invalid_json()},
        {"comment", "{}//", invalid_json()},
        {"single quotes", "{'FFlagDebugSkyGray':true}", invalid_json()},
        {"leading zero", R"({"DFIntTextureQualityOverride":01})", invalid_json()},
        {"leading zero negative", R"({"DFIntTextureQualityOverride":-01})", invalid_json()},
        {"raw tab inside a string", "{\"a\":\"x\ty\"}", invalid_json()},
        {"raw line feed inside a name", "{\"a\nb\":1}", invalid_json()},
        {"unpaired high surrogate", R"({"a":"\uD800"})", invalid_json()},
        {"unpaired low surrogate", R"({"\uDC00":1})", invalid_json()},
        {"malformed UTF-8", "{\"a\":\"\xFF\"}", invalid_json()},
        {"upper-case literal", R"({"FFlagDebugSkyGray":True})", invalid_json()},
    });
}

// Widens an object to exactly size bytes with spaces that do not change its meaning. size must be
// at least the object's own length, as the unsigned subtraction would wrap otherwise.
std::string padded_to(std::string object, std::size_t size) {
    // Inserts before the closing brace, so the padding lies inside the object. For the 26-byte
    // text below and a size of 16384, that is 16358 spaces.
    object.insert(object.size() - 1, size - object.size(), ' ');
    return object;
}

TEST(ValidateFastFlags, SizeIsCheckedInBytesBeforeParsing) {
    const std::string valid = R"({"FFlagDebugSkyGray":true})";
    // The first two rows differ by one space and so fix the limit as inclusive. The unclosed brace
    // fills the limit exactly and gets the JSON error, while 16385 brackets get the size error:
    // above the limit, the form of the text no longer matters.
    run_cases({
        {"16384 bytes pass", padded_to(valid, 16384), accepted(sky_gray_true)},
        {"16385 bytes of a valid object", padded_to(valid, 16385), refused("FASTFLAGS_TOO_LARGE", "json")},
        {"6000 Korean characters, 18000 bytes", [] {
             std::string text;
             // Three bytes are added each round. Counted in characters, the text would be far
             // below 16384, so this row fails if the check counts characters instead of bytes.
             for (int i = 0; i < 6000; ++i) text += "\xEA\xB0\x80";
             return text;
         }(), refused("FASTFLAGS_TOO_LARGE", "json")},
        {"16384 bytes of invalid JSON", "{" + std::string(16383, ' '), invalid_json()},
        {"too large wins over too deep", std::string(16385, '['), refused("FASTFLAGS_TOO_LARGE", "json")},
    });
}

// {"FFlagDebugSkyGray": v} where v is nested so that the whole text has `depth` levels.
std::string nested_arrays(std::size_t depth) {
    // The outer object is the first level, so depth - 1 arrays follow: depth 3 gives
    // {"FFlagDebugSkyGray":[[]]}. depth must be at least 1, since 0 would wrap to a huge repeat
    // count.
    return R"({"FFlagDebugSkyGray":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

// Counts depth in the same way with objects in place of arrays: depth 3 gives
// {"FFlagDebugSkyGray":{"a":{"a":1}}}.
std::string nested_objects(std::size_t depth) {
    std::string text = R"({"FFlagDebugSkyGray":)";
    // Starts at 1 because the outer object already counts as a level; the closing loop must cover
    // the same range to keep the braces balanced.
    for (std::size_t i = 1; i < depth; ++i) text += R"({"a":)";
    // The innermost member needs a value, or the text would fail as JSON at whatever depth.
    text += "1";
    for (std::size_t i = 1; i < depth; ++i) text += "}";
    return text + "}";
}

// Both kinds of container are tried at 127 and at 128 levels, so moving the limit by one in either
// direction breaks a row. The rows with 300 brackets in a string would fail under a count of raw
// characters.
TEST(ValidateFastFlags, NestingUpTo127LevelsIsReadAndDeeperIsRefused) {
    // A text that was read reaches the type check and fails there; one that was not fails as JSON.
    run_cases({
        {"arrays, 127 levels", nested_arrays(127), wrong_type("FFlagDebugSkyGray")},
        {"arrays, 128 levels", nested_arrays(128), invalid_json()},
        {"objects, 127 levels", nested_objects(127), wrong_type("FFlagDebugSkyGray")},
        {"objects, 128 levels", nested_objects(128), invalid_json()},
        {"129 levels, past the reader's own cap", nested_arrays(129), invalid_json()},
        // Brackets inside strings, also after an escaped quote, are no nesting.
        {"brackets inside a value string", R"({"FFlagDebugSkyGray":"\")" + std::string(300, '[') + "\"}",
         wrong_type("FFlagDebugSkyGray")},
        {"brackets inside a name", "{\"" + std::string(300, '{') + "\":1}", not_allowed(std::string(300, '{'))},
        {"siblings do not add up", "{\"FFlagDebugSkyGray\":[" + [] {
             std::string s;
             // The first element gets no comma. The 200 siblings open 400 arrays, yet the text is
             // four levels deep: the object, the outer array and the two arrays of a sibling. A
             // count that did not go down at a closing bracket would refuse it.
             for (int i = 0; i < 200; ++i) s += (i ? ",[[]]" : "[[]]");
             return s;
         }() + "]}", wrong_type("FFlagDebugSkyGray")},
    });
}

// The texts stay within the size limit, so the refusal has to come from the JSON check. A reader
// that called itself once per level would go thousands of calls deep here.
TEST(ValidateFastFlags, HostileNestingIsRefusedWithoutHarm) {
    // Each round adds five bytes, so the loop stops at 16380 bytes with 3276 open objects.
    std::string opening_members;
    while (opening_members.size() + 6 <= max_fastflags_text_bytes) opening_members += R"({"a":)";
    // Two bytes a round fill the limit exactly: 8192 pairs, thus 16384 levels.
    std::string alternating;
    while (alternating.size() + 2 <= max_fastflags_text_bytes) alternating += "[{";
    // The last row is balanced and 16000 bytes long, so neither a missing bracket nor the size
    // explains its refusal.
    run_cases({
        {"16384 opening brackets", std::string(max_fastflags_text_bytes, '['), invalid_json()},
        {"opening members", opening_members, invalid_json()},
        {"alternating arrays and objects", alternating, invalid_json()},
        {"deep then closed", std::string(8000, '[') + std::string(8000, ']'), invalid_json()},
    });
}

// Builds a policy around the given definitions and keeps their order, on which the checks of a
// repeated name depend.
FastFlagPolicy policy_of(std::vector<FastFlagDefinition> definitions) {
    // The other members are fixed fillers; the tests vary the definitions alone.
    return FastFlagPolicy{"r", "https://example.test/", std::move(definitions), false};
}

TEST(ValidateFastFlags, AgainstAGivenPolicy) {
    // A value type other than the two words accepts no value at all.
    const FastFlagPolicy other_type = policy_of({{"A", "string", "ui", "d"}, {"B", "Boolean", "ui", "d"}});
    // One value of each JSON kind, so that none slips through for an unknown type word. The value
    // also serves as the row's name in messages.
    for (const char* value : {R"("x")", "true", "1", "null", "[]", "{}"}) {
        expect_answer(validate_fastflags(std::string(R"({"A":)") + value + "}", other_type), wrong_type("A"), value);
    }
    expect_answer(validate_fastflags(R"({"B":true})", other_type), wrong_type("B"), "type words are case-sensitive");

    // The first definition of a name decides.
    const FastFlagPolicy repeated = policy_of({{"A", "boolean", "ui", "d"}, {"A", "integer", "ui", "d"}});
    // The two calls complement each other: true fits the first definition and 1 the second, so the
    // pair fails if the last definition won or if either one were enough.
    expect_answer(validate_fastflags(R"({"A":true})", repeated), accepted(R"({"values":{"A":true},"count":1})"),
                  "first definition");
    expect_answer(validate_fastflags(R"({"A":1})", repeated), wrong_type("A"), "later definition ignored");

    // The text's own checks come first, whatever the policy.
    expect_answer(validate_fastflags("[]", policy_of({})), invalid_json(), "not an object");
    // Without definitions a name is refused before its value matters; an object without members
    // has no name to refuse and passes.
    expect_answer(validate_fastflags(R"({"A":true})", policy_of({})), not_allowed("A"), "empty policy");
    expect_answer(validate_fastflags("{}", policy_of({})), accepted(empty_result), "empty object");
}

// Fills the result by hand, so the writer is tested apart from the checks.
TEST(FastFlagValidationJson, WritesValuesSortedThenCount) {
    FastFlagValidation validation;
    // Inserted as b, B, \xC3\xA9, a and expected as B (0x42), a (0x61), b (0x62), \xC3\xA9. The
    // byte 0xC3 is negative as a signed char, so a signed comparison would put that key first.
    validation.values["b"] = -5;
    // An unsigned value beside the signed -5: both must come out as plain integers.
    validation.values["B"] = std::uint64_t{7};
    validation.values["\xC3\xA9"] = true;
    validation.values["a"] = false;
    // Has to be set as well, because adding to values does not update it.
    validation.count = 4;
    EXPECT_EQ(fastflag_validation_to_json(validation),
              "{\"values\":{\"B\":7,\"a\":false,\"b\":-5,\"\xC3\xA9\":true},\"count\":4}");
    // A fresh result has no values and a count of 0, so it gives the same text as a validated
    // empty object.
    EXPECT_EQ(fastflag_validation_to_json(FastFlagValidation{}), empty_result);
}

}  // namespace
}  // namespace qel::domain
