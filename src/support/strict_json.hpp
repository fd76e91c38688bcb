#pragma once
// Strict JSON reading into a value tree that keeps what a plain JSON value forgets: every member of an object in
// document order (a repeated key stays visible, so record decoders can refuse it) and the way each number was
// written (an integer with or without a minus sign, or a number with a fraction or exponent together with its
// raw text). Also the conversions between that tree and nlohmann's values, and the compact writer that every
// command result, the bootstrap payload and the Discord messages use.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace qel::support {

// The deepest nesting of arrays and objects accepted, counted in containers (a bare scalar has depth 0, `[]` 1).
// Nothing the program reads comes close; the cap keeps hostile input from exhausting the stack anywhere a tree
// is walked recursively.
inline constexpr std::size_t max_json_depth = 128;

// The position of a value that did not come from text (built in code or converted from a parsed value).
inline constexpr std::size_t no_json_position = static_cast<std::size_t>(-1);

enum class JsonKind {
    null,
    boolean,
    unsigned_integer,  // an integer written without a minus sign that fits 64 bits
    negative_integer,  // an integer written with a minus sign that fits 64 bits signed, "-0" included
    floating,          // a fraction or an exponent, or an integer too large for the two kinds above; a number beyond
                       // the double range is kept too, as an infinity of its sign with its raw text
    string,
    array,
    object,
};

struct JsonMember;

// One JSON value. Only the members that belong to `kind` are meaningful.
struct JsonValue {
    JsonKind kind = JsonKind::null;
    bool boolean = false;
    std::uint64_t unsigned_integer = 0;
    std::int64_t negative_integer = 0;     // "-0" is kept as 0 of this kind
    double floating = 0.0;
    std::string text;                      // string: its content, escapes resolved; floating: the number as written
    std::vector<JsonValue> elements;       // array
    std::vector<JsonMember> members;       // object: every member in document order, repeated keys included
    // Bytes of the text consumed when the value was complete (just past its last byte), or no_json_position.
    std::size_t position = no_json_position;

    JsonValue();
    JsonValue(const JsonValue& other);
    JsonValue(JsonValue&& other) noexcept;
    JsonValue& operator=(const JsonValue& other);
    JsonValue& operator=(JsonValue&& other) noexcept;
    // Tears the tree down without recursion, so dropping any tree costs no stack depth.
    ~JsonValue();

    static JsonValue null_value();
    static JsonValue boolean_value(bool value);
    static JsonValue unsigned_value(std::uint64_t value);
    static JsonValue negative_value(std::int64_t value);
    static JsonValue floating_value(double value, std::string raw_text);
    static JsonValue string_value(std::string value);
    static JsonValue array_value(std::vector<JsonValue> elements = {});
    static JsonValue object_value(std::vector<JsonMember> members = {});

    bool is_null() const { return kind == JsonKind::null; }
    bool is_boolean() const { return kind == JsonKind::boolean; }
    bool is_string() const { return kind == JsonKind::string; }
    bool is_array() const { return kind == JsonKind::array; }
    bool is_object() const { return kind == JsonKind::object; }
    bool is_number() const {
        return kind == JsonKind::unsigned_integer || kind == JsonKind::negative_integer || kind == JsonKind::floating;
    }

    // Objects only: the value of the last member named `key` ("last value wins"), or nullptr.
    const JsonValue* find_last(std::string_view key) const;
    // Objects only: how many members are named `key`.
    std::size_t count(std::string_view key) const;
};

struct JsonMember {
    std::string key;
    JsonValue value;
    std::size_t key_position = no_json_position;  // just past the key's closing quote
};

struct JsonReadError {
    std::string message;  // names the byte position when there is one
    std::size_t position = no_json_position;

    bool operator==(const JsonReadError&) const = default;
};

// Visits, in order, every byte of `text` that stands outside JSON strings (a string's quotes and content are
// skipped, escapes honoured). `visit(i)` answers how many bytes it takes from `i` on (1 for just that byte), or 0
// to end the scan. A cheap look at a text before or instead of parsing it: the syntax is not checked.
template <class Visit>
void scan_outside_strings(std::string_view text, Visit&& visit) {
    bool in_string = false;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                i += 2;  // the escaped byte cannot end the string
                continue;
            }
            in_string = c != '"';
            ++i;
            continue;
        }
        if (c == '"') {
            in_string = true;
            ++i;
            continue;
        }
        const std::size_t taken = visit(i);
        if (taken == 0) return;
        i += taken;
    }
}

// Reads one JSON document (RFC 8259) strictly: a leading byte-order mark, a NUL byte anywhere, comments, an empty
// document, anything but space, tab, line feed and carriage return after the value, malformed UTF-8 and nesting
// deeper than max_json_depth are refused. A number beyond the double range is no reason to refuse the text: it
// is kept as written (kind floating), so each decoder refuses it by its own rules.
std::expected<JsonValue, JsonReadError> read_strict_json(std::string_view text);

// A plain value of the tree, with the last of repeated keys winning. The tree must be no deeper than
// max_json_depth, as every tree that read_strict_json or json_value_from makes is.
nlohmann::json to_plain_json(const JsonValue& value);

// The tree of a value that was already parsed. An object's members come in the value's own order (sorted by key
// for nlohmann::json). A negative integer stays negative; nlohmann's signed kind holding 0 is taken to be "-0",
// since that is what parsing "-0" gives (text "0" parses as unsigned). Values nested deeper than max_json_depth,
// and binary or discarded values, are refused.
std::expected<JsonValue, JsonReadError> json_value_from(const nlohmann::json& value);
std::expected<JsonValue, JsonReadError> json_value_from(const nlohmann::ordered_json& value);

// The tree that json_value_from(to_plain_json(value)) gives, except that a repeated key stays: members sorted by
// key in byte order, repeats side by side in document order, numbers as the plain value holds them, no byte
// positions. A record read from it meets the repeat as a record read from text does.
std::expected<JsonValue, JsonReadError> plain_tree_keeping_repeats(const JsonValue& value);

// Compact JSON text: no white space; in strings `"` and `\` escaped, control characters below 0x20 with the
// standard escapes and every other character as its UTF-8 bytes. A malformed UTF-8 sequence in a string (which
// no decoded or validated text holds) is written as U+FFFD so the output is always valid JSON. A floating-point
// number is written in the shortest form that reads back to the same double, a whole one with ".0" ("1024.0"),
// an infinity or NaN as null.
std::string to_compact_text(const nlohmann::ordered_json& value);
std::string to_compact_text(const nlohmann::json& value);

}  // namespace qel::support
