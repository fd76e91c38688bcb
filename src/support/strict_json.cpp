#include "support/strict_json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <iterator>
#include <limits>
#include <utility>

namespace qel::support {

// ---------------------------------------------------------------------------------------------------------------
// JsonValue

JsonValue::JsonValue() = default;
JsonValue::JsonValue(const JsonValue& other) = default;
JsonValue::JsonValue(JsonValue&& other) noexcept = default;
JsonValue& JsonValue::operator=(const JsonValue& other) = default;
JsonValue& JsonValue::operator=(JsonValue&& other) noexcept = default;

JsonValue::~JsonValue() {
    if (elements.empty() && members.empty()) {
        return;
    }
    // Move every child into a flat list before it is destroyed, so that each destructor that actually runs meets
    // a value without children: the depth of the tree never turns into depth of the call stack.
    std::vector<JsonValue> pending;
    auto adopt_children = [&pending](JsonValue& value) {
        for (JsonValue& element : value.elements) {
            pending.push_back(std::move(element));
        }
        value.elements.clear();
        for (JsonMember& member : value.members) {
            pending.push_back(std::move(member.value));
        }
        value.members.clear();
    };
    adopt_children(*this);
    while (!pending.empty()) {
        JsonValue value = std::move(pending.back());
        pending.pop_back();
        adopt_children(value);
    }
}

JsonValue JsonValue::null_value() { return JsonValue{}; }

JsonValue JsonValue::boolean_value(bool value) {
    JsonValue result;
    result.kind = JsonKind::boolean;
    result.boolean = value;
    return result;
}

JsonValue JsonValue::unsigned_value(std::uint64_t value) {
    JsonValue result;
    result.kind = JsonKind::unsigned_integer;
    result.unsigned_integer = value;
    return result;
}

JsonValue JsonValue::negative_value(std::int64_t value) {
    JsonValue result;
    result.kind = JsonKind::negative_integer;
    result.negative_integer = value;
    return result;
}

JsonValue JsonValue::floating_value(double value, std::string raw_text) {
    JsonValue result;
    result.kind = JsonKind::floating;
    result.floating = value;
    result.text = std::move(raw_text);
    return result;
}

JsonValue JsonValue::string_value(std::string value) {
    JsonValue result;
    result.kind = JsonKind::string;
    result.text = std::move(value);
    return result;
}

JsonValue JsonValue::array_value(std::vector<JsonValue> elements) {
    JsonValue result;
    result.kind = JsonKind::array;
    result.elements = std::move(elements);
    return result;
}

JsonValue JsonValue::object_value(std::vector<JsonMember> members) {
    JsonValue result;
    result.kind = JsonKind::object;
    result.members = std::move(members);
    return result;
}

const JsonValue* JsonValue::find_last(std::string_view key) const {
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
        if (it->key == key) {
            return &it->value;
        }
    }
    return nullptr;
}

std::size_t JsonValue::count(std::string_view key) const {
    std::size_t n = 0;
    for (const JsonMember& member : members) {
        n += member.key == key ? 1 : 0;
    }
    return n;
}

// ---------------------------------------------------------------------------------------------------------------
// Reading

namespace {

std::string at_byte(std::size_t position) { return " at byte " + std::to_string(position); }

JsonReadError read_error(std::string message, std::size_t position) {
    return JsonReadError{std::move(message) + at_byte(position), position};
}

// nlohmann's parser tells its SAX handler nothing about where a value stands. This iterator feeds it the text
// and records how many bytes it has handed out, which the handler reads as the position of each value.
class CountingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    CountingIterator() = default;
    CountingIterator(const char* current, const char* begin, std::size_t* consumed)
        : current_(current), begin_(begin), consumed_(consumed) {}

    reference operator*() const { return *current_; }
    CountingIterator& operator++() {
        ++current_;
        *consumed_ = static_cast<std::size_t>(current_ - begin_);
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const CountingIterator& other) const { return current_ == other.current_; }

private:
    const char* current_ = nullptr;
    const char* begin_ = nullptr;
    std::size_t* consumed_ = nullptr;
};

// Drops nlohmann's "[json.exception.parse_error.101] parse error at line 1, column 2: " lead-in; the byte
// position is appended instead.
std::string library_message(const nlohmann::detail::exception& error) {
    std::string message = error.what();
    if (message.starts_with("[json.exception.")) {
        if (const auto close = message.find("] "); close != std::string::npos) {
            message.erase(0, close + 2);
        }
    }
    if (message.starts_with("parse error")) {
        if (const auto colon = message.find(": "); colon != std::string::npos) {
            message.erase(0, colon + 2);
        }
    }
    return message;
}

// nlohmann refuses a number whose value lies beyond the double range ("1e400", an integer of 310 digits) and stops
// the whole document there. Such a number is still well-formed JSON, and whether it is acceptable is for the
// decoder of the value to say, so the reader keeps it: the scan below finds every such number outside strings,
// the parser is handed a copy of the text where each one is replaced by a zero of the same length (so every byte
// position stays right), and the tree gets the number back with its raw text.
struct OutOfRangeNumber {
    std::size_t end;   // just past its last byte
    std::string raw;   // as written
    bool negative;
};

// The length of the JSON number (RFC 8259 grammar) that starts at `at`, or 0 when none starts there.
std::size_t json_number_length(std::string_view text, std::size_t at) {
    std::size_t i = at;
    auto digit = [&](std::size_t k) { return k < text.size() && text[k] >= '0' && text[k] <= '9'; };
    if (i < text.size() && text[i] == '-') ++i;
    if (!digit(i)) return 0;
    if (text[i] == '0') {
        ++i;
    } else {
        while (digit(i)) ++i;
    }
    if (i < text.size() && text[i] == '.') {
        if (!digit(i + 1)) return 0;
        ++i;
        while (digit(i)) ++i;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t k = i + 1;
        if (k < text.size() && (text[k] == '+' || text[k] == '-')) ++k;
        if (!digit(k)) return 0;
        while (digit(k)) ++k;
        i = k;
    }
    return i - at;
}

// Whether a well-formed JSON number is too large in magnitude for a double. A number too close to zero reads as
// zero or a subnormal, which nlohmann accepts, so only the direction of the decimal exponent of the first
// significant digit matters once the conversion reports a value out of range.
bool beyond_double_range(std::string_view number) {
    // Without an exponent only an integer part of 309 digits or more can reach 1.8e308; most numbers stop here.
    if (number.find_first_of("eE") == std::string_view::npos && std::min(number.find('.'), number.size()) < 309) {
        return false;
    }
    double value = 0.0;
    const char* begin = number.data() + (number.front() == '-' ? 1 : 0);
    const char* end = number.data() + number.size();
    if (std::from_chars(begin, end, value).ec != std::errc::result_out_of_range) return false;
    const std::string_view digits_and_exponent(begin, static_cast<std::size_t>(end - begin));
    const std::size_t exponent_at = digits_and_exponent.find_first_of("eE");
    const std::string_view mantissa = digits_and_exponent.substr(0, exponent_at);
    const std::size_t point = mantissa.find('.');
    const long long integer_digits = static_cast<long long>(point == std::string_view::npos ? mantissa.size() : point);
    long long first_significant = 0;  // index among the mantissa's digits
    for (const char c : mantissa) {
        if (c == '.') continue;
        if (c != '0') break;
        ++first_significant;
    }
    long long exponent = 0;
    if (exponent_at != std::string_view::npos) {
        std::string_view written = digits_and_exponent.substr(exponent_at + 1);
        const bool negative = written.front() == '-';
        if (written.front() == '+' || written.front() == '-') written.remove_prefix(1);
        constexpr long long cap = 1'000'000'000;  // far beyond any double exponent; keeps the sum from overflowing
        for (const char c : written) {
            exponent = std::min(cap, exponent * 10 + (c - '0'));
        }
        if (negative) exponent = -exponent;
    }
    return exponent + integer_digits - first_significant - 1 >= 0;
}

std::vector<OutOfRangeNumber> find_out_of_range_numbers(std::string_view text) {
    std::vector<OutOfRangeNumber> found;
    scan_outside_strings(text, [&](std::size_t i) -> std::size_t {
        const char c = text[i];
        if (c != '-' && (c < '0' || c > '9')) return 1;
        const std::size_t length = json_number_length(text, i);
        if (length == 0) return 1;
        const std::string_view number = text.substr(i, length);
        if (beyond_double_range(number)) found.push_back(OutOfRangeNumber{i + length, std::string(number), c == '-'});
        return length;
    });
    return found;
}

// "0." followed by zeros: a valid JSON number of the same length as the one it stands for (such a number has at
// least five bytes, as in "1e309") that every double reader takes.
void put_same_length_zero(std::string& text, const OutOfRangeNumber& number) {
    const std::size_t length = number.raw.size();
    const std::size_t start = number.end - length;
    text.replace(start, length, "0." + std::string(length - 2, '0'));
}

class TreeBuilder {
public:
    using number_integer_t = nlohmann::json::number_integer_t;
    using number_unsigned_t = nlohmann::json::number_unsigned_t;
    using number_float_t = nlohmann::json::number_float_t;
    using string_t = nlohmann::json::string_t;
    using binary_t = nlohmann::json::binary_t;

    TreeBuilder(std::string_view text, const std::size_t& consumed, std::vector<OutOfRangeNumber> out_of_range)
        : text_(text), consumed_(consumed), out_of_range_(std::move(out_of_range)) {}

    bool null() { return add(JsonValue::null_value(), consumed_); }
    bool boolean(bool value) { return add(JsonValue::boolean_value(value), consumed_); }
    bool number_integer(number_integer_t value) { return add(JsonValue::negative_value(value), number_end()); }
    bool number_unsigned(number_unsigned_t value) { return add(JsonValue::unsigned_value(value), number_end()); }
    bool number_float(number_float_t value, const string_t& raw) {
        const std::size_t end = number_end();
        // The numbers come in document order, so the next one beyond range is the only one that can stand here.
        if (next_out_of_range_ < out_of_range_.size() && out_of_range_[next_out_of_range_].end == end) {
            OutOfRangeNumber& number = out_of_range_[next_out_of_range_++];
            const double infinity = std::numeric_limits<double>::infinity();
            return add(JsonValue::floating_value(number.negative ? -infinity : infinity, std::move(number.raw)), end);
        }
        return add(JsonValue::floating_value(value, raw), end);
    }
    bool string(string_t& value) { return add(JsonValue::string_value(std::move(value)), consumed_); }
    bool binary(binary_t&) {
        // Not produced by the JSON text format; refuse rather than guess.
        error_ = read_error("binary value", consumed_);
        return false;
    }

    bool start_object(std::size_t) { return open(JsonValue::object_value()); }
    bool start_array(std::size_t) { return open(JsonValue::array_value()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(string_t& key) {
        open_.back().pending_key = std::move(key);
        open_.back().pending_key_position = consumed_;
        return true;
    }

    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& error) {
        error_ = read_error(library_message(error), position);
        return false;
    }

    std::expected<JsonValue, JsonReadError> finish(bool parsed) {
        if (!parsed || error_) {
            return std::unexpected(error_ ? std::move(*error_) : read_error("malformed JSON", consumed_));
        }
        if (!root_) {
            return std::unexpected(read_error("empty document", consumed_));
        }
        return std::move(*root_);
    }

private:
    struct OpenContainer {
        JsonValue value;
        std::string pending_key;
        std::size_t pending_key_position = no_json_position;
    };

    // The lexer reads one byte past a number to see where it ends; a number always ends in a digit, so a
    // consumed byte that is no digit was that look-ahead.
    std::size_t number_end() const {
        if (consumed_ > 0 && consumed_ <= text_.size()) {
            const char last = text_[consumed_ - 1];
            if (last < '0' || last > '9') {
                return consumed_ - 1;
            }
        }
        return consumed_;
    }

    bool open(JsonValue container) {
        if (open_.size() >= max_json_depth) {
            error_ = read_error("nesting deeper than " + std::to_string(max_json_depth) + " levels", consumed_);
            return false;
        }
        open_.push_back(OpenContainer{std::move(container), {}, no_json_position});
        return true;
    }

    bool close() {
        JsonValue done = std::move(open_.back().value);
        open_.pop_back();
        return add(std::move(done), consumed_);
    }

    bool add(JsonValue value, std::size_t position) {
        value.position = position;
        if (open_.empty()) {
            root_ = std::move(value);
            return true;
        }
        OpenContainer& parent = open_.back();
        if (parent.value.kind == JsonKind::array) {
            parent.value.elements.push_back(std::move(value));
        } else {
            parent.value.members.push_back(
                JsonMember{std::move(parent.pending_key), std::move(value), parent.pending_key_position});
            parent.pending_key.clear();
        }
        return true;
    }

    std::string_view text_;
    const std::size_t& consumed_;
    std::vector<OutOfRangeNumber> out_of_range_;
    std::size_t next_out_of_range_ = 0;
    std::vector<OpenContainer> open_;
    std::optional<JsonValue> root_;
    std::optional<JsonReadError> error_;
};

}  // namespace

std::expected<JsonValue, JsonReadError> read_strict_json(std::string_view text) {
    // nlohmann skips a byte-order mark silently; these documents are plain UTF-8 without one.
    if (text.starts_with("\xEF\xBB\xBF")) {
        return std::unexpected(read_error("byte-order mark", 0));
    }
    // nlohmann treats a NUL byte as the end of the input, so "{}\0junk" would pass as one complete value. A NUL
    // byte has no place anywhere in JSON text (inside strings it must be escaped).
    if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
        return std::unexpected(read_error("NUL byte", nul));
    }
    try {
        std::vector<OutOfRangeNumber> out_of_range = find_out_of_range_numbers(text);
        std::string parsed_copy;
        std::string_view parsed_text = text;
        if (!out_of_range.empty()) {
            parsed_copy.assign(text);
            for (const OutOfRangeNumber& number : out_of_range) put_same_length_zero(parsed_copy, number);
            parsed_text = parsed_copy;
        }
        std::size_t consumed = 0;
        TreeBuilder builder(parsed_text, consumed, std::move(out_of_range));
        const char* begin = parsed_text.data();
        const bool parsed = nlohmann::json::sax_parse(CountingIterator(begin, begin, &consumed),
                                                      CountingIterator(begin + parsed_text.size(), begin, &consumed),
                                                      &builder, nlohmann::json::input_format_t::json,
                                                      /*strict=*/true, /*ignore_comments=*/false);
        return builder.finish(parsed);
    } catch (const std::exception& error) {
        return std::unexpected(JsonReadError{std::string("JSON reader failed: ") + error.what(), no_json_position});
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Conversions

nlohmann::json to_plain_json(const JsonValue& value) {
    switch (value.kind) {
        case JsonKind::null: return nullptr;
        case JsonKind::boolean: return value.boolean;
        case JsonKind::unsigned_integer: return value.unsigned_integer;
        case JsonKind::negative_integer: return value.negative_integer;
        case JsonKind::floating: return value.floating;
        case JsonKind::string: return value.text;
        case JsonKind::array: {
            nlohmann::json result = nlohmann::json::array();
            for (const JsonValue& element : value.elements) {
                result.push_back(to_plain_json(element));
            }
            return result;
        }
        case JsonKind::object: {
            nlohmann::json result = nlohmann::json::object();
            for (const JsonMember& member : value.members) {
                result[member.key] = to_plain_json(member.value);  // a later repeat replaces the earlier value
            }
            return result;
        }
    }
    return nullptr;
}

namespace {

template <class Json>
std::expected<JsonValue, JsonReadError> convert(const Json& value, std::size_t depth) {
    using nlohmann::detail::value_t;
    switch (value.type()) {
        case value_t::null: return JsonValue::null_value();
        case value_t::boolean: return JsonValue::boolean_value(value.template get<bool>());
        case value_t::number_unsigned:
            return JsonValue::unsigned_value(value.template get<typename Json::number_unsigned_t>());
        case value_t::number_integer: {
            const auto number = value.template get<typename Json::number_integer_t>();
            if (number > 0) {
                return JsonValue::unsigned_value(static_cast<std::uint64_t>(number));
            }
            return JsonValue::negative_value(number);
        }
        case value_t::number_float: return JsonValue::floating_value(value.template get<double>(), value.dump());
        case value_t::string: return JsonValue::string_value(value.template get<std::string>());
        case value_t::array:
        case value_t::object: {
            if (depth >= max_json_depth) {
                return std::unexpected(JsonReadError{
                    "nesting deeper than " + std::to_string(max_json_depth) + " levels", no_json_position});
            }
            if (value.is_array()) {
                JsonValue result = JsonValue::array_value();
                result.elements.reserve(value.size());
                for (const auto& element : value) {
                    auto converted = convert(element, depth + 1);
                    if (!converted) {
                        return std::unexpected(std::move(converted.error()));
                    }
                    result.elements.push_back(std::move(*converted));
                }
                return result;
            }
            JsonValue result = JsonValue::object_value();
            result.members.reserve(value.size());
            for (auto it = value.begin(); it != value.end(); ++it) {
                auto converted = convert(it.value(), depth + 1);
                if (!converted) {
                    return std::unexpected(std::move(converted.error()));
                }
                result.members.push_back(JsonMember{it.key(), std::move(*converted), no_json_position});
            }
            return result;
        }
        case value_t::binary:
        case value_t::discarded: break;
    }
    return std::unexpected(JsonReadError{"not a JSON value", no_json_position});
}

}  // namespace

std::expected<JsonValue, JsonReadError> json_value_from(const nlohmann::json& value) {
    try {
        return convert(value, 0);
    } catch (const std::exception& error) {
        return std::unexpected(JsonReadError{std::string("JSON conversion failed: ") + error.what(), no_json_position});
    }
}

std::expected<JsonValue, JsonReadError> json_value_from(const nlohmann::ordered_json& value) {
    try {
        return convert(value, 0);
    } catch (const std::exception& error) {
        return std::unexpected(JsonReadError{std::string("JSON conversion failed: ") + error.what(), no_json_position});
    }
}

namespace {

std::expected<JsonValue, JsonReadError> plain_keeping_repeats(const JsonValue& value, std::size_t depth) {
    if (!value.is_array() && !value.is_object()) return json_value_from(to_plain_json(value));
    if (depth >= max_json_depth) {
        return std::unexpected(
            JsonReadError{"nesting deeper than " + std::to_string(max_json_depth) + " levels", no_json_position});
    }
    if (value.is_array()) {
        JsonValue result = JsonValue::array_value();
        result.elements.reserve(value.elements.size());
        for (const JsonValue& element : value.elements) {
            auto converted = plain_keeping_repeats(element, depth + 1);
            if (!converted) return std::unexpected(std::move(converted.error()));
            result.elements.push_back(std::move(*converted));
        }
        return result;
    }
    JsonValue result = JsonValue::object_value();
    result.members.reserve(value.members.size());
    for (const JsonMember& member : value.members) {
        auto converted = plain_keeping_repeats(member.value, depth + 1);
        if (!converted) return std::unexpected(std::move(converted.error()));
        result.members.push_back(JsonMember{member.key, std::move(*converted), no_json_position});
    }
    // The plain object's order (keys in byte order); a stable sort keeps repeats in document order.
    std::ranges::stable_sort(result.members, {}, &JsonMember::key);
    return result;
}

}  // namespace

std::expected<JsonValue, JsonReadError> plain_tree_keeping_repeats(const JsonValue& value) {
    try {
        return plain_keeping_repeats(value, 0);
    } catch (const std::exception& error) {
        return std::unexpected(JsonReadError{std::string("JSON conversion failed: ") + error.what(), no_json_position});
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Writing

namespace {

// nlohmann's own number writer (Grisu2) always reads back, but now and then with a digit more than needed
// ("59.434710896409356" for 59.43471089640936); std::to_chars without a precision gives the shortest text that
// reads back to the same double.
void append_double(std::string& out, double number) {
    if (!std::isfinite(number)) {
        out += "null";  // JSON has no form for infinities and NaN
        return;
    }
    char buffer[64];
    const char* end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
    const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    out += text;
    // A whole value keeps the mark of a floating-point number ("1024.0"), as these records have always been written.
    if (text.find_first_of(".e") == std::string_view::npos) {
        out += ".0";
    }
}

template <class Json>
void append_compact(std::string& out, const Json& value) {
    using nlohmann::detail::value_t;
    constexpr auto replace = Json::error_handler_t::replace;
    switch (value.type()) {
        case value_t::number_float: append_double(out, value.template get<double>()); return;
        case value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& element : value) {
                if (!first) out += ',';
                first = false;
                append_compact(out, element);
            }
            out += ']';
            return;
        }
        case value_t::object: {
            out += '{';
            bool first = true;
            for (auto it = value.begin(); it != value.end(); ++it) {
                if (!first) out += ',';
                first = false;
                out += Json(it.key()).dump(-1, ' ', false, replace);
                out += ':';
                append_compact(out, it.value());
            }
            out += '}';
            return;
        }
        default: out += value.dump(-1, ' ', false, replace); return;
    }
}

}  // namespace

std::string to_compact_text(const nlohmann::ordered_json& value) {
    std::string out;
    append_compact(out, value);
    return out;
}

std::string to_compact_text(const nlohmann::json& value) {
    std::string out;
    append_compact(out, value);
    return out;
}

}  // namespace qel::support
