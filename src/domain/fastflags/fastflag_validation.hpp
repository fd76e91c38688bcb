#pragma once
// Validation of a user's fast-flag set (one JSON object of flag names and values) against the built-in policy.
// Validation only: nothing is written anywhere.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "domain/fastflags/fastflag_policy.hpp"
#include "support/app_error.hpp"

namespace qel::domain {

// The largest text accepted, in UTF-8 bytes; checked before any parsing.
inline constexpr std::size_t max_fastflags_text_bytes = 16384;
// The deepest nesting of arrays and objects accepted in the text, the outer object counting as the first.
inline constexpr std::size_t max_fastflags_depth = 127;

struct FastFlagValidation {
    // The validated input: one member per distinct name (the last occurrence wins), kept and written in
    // ascending byte order of the names; only booleans and integers.
    nlohmann::json values = nlohmann::json::object();
    std::uint64_t count = 0;  // the number of members of `values`

    bool operator==(const FastFlagValidation&) const = default;
};

// Checks `json` (the text as sent) against the built-in policy. Failures, the first one found:
//   "FASTFLAGS_TOO_LARGE"    field "json"   more than max_fastflags_text_bytes bytes
//   "INVALID_FASTFLAGS_JSON" field "json"   not exactly one JSON object, or nested too deeply
//   "FASTFLAG_NOT_ALLOWED"   field = name   no definition has that name
//   "INVALID_FASTFLAG_TYPE"  field = name   the value does not fit the definition's type
// Members are checked in ascending byte order of their names, not in the order of the text.
Result<FastFlagValidation> validate_fastflags(std::string_view json);
// The same against a given policy.
Result<FastFlagValidation> validate_fastflags(std::string_view json, const FastFlagPolicy& policy);

// The answer of `fastflags_validate`: `values` first, `count` second.
nlohmann::ordered_json fastflag_validation_to_value(const FastFlagValidation& validation);
// The same as compact JSON text.
std::string fastflag_validation_to_json(const FastFlagValidation& validation);

}  // namespace qel::domain
