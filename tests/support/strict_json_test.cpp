/*
 * Pins down a reader that accepts exactly one strict JSON document and keeps what a plain tree
 * loses: repeated members, the written form of floating numbers and the offset where each value
 * ends. Tables of short texts drive the checks of acceptance, refusal and numbers. The later tests
 * cover the ways in and out of that tree: to_plain_json and json_value_from convert to and from
 * nlohmann::json, and to_compact_text writes nlohmann values as text, which is read again in
 * places to show that it is strict JSON.
 */
#include "support/strict_json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace qel::support {
namespace {

// The innermost array is empty, so the depth is the number of bracket pairs: 2 gives [[]].
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// A key needs a value, so the innermost object holds null: 2 gives {"a":{"a":null}}. The null adds
// no level, which is why this text is still accepted at the cap.
std::string nested_objects(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) {
        text += R"({"a":)";
    }
    text += "null";
    text += std::string(depth, '}');
    return text;
}

struct AcceptCase {
    const char* name;
    std::string text;
};

TEST(StrictJsonReader, AcceptsStrictDocuments) {
    const AcceptCase cases[] = {
        {"object", R"({"a":1,"b":[true,false,null],"c":"x"})"},
        {"scalar at top level", "42"},
        {"string at top level", R"("text")"},
        {"all four white-space bytes around", " \t\r\n{}\n\r\t "},
        {"arrays at the depth cap", nested_arrays(max_json_depth)},
        {"objects at the depth cap", nested_objects(max_json_depth)},
        {"escaped surrogate pair", R"("\ud83d\ude00")"},
        {"multi-byte UTF-8", "\"\xED\x95\x9C\xF0\x9F\x98\x80\""},
        {"largest unsigned", "18446744073709551615"},
        {"smallest signed", "-9223372036854775808"},
    };
    for (const auto& c : cases) {
        const auto result = read_strict_json(c.text);
        EXPECT_TRUE(result.has_value()) << c.name << ": " << (result ? "" : result.error().message);
    }
}

struct RefuseCase {
    const char* name;
    // A std::string, because two cases hold a NUL byte. Their s suffix keeps the bytes after it,
    // where a plain literal would end at the NUL.
    std::string text;
    std::size_t position;  // no_json_position: any
};

TEST(StrictJsonReader, RefusesWhatIsNotOneStrictDocument) {
    using namespace std::string_literals;
    // Expected offsets follow two patterns. For the byte-order mark and the NUL bytes it is the
    // offset of the bad byte itself. For the syntax error and the array depth it counts the bytes
    // read, the bad one included: in "[1e400,]" the closing bracket is at offset 7 and the
    // position is 8.
    const RefuseCase cases[] = {
        {"empty", "", no_json_position},
        {"white space only", " \n\t", no_json_position},
        {"byte-order mark", "\xEF\xBB\xBF{}", 0},
        {"second value", "{} {}", no_json_position},
        {"second scalar", "1 2", no_json_position},
        {"text after the value", "{}x", no_json_position},
        {"NUL after the value", "{}\0{\"junk\""s, 2},
        {"NUL in place of white space", "[1,\0 2]"s, 3},
        {"trailing comma in object", R"({"a":1,})", no_json_position},
        {"trailing comma in array", "[1,2,]", no_json_position},
        {"comment", "/* note */ {}", no_json_position},
        {"form feed is no JSON white space", "\f{}", no_json_position},
        {"no-break space is no JSON white space", "\xC2\xA0{}", no_json_position},
        {"single quotes", "{'a':1}", no_json_position},
        {"unescaped control character", "\"a\x01\"", no_json_position},
        {"invalid UTF-8 byte", "\"\xFF\"", no_json_position},
        {"overlong encoding", "\"\xC0\xAF\"", no_json_position},
        {"encoded surrogate", "\"\xED\xA0\x80\"", no_json_position},
        {"truncated sequence", "\"\xE2\x82\"", no_json_position},
        {"lone high surrogate escape", R"("\ud800")", no_json_position},
        {"lone low surrogate escape", R"("\udc00")", no_json_position},
        {"syntax error after a number beyond range", "[1e400,]", 8},
        {"number beyond range cut short", "[1e400e]", no_json_position},
        {"leading zero", "01", no_json_position},
        {"plus sign", "+1", no_json_position},
        {"arrays beyond the depth cap", nested_arrays(max_json_depth + 1), max_json_depth + 1},
        {"objects beyond the depth cap", nested_objects(max_json_depth + 1), no_json_position},
    };
    for (const auto& c : cases) {
        const auto result = read_strict_json(c.text);
        // ASSERT, not EXPECT, because error() may not be called on a result that holds a value.
        ASSERT_FALSE(result.has_value()) << c.name;
        // In the table no_json_position only leaves the offset open. The error itself must carry a
        // real one, and its message must repeat the same number.
        EXPECT_NE(result.error().position, no_json_position) << c.name;
        EXPECT_NE(result.error().message.find(" at byte " + std::to_string(result.error().position)),
                  std::string::npos)
            << c.name << ": " << result.error().message;
        if (c.position != no_json_position) {
            EXPECT_EQ(result.error().position, c.position) << c.name << ": " << result.error().message;
        }
    }
}

TEST(StrictJsonReader, AMillionOpenBracketsAreRefusedWithoutExhaustingTheStack) {
    const std::string open_only(1'000'000, '[');
    const std::string balanced = nested_arrays(1'000'000);
    // The unclosed text would be refused at its end anyway, and the balanced one is wrong only in
    // its depth. Asking for "nesting" in the message shows that the depth stopped the reader in
    // both cases.
    for (const std::string* text : {&open_only, &balanced}) {
        const auto result = read_strict_json(*text);
        ASSERT_FALSE(result.has_value());
        EXPECT_NE(result.error().message.find("nesting"), std::string::npos) << result.error().message;
    }
}

TEST(StrictJsonReader, DeepTreesAreTornDownWithoutRecursion) {
    // Trees built in code are not bound by the reader's cap; dropping one must still be safe.
    JsonValue root = JsonValue::array_value();
    JsonValue* innermost = &root;
    // The pointer stays valid because each array gets exactly one element, so no vector grows
    // again after its back() was taken.
    for (int i = 0; i < 1'000'000; ++i) {
        innermost->elements.push_back(JsonValue::array_value());
        innermost = &innermost->elements.back();
    }
    // The assignment drops a chain of a million nested arrays. A destructor that called itself
    // once per level would run out of stack here.
    root = JsonValue::null_value();
    EXPECT_TRUE(root.is_null());
}

TEST(StrictJsonReader, KeepsEveryMemberInDocumentOrderAndLastValueWinsOnRequest) {
    const auto result = read_strict_json(R"({"b":1,"a":2,"b":3})");
    ASSERT_TRUE(result.has_value());
    const JsonValue& object = *result;
    ASSERT_EQ(object.members.size(), 3u);
    EXPECT_EQ(object.members[0].key, "b");
    EXPECT_EQ(object.members[1].key, "a");
    EXPECT_EQ(object.members[2].key, "b");
    EXPECT_EQ(object.count("b"), 2u);
    ASSERT_NE(object.find_last("b"), nullptr);
    EXPECT_EQ(object.find_last("b")->unsigned_integer, 3u);
    EXPECT_EQ(object.find_last("missing"), nullptr);
    // The conversion folds the two b members into one and the later 3 replaces the 1. Document
    // order is lost too, since nlohmann::json sorts its keys.
    EXPECT_EQ(to_plain_json(object), nlohmann::json::parse(R"({"a":2,"b":3})"));
}

struct NumberCase {
    const char* text;
    JsonKind kind;
    const char* raw;  // raw text kept for floating kinds
};

TEST(StrictJsonReader, KeepsTheWayEachNumberWasWritten) {
    // A fraction or an exponent makes a number floating even when its value is whole, as in 3e0.
    // Other numbers stay integers while they fit 64 bits: one above 18446744073709551615 or one
    // below -9223372036854775808 turns floating and keeps its digits as text. A minus sign selects
    // the negative kind, even for zero.
    const NumberCase cases[] = {
        {"0", JsonKind::unsigned_integer, ""},
        {"3", JsonKind::unsigned_integer, ""},
        {"-0", JsonKind::negative_integer, ""},
        {"-1", JsonKind::negative_integer, ""},
        {"1.0", JsonKind::floating, "1.0"},
        {"3e0", JsonKind::floating, "3e0"},
        {"1e3", JsonKind::floating, "1e3"},
        {"-0.0", JsonKind::floating, "-0.0"},
        {"18446744073709551616", JsonKind::floating, "18446744073709551616"},
        {"-9223372036854775809", JsonKind::floating, "-9223372036854775809"},
    };
    for (const auto& c : cases) {
        const auto result = read_strict_json(c.text);
        ASSERT_TRUE(result.has_value()) << c.text;
        EXPECT_EQ(result->kind, c.kind) << c.text;
        if (c.kind == JsonKind::floating) {
            EXPECT_EQ(result->text, c.raw) << c.text;
        }
    }
    // The stored integer cannot hold the sign of -0; only the kind tells it from 0.
    EXPECT_EQ(read_strict_json("-0")->negative_integer, 0);
    EXPECT_EQ(read_strict_json("18446744073709551615")->unsigned_integer, 18446744073709551615ull);
}

TEST(StrictJsonReader, KeepsNumbersBeyondTheDoubleRangeAsWritten) {
    // This is 10^309 in plain digits, beyond the largest double of about 1.8e308, so a number can
    // leave the range without any exponent.
    const std::string digits_310 = "1" + std::string(309, '0');
    // The exponent alone does not decide: 0.000001e315 is 1e309 and too large as well. One case
    // has an exponent that does not even fit a signed 64-bit integer.
    const struct {
        std::string text;
        double value;
    } beyond[] = {
        {"1e400", HUGE_VAL},
        {"-1e400", -HUGE_VAL},
        {"1.5E+309", HUGE_VAL},
        {"0.000001e315", HUGE_VAL},
        {"1e99999999999999999999", HUGE_VAL},
        {digits_310, HUGE_VAL},
        {"-" + digits_310, -HUGE_VAL},
    };
    for (const auto& c : beyond) {
        SCOPED_TRACE(c.text);
        const auto result = read_strict_json("[" + c.text + "]");
        // The streamed message is evaluated only when the assertion fails, so error() is not
        // reached on a good result.
        ASSERT_TRUE(result.has_value()) << result.error().message;
        ASSERT_EQ(result->elements.size(), 1u);
        const JsonValue& number = result->elements[0];
        EXPECT_EQ(number.kind, JsonKind::floating);
        EXPECT_EQ(number.text, c.text);
        EXPECT_EQ(number.floating, c.value);
        // One byte for the opening bracket, then the number: 1e400 ends at 1 + 5 = 6.
        EXPECT_EQ(number.position, 1 + c.text.size());
    }
    // Numbers within range, tiny ones included, read as before; the same text inside a string stays a string.
    const std::string text = R"({"tiny":1e-400,"big":1.7976931348623157e308,"s":"1e400","k":1e400,"n":2})";
    const auto mixed = read_strict_json(text);
    ASSERT_TRUE(mixed.has_value()) << mixed.error().message;
    // Too small for a double is no error either: the value becomes 0 and only the text still shows
    // what was written.
    EXPECT_EQ(mixed->find_last("tiny")->floating, 0.0);
    EXPECT_EQ(mixed->find_last("tiny")->text, "1e-400");
    EXPECT_EQ(mixed->find_last("big")->text, "1.7976931348623157e308");
    EXPECT_TRUE(std::isfinite(mixed->find_last("big")->floating));
    // The text field serves strings and floating numbers alike, so s and k hold the same
    // characters and only their kinds differ.
    EXPECT_EQ(mixed->find_last("s")->text, "1e400");
    EXPECT_EQ(mixed->find_last("k")->text, "1e400");
    // The search yields the offset of the comma after 1e400, which is the first byte past the
    // number.
    EXPECT_EQ(mixed->find_last("k")->position, text.find(R"(,"n")"));
    EXPECT_EQ(mixed->find_last("n")->unsigned_integer, 2u);
}

TEST(StrictJsonReader, RecordsWhereEachValueEnds) {
    const auto result = read_strict_json(R"({"k": 12, "s":"ab", "t":[true]})");
    ASSERT_TRUE(result.has_value());
    const JsonValue& object = *result;
    ASSERT_EQ(object.members.size(), 3u);
    // A position is the offset just past the last byte. The 12 fills bytes 6 and 7 and ends at 8;
    // "ab" with its quotes fills 14 to 17 and ends at 18. A container ends after its closing
    // bracket, so true ends at 29, its array at 30 and the object at 31.
    EXPECT_EQ(object.members[0].key_position, 4u);   // after "k"
    EXPECT_EQ(object.members[0].value.position, 8u);  // after 12, not after the comma looked at
    EXPECT_EQ(object.members[1].value.position, 18u);
    EXPECT_EQ(object.members[2].value.elements[0].position, 29u);
    EXPECT_EQ(object.members[2].value.position, 30u);
    EXPECT_EQ(object.position, 31u);
    EXPECT_EQ(read_strict_json("12")->position, 2u);  // number at the very end: no look-ahead byte
}

TEST(StrictJsonReader, ResolvesEscapesInKeysAndStrings) {
    const auto result = read_strict_json(R"({"a\u0062":"\"\\\/\b\f\n\r\t\u00e9"})");
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->members.size(), 1u);
    EXPECT_EQ(result->members[0].key, "ab");
    EXPECT_EQ(result->members[0].value.text, "\"\\/\b\f\n\r\t\xC3\xA9");
}

TEST(CompactText, WritesEachDoubleInItsShortestFormAndStaysValidJson) {
    const nlohmann::ordered_json value = {
        {"shortest", 59.43471089640936}, {"whole", 1024.0},      {"negative zero", -0.0},
        {"large", 1e21},                 {"small", 1e-7},         {"infinity", HUGE_VAL},
        {"nested", nlohmann::ordered_json::array({0.1, 7, -3, "t\u00e9xt", nullptr, true})},
    };
    const std::string text = to_compact_text(value);
    // A whole double keeps its .0 and negative zero its sign, so both read back as floating. JSON
    // has no infinity, hence null. The literal leaves its raw form for \xC3\xA9, since a raw
    // string does not interpret escapes.
    EXPECT_EQ(text, R"({"shortest":59.43471089640936,"whole":1024.0,"negative zero":-0.0,"large":1e+21,)"
                    R"("small":1e-07,"infinity":null,"nested":[0.1,7,-3,"t)" "\xC3\xA9" R"(xt",null,true]})");
    EXPECT_TRUE(read_strict_json(text).has_value());
    // Going through nlohmann::json sorts the keys, so this checks the writer on the sorting type
    // too. Infinity stays null, as the text no longer knows it.
    EXPECT_EQ(to_compact_text(nlohmann::json(nlohmann::ordered_json::parse(text))),
              R"({"infinity":null,"large":1e+21,"negative zero":-0.0,"nested":[0.1,7,-3,"t)" "\xC3\xA9"
              R"(xt",null,true],"shortest":59.43471089640936,"small":1e-07,"whole":1024.0})");
}

TEST(PlainJsonConversion, RoundTripsThroughTheTree) {
    const char* text = R"({"z":[1,-2,3.5,"s",null,true,{"k":-0}],"a":{}})";
    const auto tree = read_strict_json(text);
    ASSERT_TRUE(tree.has_value());
    const nlohmann::json plain = to_plain_json(*tree);
    // nlohmann::json compares numbers by value, so this does not tell -0 from 0 or an integer from
    // a double; the kinds have a test of their own below.
    EXPECT_EQ(plain, nlohmann::json::parse(text));

    const auto back = json_value_from(plain);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(to_plain_json(*back), plain);
    // nlohmann::json sorts keys; the tree takes them in that order.
    ASSERT_EQ(back->members.size(), 2u);
    EXPECT_EQ(back->members[0].key, "a");
    // A value converted from nlohmann::json was not read from a text, so there is no offset to
    // record.
    EXPECT_EQ(back->members[0].value.position, no_json_position);
}

TEST(PlainJsonConversion, KeepsNumberKindsOfParsedValues) {
    const auto tree = json_value_from(nlohmann::json::parse("[0, 7, -0, -7, 3.0]"));
    ASSERT_TRUE(tree.has_value());
    ASSERT_EQ(tree->elements.size(), 5u);
    EXPECT_EQ(tree->elements[0].kind, JsonKind::unsigned_integer);
    EXPECT_EQ(tree->elements[1].kind, JsonKind::unsigned_integer);
    // The parser stores -0 as a signed integer of value 0. A signed zero therefore maps to the
    // negative kind, while the signed 5 below does not.
    EXPECT_EQ(tree->elements[2].kind, JsonKind::negative_integer);
    EXPECT_EQ(tree->elements[3].kind, JsonKind::negative_integer);
    EXPECT_EQ(tree->elements[4].kind, JsonKind::floating);
    // A positive value built in code with a signed type is still a plain unsigned integer.
    EXPECT_EQ(json_value_from(nlohmann::json(int{5}))->kind, JsonKind::unsigned_integer);
}

TEST(PlainJsonConversion, RefusesParsedValuesBeyondTheDepthCap) {
    // The first array counts as one level and the loop adds depth - 1 around it, so nest(1) is [].
    // The move keeps each step from copying the tree built so far.
    auto nest = [](std::size_t depth) {
        nlohmann::json value = nlohmann::json::array();
        for (std::size_t i = 1; i < depth; ++i) {
            value = nlohmann::json::array({std::move(value)});
        }
        return value;
    };
    EXPECT_TRUE(json_value_from(nest(max_json_depth)).has_value());
    EXPECT_FALSE(json_value_from(nest(max_json_depth + 1)).has_value());
    // The conversion must give up at the cap; one that recursed to the bottom first could run out
    // of stack.
    EXPECT_FALSE(json_value_from(nest(100'000)).has_value());
    // A binary value has no JSON form, so it is refused although it is not nested.
    EXPECT_FALSE(json_value_from(nlohmann::json::binary({1, 2})).has_value());
}

TEST(CompactText, WritesWithoutWhiteSpaceAndWithStandardEscapes) {
    nlohmann::ordered_json value = nlohmann::ordered_json::object();
    value["z"] = "\"\\/\b\f\n\r\t\x01\x1f\x7f";
    value["a"] = "\xED\x95\x9C\xEA\xB8\x80";  // Korean, as UTF-8
    value["list"] = nlohmann::ordered_json::array({1, -2, true, nullptr});
    value["empty"] = nlohmann::ordered_json::object();
    EXPECT_EQ(to_compact_text(value),
              "{\"z\":\"\\\"\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\",\"a\":\"\xED\x95\x9C\xEA\xB8\x80\","
              "\"list\":[1,-2,true,null],\"empty\":{}}");
}

TEST(CompactText, NeverFailsOnMalformedUtf8) {
    // The literal is split because \xFFb would be read as one hexadecimal escape. The bad byte
    // comes out as U+FFFD, bytes EF BF BD.
    const std::string text = to_compact_text(nlohmann::json("a\xFF" "b"));
    EXPECT_EQ(text, "\"a\xEF\xBF\xBD" "b\"");
    EXPECT_TRUE(read_strict_json(text).has_value());
}

}  // namespace
}  // namespace qel::support
