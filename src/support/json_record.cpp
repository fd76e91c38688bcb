/*
 * Turns JSON trees into plain values and record members, or into one message naming what was
 * found, what was expected and, where known, the byte. Trees come from read_json_document for text
 * and tree_of for parsed values. RecordShape then matches object members or array elements to key
 * indexes and hands each to a callback; RecordDecoder supplies one that runs the setter stored at
 * that index. So the order in which keys were added links keys, setters and array positions, and a
 * record must be fully described before it is walked. Failures are returned as values, and the
 * first one ends the walk.
 */
#include "support/json_record.hpp"

#include <algorithm>

namespace qel::support {

namespace {

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`"
template <class Text>
std::string expected_names(std::span<const Text> names) {
    // Only unknown_variant can get here with an empty list, since unknown_field words that case
    // itself.
    if (names.empty()) {
        return "nothing";
    }
    auto quoted = [](std::string_view name) { return "`" + std::string(name) + "`"; };
    if (names.size() == 1) {
        return quoted(names[0]);
    }
    if (names.size() == 2) {
        return quoted(names[0]) + " or " + quoted(names[1]);
    }
    std::string result = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            result += ", ";
        }
        result += quoted(names[i]);
    }
    return result;
}

// Judges by spelling, not by value: "18446744073709551616" counts as an integer, while "3.0" and
// "1e3" do not. Empty text gives false, so a floating value without its digits is treated as a
// fraction.
bool looks_like_integer(std::string_view raw) {
    return !raw.empty() && raw.find_first_of(".eE") == std::string_view::npos;
}

// Separates a wrong kind (invalid type) from an integer that doesn't fit (invalid value). For u16,
// 65535 is accepted, 65536 and -1 are invalid values, and 3.0 or a string is an invalid type.
template <class T>
Decoded<T> decode_unsigned(const JsonValue& value, std::string_view name) {
    switch (value.kind) {
        case JsonKind::unsigned_integer:
            // Must come before the cast, which would silently wrap: 65536 as u16 would become 0.
            // For u64 the test can't be true.
            if (value.unsigned_integer > std::numeric_limits<T>::max()) {
                return std::unexpected(invalid_value(value, name));
            }
            return static_cast<T>(value.unsigned_integer);
        case JsonKind::negative_integer: return std::unexpected(invalid_value(value, name));
        case JsonKind::floating:
            // An integer beyond 64 bits reaches us as a floating-point number with its digits as written.
            if (looks_like_integer(value.text)) {
                return std::unexpected(invalid_value(value, name));
            }
            return std::unexpected(invalid_type(value, name));
        default: return std::unexpected(invalid_type(value, name));
    }
}

}  // namespace

std::string describe_unexpected(const JsonValue& value) {
    switch (value.kind) {
        case JsonKind::null: return "null";
        case JsonKind::boolean: return value.boolean ? "boolean `true`" : "boolean `false`";
        case JsonKind::unsigned_integer: return "integer `" + std::to_string(value.unsigned_integer) + "`";
        case JsonKind::negative_integer:
            // A zero in the negative kind stands for a written `-0`; std::to_string would lose the
            // sign.
            return value.negative_integer == 0 ? "integer `-0`"
                                               : "integer `" + std::to_string(value.negative_integer) + "`";
        case JsonKind::floating: {
            // Prefers the digits as written, so `1.50` isn't reworded in the message; the number
            // is formatted anew only when no text was kept.
            const std::string raw = value.text.empty() ? nlohmann::json(value.floating).dump() : value.text;
            return (looks_like_integer(raw) ? "integer `" : "floating point `") + raw + "`";
        }
        case JsonKind::string: return "string " + to_compact_text(nlohmann::json(value.text));
        case JsonKind::array: return "array";
        case JsonKind::object: return "object";
    }
    // Reached only if the kind is none of the values above. With no default label, compilers that
    // check enum switches can point out a kind added later.
    return "value";
}

DecodeError decode_error_at(std::string message, std::size_t position) {
    if (position != no_json_position) {
        message += " at byte " + std::to_string(position);
    }
    return DecodeError{std::move(message)};
}

DecodeError invalid_type(const JsonValue& value, std::string_view expected) {
    return decode_error_at("invalid type: " + describe_unexpected(value) + ", expected " + std::string(expected),
                           value.position);
}

DecodeError invalid_value(const JsonValue& value, std::string_view expected) {
    return decode_error_at("invalid value: " + describe_unexpected(value) + ", expected " + std::string(expected),
                           value.position);
}

DecodeError invalid_length(std::size_t length, std::string_view expected, std::size_t position) {
    return decode_error_at("invalid length " + std::to_string(length) + ", expected " + std::string(expected),
                           position);
}

DecodeError unknown_field(std::string_view key, std::span<const std::string> keys, std::size_t position) {
    std::string message = "unknown field `" + std::string(key) + "`, ";
    // An empty key list gets its own wording, because expected_names would make it "expected
    // nothing".
    message += keys.empty() ? "there are no fields" : "expected " + expected_names(keys);
    return decode_error_at(std::move(message), position);
}

DecodeError duplicate_field(std::string_view key, std::size_t position) {
    return decode_error_at("duplicate field `" + std::string(key) + "`", position);
}

DecodeError missing_field(std::string_view key, std::size_t position) {
    return decode_error_at("missing field `" + std::string(key) + "`", position);
}

DecodeError unknown_variant(std::string_view text, std::span<const std::string_view> variants,
                            std::size_t position) {
    return decode_error_at("unknown variant `" + std::string(text) + "`, expected " + expected_names(variants),
                           position);
}

std::string struct_description(std::string_view name) { return "struct " + std::string(name); }

std::string struct_array_description(std::string_view name, std::size_t count) {
    return "struct " + std::string(name) + " with " + std::to_string(count) + (count == 1 ? " element" : " elements");
}

Decoded<bool> decode_boolean(const JsonValue& value) {
    if (!value.is_boolean()) {
        return std::unexpected(invalid_type(value, "a boolean"));
    }
    return value.boolean;
}

Decoded<std::string> decode_text(const JsonValue& value) {
    // The kind must be tested first because `text` also holds the digits of floating numbers;
    // without the test, 3.0 could pass as the string "3.0".
    if (!value.is_string()) {
        return std::unexpected(invalid_type(value, "a string"));
    }
    return value.text;
}

Decoded<std::uint16_t> decode_u16(const JsonValue& value) { return decode_unsigned<std::uint16_t>(value, "u16"); }
Decoded<std::uint32_t> decode_u32(const JsonValue& value) { return decode_unsigned<std::uint32_t>(value, "u32"); }
Decoded<std::uint64_t> decode_u64(const JsonValue& value) { return decode_unsigned<std::uint64_t>(value, "u64"); }

// The index follows the order of `texts`, which decode_enum relies on to pick the matching entry
// of its members. If a text is listed twice, the first one wins.
Decoded<std::size_t> decode_variant_index(const JsonValue& value, std::span<const std::string_view> texts) {
    auto index_of = [&](std::string_view text) -> std::optional<std::size_t> {
        const auto it = std::find(texts.begin(), texts.end(), text);
        if (it == texts.end()) {
            return std::nullopt;
        }
        return static_cast<std::size_t>(it - texts.begin());
    };
    if (value.is_string()) {
        if (const auto index = index_of(value.text)) {
            return *index;
        }
        return std::unexpected(unknown_variant(value.text, texts, value.position));
    }
    if (value.is_object()) {
        // Also guards the front() call below, which needs at least one member; `{}` is refused
        // here with length 0.
        if (value.members.size() != 1) {
            return std::unexpected(
                invalid_length(value.members.size(), "an object with a single member", value.position));
        }
        const JsonMember& member = value.members.front();
        // The key is checked before the value, so an object wrong in both is reported as an
        // unknown variant, at the key's position.
        const auto index = index_of(member.key);
        if (!index) {
            return std::unexpected(unknown_variant(member.key, texts, member.key_position));
        }
        if (!member.value.is_null()) {
            return std::unexpected(invalid_type(member.value, "null"));
        }
        return *index;
    }
    return std::unexpected(invalid_type(value, "variant identifier"));
}

// Checks and applies members in the order of the input, and looks for missing keys only
// afterwards. Earlier members may therefore have been applied when a failure is returned;
// RecordDecoder::run then drops the partly filled record.
std::optional<DecodeError> RecordShape::walk_object(const JsonValue& value, const ApplyMember& apply) const {
    if (!value.is_object()) {
        return invalid_type(value, description());
    }
    // One flag per key, by declared index. With keys a, b, c and input holding c then a, the flags
    // end as true, false, true and the result is a missing field `b`.
    std::vector<bool> seen(keys_.size(), false);
    for (const JsonMember& member : value.members) {
        const auto it = std::find(keys_.begin(), keys_.end(), member.key);
        if (it == keys_.end()) {
            return unknown_field(member.key, keys_, member.key_position);
        }
        const auto index = static_cast<std::size_t>(it - keys_.begin());
        // Tested before `apply`, so a repeated key never overwrites the value already stored.
        if (seen[index]) {
            return duplicate_field(member.key, member.key_position);
        }
        seen[index] = true;
        if (auto failure = apply(index, member.value)) {
            return failure;
        }
    }
    // Names just the first absent key in declared order, at the position of the object itself.
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        if (!seen[i]) {
            return missing_field(keys_[i], value.position);
        }
    }
    return std::nullopt;
}

// Elements are decoded before the length is judged, so a bad element is reported ahead of a wrong
// count.
std::optional<DecodeError> RecordShape::walk_array(const JsonValue& value, const ApplyMember& apply) const {
    if (!value.is_array()) {
        return invalid_type(value, array_description());
    }
    const std::size_t count = value.elements.size();
    const std::size_t wanted = keys_.size();
    // The smaller of the two counts keeps `i` valid both for the elements and for the caller's
    // per-key setters.
    for (std::size_t i = 0; i < std::min(count, wanted); ++i) {
        if (auto failure = apply(i, value.elements[i])) {
            return failure;
        }
    }
    if (count < wanted) {
        return invalid_length(count, array_description(), value.position);
    }
    if (count > wanted) {
        // Points at the first surplus element: with 3 keys and 5 elements, the message gives
        // length 5 and the position of elements[3], which exists because count is above wanted.
        return invalid_length(count, "fewer elements in array", value.elements[wanted].position);
    }
    return std::nullopt;
}

// Uses the description without an element count for other kinds, since either form would have been
// accepted.
std::optional<DecodeError> RecordShape::walk(const JsonValue& value, const ApplyMember& apply) const {
    if (value.is_object()) {
        return walk_object(value, apply);
    }
    if (value.is_array()) {
        return walk_array(value, apply);
    }
    return invalid_type(value, description());
}

Decoded<JsonValue> read_json_document(std::string_view text) {
    auto tree = read_strict_json(text);
    if (!tree) {
        return std::unexpected(DecodeError{std::move(tree.error().message)});
    }
    // `*tree` is an lvalue, so without the move the whole tree would be copied into the result.
    return std::move(*tree);
}

// Reduces the conversion's error to its message, so decode_parsed_object and decode_parsed_array
// can pass it on as their own failure.
Decoded<JsonValue> tree_of(const nlohmann::json& value) {
    auto tree = json_value_from(value);
    if (!tree) {
        return std::unexpected(DecodeError{std::move(tree.error().message)});
    }
    return std::move(*tree);
}

}  // namespace qel::support
