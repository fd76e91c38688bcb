#pragma once
// A place id is text of 1 to 20 ASCII digits without a leading zero; it is never converted to a number.

#include <string>
#include <string_view>

#include "support/app_error.hpp"

namespace qel::domain {

// The text unchanged, or INVALID_PLACE_ID with the field "placeId".
Result<std::string> parse_place_id(std::string_view text);

}  // namespace qel::domain
