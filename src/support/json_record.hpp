#pragma once
// Decoding the program's strict records from a JSON value tree. A record is accepted in two forms:
//   - an object holding exactly the record's keys, in any order: an unknown key, a repeated key or a missing key
//     is refused;
//   - an array of the record's values in declared order, with exactly one element per key.
// Member values are strict too: booleans only as literals, texts only as strings, unsigned integers only as
// integers written without sign, fraction or exponent and within the width, enumerations as a member's text or
// as a one-member object {"text": null}. Decoding stops at the first failure and returns no partial record.
//
// Usage: describe a record once, then decode with it.
//
//     const RecordDecoder<Game>& game_decoder() {
//         static const RecordDecoder<Game> decoder = RecordDecoder<Game>("Game")
//             .field("placeId", &Game::placeId, decode_text)
//             .field("name", &Game::name, decode_text)
//             .field("favorite", &Game::favorite, decode_boolean);
//         return decoder;
//     }
//
// Failure messages name what was expected ("struct Game", "struct Game with 3 elements", "u16", "variant
// identifier", ...) and the byte position where the value came from text.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/strict_json.hpp"

namespace qel::support {

// A decoding failure: a value, not an AppError. Callers turn it into their own answer (a settings file becomes
// SETTINGS_INVALID; a command argument becomes the shell's argument rejection).
struct DecodeError {
    std::string message;

    bool operator==(const DecodeError&) const = default;
};

template <class T>
using Decoded = std::expected<T, DecodeError>;

// --- Messages --------------------------------------------------------------------------------------------------
// Building blocks for decoders written by hand; the record decoder and the member decoders below use them.

// How a value is named in a message: "null", "boolean `true`", "integer `-0`", "floating point `3.0`",
// "string \"x\"", "array", "object".
std::string describe_unexpected(const JsonValue& value);
// `message` followed by " at byte N" when the position is known.
DecodeError decode_error_at(std::string message, std::size_t position);
// "invalid type: <value>, expected <expected>"
DecodeError invalid_type(const JsonValue& value, std::string_view expected);
// "invalid value: <value>, expected <expected>"
DecodeError invalid_value(const JsonValue& value, std::string_view expected);
// "invalid length <length>, expected <expected>"
DecodeError invalid_length(std::size_t length, std::string_view expected, std::size_t position);
// "unknown field `k`, expected one of `a`, `b`, `c`" (or "expected `a`", "expected `a` or `b`")
DecodeError unknown_field(std::string_view key, std::span<const std::string> keys, std::size_t position);
DecodeError duplicate_field(std::string_view key, std::size_t position);
DecodeError missing_field(std::string_view key, std::size_t position);
// "unknown variant `k`, expected one of `a`, `b`"
DecodeError unknown_variant(std::string_view text, std::span<const std::string_view> variants, std::size_t position);

// "struct Name" and "struct Name with N elements" ("with 1 element" for one).
std::string struct_description(std::string_view name);
std::string struct_array_description(std::string_view name, std::size_t count);

// --- Member decoders -------------------------------------------------------------------------------------------

Decoded<bool> decode_boolean(const JsonValue& value);
Decoded<std::string> decode_text(const JsonValue& value);
Decoded<std::uint16_t> decode_u16(const JsonValue& value);
Decoded<std::uint32_t> decode_u32(const JsonValue& value);
Decoded<std::uint64_t> decode_u64(const JsonValue& value);

template <class E>
struct EnumMember {
    std::string_view text;
    E value;
};

// The shape shared by every enumeration: a string naming a member byte for byte, or an object with exactly one
// member whose key names a member and whose value is null. Gives the index into `texts`.
Decoded<std::size_t> decode_variant_index(const JsonValue& value, std::span<const std::string_view> texts);

template <class E, std::size_t N>
Decoded<E> decode_enum(const JsonValue& value, const std::array<EnumMember<E>, N>& members) {
    std::array<std::string_view, N> texts{};
    for (std::size_t i = 0; i < N; ++i) {
        texts[i] = members[i].text;
    }
    auto index = decode_variant_index(value, texts);
    if (!index) {
        return std::unexpected(std::move(index.error()));
    }
    return members[*index].value;
}

// A JSON array whose every element is decoded by `element`; the first bad element fails the whole list.
template <class Decode>
auto decode_list(const JsonValue& value, const Decode& element)
    -> Decoded<std::vector<typename std::invoke_result_t<const Decode&, const JsonValue&>::value_type>> {
    using Element = typename std::invoke_result_t<const Decode&, const JsonValue&>::value_type;
    if (!value.is_array()) {
        return std::unexpected(invalid_type(value, "a sequence"));
    }
    std::vector<Element> result;
    result.reserve(value.elements.size());
    for (const JsonValue& item : value.elements) {
        auto decoded = element(item);
        if (!decoded) {
            return std::unexpected(std::move(decoded.error()));
        }
        result.push_back(std::move(*decoded));
    }
    return result;
}

// A member decoder for a list of `element`, to pass to RecordDecoder::field.
template <class Decode>
auto list_of(Decode element) {
    return [element = std::move(element)](const JsonValue& value) { return decode_list(value, element); };
}

// --- Records ---------------------------------------------------------------------------------------------------

// The part of a record's decoding that does not depend on the record's type: the forms, keys and messages.
class RecordShape {
public:
    using ApplyMember = std::function<std::optional<DecodeError>(std::size_t index, const JsonValue& value)>;

    explicit RecordShape(std::string name) : name_(std::move(name)) {}

    const std::string& name() const { return name_; }
    std::span<const std::string> keys() const { return keys_; }
    std::string description() const { return struct_description(name_); }
    std::string array_description() const { return struct_array_description(name_, keys_.size()); }

    void add_key(std::string key) { keys_.push_back(std::move(key)); }

    // Walk the object form: each member in order is checked against the keys and handed to `apply`.
    std::optional<DecodeError> walk_object(const JsonValue& value, const ApplyMember& apply) const;
    // Walk the array form: element i is handed to `apply` as the value of key i.
    std::optional<DecodeError> walk_array(const JsonValue& value, const ApplyMember& apply) const;
    // An object or an array; anything else is an invalid type against the record's description.
    std::optional<DecodeError> walk(const JsonValue& value, const ApplyMember& apply) const;

private:
    std::string name_;
    std::vector<std::string> keys_;
};

template <class Record>
class RecordDecoder {
public:
    static_assert(std::is_default_constructible_v<Record>, "records are filled member by member");

    // `name` is the record's type name as messages give it ("Settings" gives "struct Settings").
    explicit RecordDecoder(std::string name) : shape_(std::move(name)) {}

    // Declares the next key, in declared order (the order of the array form), and how its value is decoded.
    // `decode` is any callable taking a `const JsonValue&` and giving a `Decoded<Field>`.
    template <class Field, class Decode>
    RecordDecoder&& field(std::string key, Field Record::*member, Decode decode) && {
        add_field(std::move(key), member, std::move(decode));
        return std::move(*this);
    }
    template <class Field, class Decode>
    RecordDecoder& field(std::string key, Field Record::*member, Decode decode) & {
        add_field(std::move(key), member, std::move(decode));
        return *this;
    }

    // Either form.
    Decoded<Record> decode(const JsonValue& value) const {
        return run([&](const RecordShape::ApplyMember& apply) { return shape_.walk(value, apply); });
    }
    // The object form only; any other value is an invalid type against "struct Name".
    Decoded<Record> decode_object(const JsonValue& value) const {
        return run([&](const RecordShape::ApplyMember& apply) { return shape_.walk_object(value, apply); });
    }
    // The array form only; any other value is an invalid type against "struct Name with N elements".
    Decoded<Record> decode_array(const JsonValue& value) const {
        return run([&](const RecordShape::ApplyMember& apply) { return shape_.walk_array(value, apply); });
    }

    // A member decoder for a nested record of this type (either form), to pass to another decoder's `field`.
    // The decoder must outlive the returned callable; decoders are usually function-local statics.
    auto as_member() const {
        return [this](const JsonValue& value) { return decode(value); };
    }

    const RecordShape& shape() const { return shape_; }

private:
    using Setter = std::function<std::optional<DecodeError>(const JsonValue&, Record&)>;

    template <class Field, class Decode>
    void add_field(std::string key, Field Record::*member, Decode decode) {
        shape_.add_key(std::move(key));
        setters_.push_back([member, decode = std::move(decode)](const JsonValue& value,
                                                                Record& record) -> std::optional<DecodeError> {
            auto decoded = decode(value);
            if (!decoded) {
                return std::move(decoded.error());
            }
            record.*member = std::move(*decoded);
            return std::nullopt;
        });
    }

    template <class Walk>
    Decoded<Record> run(const Walk& walk) const {
        Record record{};
        const auto failure =
            walk([&](std::size_t index, const JsonValue& value) { return setters_[index](value, record); });
        if (failure) {
            return std::unexpected(*failure);
        }
        return record;
    }

    RecordShape shape_;
    std::vector<Setter> setters_;
};

// --- Whole documents and parsed values -------------------------------------------------------------------------

// Reads `text` as one strict JSON document; a reading failure becomes a DecodeError with the reader's message.
Decoded<JsonValue> read_json_document(std::string_view text);
// The tree of an already parsed value; a value nested too deeply becomes a DecodeError.
Decoded<JsonValue> tree_of(const nlohmann::json& value);

// An already parsed value (a command argument, a rewritten object) through the record's object or array form.
template <class Record>
Decoded<Record> decode_parsed_object(const nlohmann::json& value, const RecordDecoder<Record>& decoder) {
    auto tree = tree_of(value);
    if (!tree) return std::unexpected(std::move(tree.error()));
    return decoder.decode_object(*tree);
}
template <class Record>
Decoded<Record> decode_parsed_array(const nlohmann::json& value, const RecordDecoder<Record>& decoder) {
    auto tree = tree_of(value);
    if (!tree) return std::unexpected(std::move(tree.error()));
    return decoder.decode_array(*tree);
}

}  // namespace qel::support
