/*
 * Checks the decoders that turn a JSON tree into typed records. Texts pass through decode_sample,
 * which parses them and hands the tree to a decoder built from a field list; a record may arrive
 * as an object with keys or as an array in field order. The failure cases compare whole messages,
 * so wording, choice of fault and byte position are all part of what is fixed here. The scalar
 * decoders are then tried on their own at the limits of their ranges.
 */
#include "support/json_record.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qel::support {
namespace {

enum class Colour { red, green };

// Its single field brings out the singular wording of messages, and nesting it in Sample exercises
// a decoder used as a member.
struct Inner {
    bool on = false;
    bool operator==(const Inner&) const = default;
};

// A small record with one member of every kind the framework decodes.
struct Sample {
    std::string name;
    std::uint16_t small = 0;
    Colour colour = Colour::red;
    std::vector<std::uint32_t> list;
    Inner inner;
    bool operator==(const Sample&) const = default;
};

// The order here is also the order in which messages name the variants: `red` or `green`.
constexpr std::array<EnumMember<Colour>, 2> colour_members{{{"red", Colour::red}, {"green", Colour::green}}};

// Built on the first call and kept for the rest of the run, so the returned reference stays valid
// and sample_decoder can use it whatever the order of the tests.
const RecordDecoder<Inner>& inner_decoder() {
    static const RecordDecoder<Inner> decoder = RecordDecoder<Inner>("Inner").field("on", &Inner::on, decode_boolean);
    return decoder;
}

// The order of the field calls matters three times: it gives each element's place in the array
// form, the order of names in the unknown-field message, and which missing field is reported
// first. Moving a call changes the results expected below.
const RecordDecoder<Sample>& sample_decoder() {
    static const RecordDecoder<Sample> decoder =
        RecordDecoder<Sample>("Sample")
            .field("name", &Sample::name, decode_text)
            .field("small", &Sample::small, decode_u16)
            .field("colour", &Sample::colour,
                   [](const JsonValue& value) { return decode_enum(value, colour_members); })
            .field("list", &Sample::list, list_of(decode_u32))
            .field("inner", &Sample::inner, inner_decoder().as_member());
    return decoder;
}

// A parse error and a decoding error leave through the same result type, so a caller sees one
// message whichever stage failed.
Decoded<Sample> decode_sample(std::string_view text) {
    auto tree = read_json_document(text);
    if (!tree) {
        return std::unexpected(tree.error());
    }
    return sample_decoder().decode(*tree);
}

TEST(RecordDecoder, DecodesBothFormsToTheSameRecord) {
    const Sample expected{"n", 7, Colour::green, {1, 2}, Inner{true}};
    // The record and its inner record each appear as object and as array, and the variant as a
    // string and as an object with one null member. The second text also reverses the keys, which
    // must not matter in the object form.
    const char* texts[] = {
        R"({"name":"n","small":7,"colour":"green","list":[1,2],"inner":{"on":true}})",
        R"({"inner":[true],"list":[1,2],"colour":{"green":null},"small":7,"name":"n"})",
        R"(["n",7,"green",[1,2],{"on":true}])",
        R"(["n",7,{"green":null},[1,2],[true]])",
    };
    for (const char* text : texts) {
        const auto result = decode_sample(text);
        ASSERT_TRUE(result.has_value()) << text << ": " << result.error().message;
        EXPECT_EQ(*result, expected) << text;
    }
}

struct FailureCase {
    const char* name;
    const char* text;
    const char* message;  // the whole message
};

TEST(RecordDecoder, RefusesWithMessagesNamingTheFaultAndItsPosition) {
    // Positions count from 1 and name the last byte read when the fault is found. In
    // {"name":"n","extra":1} the key "extra" fills bytes 13 to 19, hence 19. A missing field shows
    // only at the closing brace, byte 42 in that case, and a surplus element is reported at its
    // own end, byte 24, before the bracket at 25.
    const FailureCase cases[] = {
        {"unknown key names the key and lists the keys",
         R"({"name":"n","extra":1})",
         "unknown field `extra`, expected one of `name`, `small`, `colour`, `list`, `inner` at byte 19"},
        {"unknown key of a nested one-key record", R"(["n",1,"red",[],{"x":1}])",
         "unknown field `x`, expected `on` at byte 20"},
        {"repeated key, even with an equal value",
         R"({"name":"n","name":"n"})", "duplicate field `name` at byte 18"},
        {"first missing key in declared order, not in document order",
         R"({"name":"n","inner":{"on":true},"list":[]})", "missing field `small` at byte 42"},
        {"too few elements", R"(["n",7])", "invalid length 2, expected struct Sample with 5 elements at byte 7"},
        {"one key gives the singular", R"({"name":"n","small":1,"colour":"red","list":[],"inner":[]})",
         "invalid length 0, expected struct Inner with 1 element at byte 57"},
        {"too many elements", R"(["n",7,"red",[],[true],9])",
         "invalid length 6, expected fewer elements in array at byte 24"},
        {"a bad element before the short end wins", R"(["n",-1])", "invalid value: integer `-1`, expected u16 at byte 7"},
        {"string for a record", R"("n")", R"(invalid type: string "n", expected struct Sample at byte 3)"},
        {"null for a record", "null", "invalid type: null, expected struct Sample at byte 4"},
        {"first bad element fails the list", R"(["n",1,"red",[1,"2",-3],[true]])",
         R"(invalid type: string "2", expected u32 at byte 19)"},
        {"null for a list", R"(["n",1,"red",null,[true]])", "invalid type: null, expected a sequence at byte 17"},
        {"other case of a variant", R"(["n",1,"Red",[],[true]])",
         "unknown variant `Red`, expected `red` or `green` at byte 12"},
        {"variant object with a value", R"(["n",1,{"red":1},[],[true]])",
         "invalid type: integer `1`, expected null at byte 15"},
        {"empty variant object", R"(["n",1,{},[],[true]])",
         "invalid length 0, expected an object with a single member at byte 9"},
        {"variant object with two members", R"(["n",1,{"red":null,"green":null},[],[true]])",
         "invalid length 2, expected an object with a single member at byte 32"},
        {"unknown variant as object key", R"(["n",1,{"blue":null},[],[true]])",
         "unknown variant `blue`, expected `red` or `green` at byte 14"},
        {"number for a variant", R"(["n",1,0,[],[true]])", "invalid type: integer `0`, expected variant identifier at byte 8"},
    };
    for (const auto& c : cases) {
        const auto result = decode_sample(c.text);
        // This must stop the test on success, because reading error() from a result that holds a
        // value is undefined.
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error().message, c.message) << c.name;
    }
}

TEST(RecordDecoder, SingleFormEntryPointsRefuseTheOtherForm) {
    const auto object = read_strict_json(R"({"on":true})");
    const auto array = read_strict_json("[true]");
    ASSERT_TRUE(object && array);
    EXPECT_TRUE(inner_decoder().decode_object(*object).has_value());
    EXPECT_TRUE(inner_decoder().decode_array(*array).has_value());
    // The two refusals are worded differently: only the array entry point adds the element count
    // to what it expected.
    EXPECT_EQ(inner_decoder().decode_object(*array).error().message,
              "invalid type: array, expected struct Inner at byte 6");
    EXPECT_EQ(inner_decoder().decode_array(*object).error().message,
              "invalid type: object, expected struct Inner with 1 element at byte 11");
}

TEST(RecordDecoder, MessagesOfParsedValuesCarryNoPosition) {
    // This tree is built from an already parsed value that has no source text, so the message ends
    // without a byte position.
    const auto tree = tree_of(nlohmann::json::parse(R"({"on":1})"));
    ASSERT_TRUE(tree.has_value());
    EXPECT_EQ(inner_decoder().decode(*tree).error().message, "invalid type: integer `1`, expected a boolean");
}

// The value counts only for accepted texts; refused ones carry 0 as a filler. Its 64 bits hold the
// largest number of each width tested.
struct ScalarCase {
    const char* text;
    bool accepted;
    std::uint64_t value;
};

// The auto parameter makes this a template, so decoders with different result types share it and
// their values are widened to 64 bits for comparison. The width text serves only to label
// failures.
void expect_unsigned(const char* width, auto decode, std::initializer_list<ScalarCase> cases) {
    for (const auto& c : cases) {
        const auto tree = read_strict_json(c.text);
        ASSERT_TRUE(tree.has_value()) << c.text;
        const auto result = decode(*tree);
        EXPECT_EQ(result.has_value(), c.accepted) << width << " " << c.text;
        // A wrong verdict was already reported above, so the value is compared only when the text
        // was both expected to pass and did.
        if (result && c.accepted) {
            EXPECT_EQ(static_cast<std::uint64_t>(*result), c.value) << width << " " << c.text;
        }
    }
}

TEST(MemberDecoders, UnsignedIntegersAreStrictAboutFormAndWidth) {
    // 65535 is the largest 16-bit value and 65536 the first refused. Texts such as -0, 3.0 and 1E2
    // stand for whole numbers within range and are still refused for their form.
    expect_unsigned("u16", decode_u16,
                    {{"0", true, 0}, {"65535", true, 65535}, {"65536", false, 0}, {"-0", false, 0},
                     {"-1", false, 0}, {"3.0", false, 0}, {"3e0", false, 0}, {"1E2", false, 0},
                     {"\"3\"", false, 0}, {"true", false, 0}, {"null", false, 0}});
    expect_unsigned("u32", decode_u32,
                    {{"4294967295", true, 4294967295u}, {"4294967296", false, 0}, {"-0", false, 0}});
    expect_unsigned("u64", decode_u64,
                    {{"18446744073709551615", true, 18446744073709551615ull},
                     {"18446744073709551616", false, 0},
                     {"100000000000000000000000", false, 0}});
    // One above the 64-bit maximum. The message must repeat the digits exactly, which a detour
    // through a double would not keep.
    const auto too_large = read_strict_json("18446744073709551616");
    EXPECT_EQ(decode_u64(*too_large).error().message,
              "invalid value: integer `18446744073709551616`, expected u64 at byte 20");
    EXPECT_EQ(decode_u32(*read_strict_json("-0")).error().message, "invalid value: integer `-0`, expected u32 at byte 2");
    EXPECT_EQ(decode_u32(*read_strict_json("3.0")).error().message,
              "invalid type: floating point `3.0`, expected u32 at byte 3");
}

TEST(MemberDecoders, BooleansAndTextsTakeOnlyTheirOwnKind) {
    const auto decoded_boolean = [](const char* text) { return decode_boolean(*read_strict_json(text)); };
    EXPECT_EQ(decoded_boolean("true"), true);
    EXPECT_EQ(decoded_boolean("false"), false);
    for (const char* text : {"0", "1", "\"true\"", "null", "[]"}) {
        EXPECT_FALSE(decoded_boolean(text).has_value()) << text;
    }
    const auto decoded_text = [](const char* text) { return decode_text(*read_strict_json(text)); };
    // The raw string passes the escape to the parser unchanged; it comes back as A, while the
    // outer spaces are not trimmed.
    EXPECT_EQ(decoded_text(R"("  kept as is \u0041 ")"), "  kept as is A ");
    EXPECT_EQ(decoded_text(R"("")"), "");
    for (const char* text : {"null", "123", "true", "[\"a\"]"}) {
        EXPECT_FALSE(decoded_text(text).has_value()) << text;
    }
}

}  // namespace
}  // namespace qel::support
