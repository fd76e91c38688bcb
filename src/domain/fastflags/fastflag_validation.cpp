#include "domain/fastflags/fastflag_validation.hpp"

#include <limits>
#include <map>
#include <optional>
#include <utility>

#include "support/strict_json.hpp"

namespace qel::domain {

using support::JsonKind;
using support::JsonValue;

namespace {

AppError json_error(std::string_view code) { return app_error_with_field(new_app_error(code), "json"); }

AppError flag_error(std::string_view code, const std::string& name) {
    return app_error_with_field(new_app_error(code), name);
}

// The general reader caps nesting one level deeper than a fast-flag text may go, so the tighter limit is found
// by a scan of the brackets outside strings before anything is parsed. On a well-formed text the scan's depth
// is the true depth; on any other text the answer is the same refusal either way, so the scan need not check
// the syntax. It keeps no stack of its own, so hostile nesting costs nothing.
bool nested_too_deeply(std::string_view text) {
    std::size_t depth = 0;
    bool too_deep = false;
    support::scan_outside_strings(text, [&](std::size_t i) -> std::size_t {
        switch (text[i]) {
            case '{':
            case '[':
                if (++depth > max_fastflags_depth) {
                    too_deep = true;
                    return 0;
                }
                break;
            case '}':
            case ']':
                if (depth > 0) --depth;
                break;
            default: break;
        }
        return 1;
    });
    return too_deep;
}

// The members of the text's object, one per distinct name in ascending byte order of the names (std::string
// compares its bytes as unsigned), each with the value of its last occurrence.
using FlagMembers = std::map<std::string, const JsonValue*>;

// Steps that need no policy: the size, then the reading. `tree` keeps the values the members point into.
Result<FlagMembers> read_flag_members(std::string_view json, JsonValue& tree) {
    if (json.size() > max_fastflags_text_bytes) {
        return fail(json_error("FASTFLAGS_TOO_LARGE"));
    }
    if (nested_too_deeply(json)) {
        return fail(json_error("INVALID_FASTFLAGS_JSON"));
    }
    auto read = support::read_strict_json(json);
    if (!read || !read->is_object()) {
        // The reader's own message is not part of the answer.
        return fail(json_error("INVALID_FASTFLAGS_JSON"));
    }
    tree = std::move(*read);
    FlagMembers members;
    for (const support::JsonMember& member : tree.members) {
        members[member.key] = &member.value;
    }
    return members;
}

bool fits_value_type(std::string_view value_type, const JsonValue& value) {
    if (value_type == "boolean") {
        return value.is_boolean();
    }
    if (value_type == "integer") {
        // Only an integer as written: a fraction or an exponent (1.0, 1e3) is refused even when whole, and so is
        // "-0", which the reader keeps as a negative zero. Integers too large for 64 bits arrive as floating.
        switch (value.kind) {
            case JsonKind::unsigned_integer:
                return value.unsigned_integer <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
            case JsonKind::negative_integer:
                return value.negative_integer < 0 &&
                       value.negative_integer >= std::numeric_limits<std::int32_t>::min();
            default: return false;
        }
    }
    return false;
}

const FastFlagDefinition* find_definition(const FastFlagPolicy& policy, const std::string& name) {
    for (const FastFlagDefinition& definition : policy.definitions) {
        if (definition.name == name) {
            return &definition;
        }
    }
    return nullptr;
}

nlohmann::json plain_value(const JsonValue& value) {
    switch (value.kind) {
        case JsonKind::boolean: return value.boolean;
        case JsonKind::unsigned_integer: return value.unsigned_integer;
        case JsonKind::negative_integer: return value.negative_integer;
        default: return support::to_plain_json(value);  // not reached: only booleans and integers pass
    }
}

Result<FastFlagValidation> check_flag_members(const FlagMembers& members, const FastFlagPolicy& policy) {
    FastFlagValidation validation;
    for (const auto& [name, value] : members) {
        const FastFlagDefinition* definition = find_definition(policy, name);
        if (definition == nullptr) {
            return fail(flag_error("FASTFLAG_NOT_ALLOWED", name));
        }
        if (!fits_value_type(definition->valueType, *value)) {
            return fail(flag_error("INVALID_FASTFLAG_TYPE", name));
        }
        validation.values[name] = plain_value(*value);
    }
    validation.count = validation.values.size();
    return validation;
}

}  // namespace

Result<FastFlagValidation> validate_fastflags(std::string_view json) {
    JsonValue tree;
    auto members = read_flag_members(json, tree);
    if (!members) {
        return fail(std::move(members.error()));
    }
    // Read afresh for every text that got this far; nothing is cached.
    const FastFlagPolicy policy = load_fastflag_policy();
    return check_flag_members(*members, policy);
}

Result<FastFlagValidation> validate_fastflags(std::string_view json, const FastFlagPolicy& policy) {
    JsonValue tree;
    auto members = read_flag_members(json, tree);
    if (!members) {
        return fail(std::move(members.error()));
    }
    return check_flag_members(*members, policy);
}

nlohmann::ordered_json fastflag_validation_to_value(const FastFlagValidation& validation) {
    nlohmann::ordered_json value = nlohmann::ordered_json::object();
    // `values` is a generic value: its members come out in the byte order that nlohmann::json keeps them in.
    value["values"] = nlohmann::ordered_json(validation.values);
    value["count"] = validation.count;
    return value;
}

std::string fastflag_validation_to_json(const FastFlagValidation& validation) {
    return support::to_compact_text(fastflag_validation_to_value(validation));
}

}  // namespace qel::domain
