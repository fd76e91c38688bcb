#include "domain/place_id.hpp"

#include <algorithm>

namespace qel::domain {

Result<std::string> parse_place_id(std::string_view text) {
    // The rule looks at bytes, so non-ASCII digits are refused too.
    const bool valid = !text.empty() && text.size() <= 20 && text.front() != '0' &&
                       std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
    if (!valid) return fail(app_error_with_field(new_app_error("INVALID_PLACE_ID"), "placeId"));
    return std::string(text);
}

}  // namespace qel::domain
