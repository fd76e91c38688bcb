#pragma once
// The optimisation rollback file's record: the two values the player's file held before the preset was first
// applied, kept until a restore has put them back.

#include <optional>
#include <string>
#include <string_view>

#include "infrastructure/optimization/global_basic_settings.hpp"

namespace qel::infra {

inline constexpr std::string_view rollback_file_name = "optimization.rollback.json";

// {"cap":N,"quality":N}: compact, no line break.
std::string serialize_rollback_values(const Values& values);

// An object holding `cap` and `quality` once each, as integers of 32 bits without sign (other keys ignored), or
// an array of exactly those two integers; only whitespace after it. Nothing for anything else.
std::optional<Values> parse_rollback_values(std::string_view text);

}  // namespace qel::infra
