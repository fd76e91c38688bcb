/*
 * Checks that parse_place_id returns accepted texts unchanged and refuses others with one fixed
 * error.
 */
#include "domain/place_id.hpp"

#include <gtest/gtest.h>

namespace qel::domain {
namespace {

TEST(PlaceId, AcceptsDigitTextsUnchangedBeyondSixtyFourBits) {
    // The last text has 20 digits and exceeds 18446744073709551615, so a 64-bit integer could not
    // hold it.
    for (const char* text : {"1", "123", "99999999999999999999"}) {
        auto parsed = parse_place_id(text);
        ASSERT_TRUE(parsed.has_value()) << text;
        EXPECT_EQ(*parsed, text);
    }
}

TEST(PlaceId, RefusesEverythingElseNamingPlaceId) {
    // The 21-digit text is one digit longer than the longest one accepted above.
    for (const char* text : {"", "0", "01", "+1", " 1", "1 ", "12a", "-1", "123456789012345678901",
                             "\xef\xbc\x91" /* full-width 1 */}) {
        auto parsed = parse_place_id(text);
        ASSERT_FALSE(parsed.has_value()) << text;
        EXPECT_EQ(app_error_to_value(parsed.error()).dump(),
                  R"({"code":"INVALID_PLACE_ID","details":{"field":"placeId"}})")
            << text;
    }
}

}  // namespace
}  // namespace qel::domain
