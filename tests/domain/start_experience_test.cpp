#include "domain/start_experience.hpp"

#include <gtest/gtest.h>

#include "platform/official_pages.hpp"

namespace qel::domain {
namespace {

TEST(StartExperienceAddress, IsTheBaseAddressWithTheOnePlaceIdPair) {
    EXPECT_EQ(official_start_url("123"), "https://www.roblox.com/games/start?placeId=123");
    const std::string twenty = "99999999999999999999";
    EXPECT_EQ(official_start_url(twenty), "https://www.roblox.com/games/start?placeId=" + twenty);
    // Every valid place id gives an address the platform object accepts.
    const std::string places[] = {"1", "123", "10000000000000000000", twenty};
    for (const std::string& place : places)
        EXPECT_TRUE(platform::is_allowed_official_address(official_start_url(place))) << place;
    // Text that is no place id is encoded, never passed through raw.
    EXPECT_EQ(official_start_url("1&gameInstanceId=x"),
              "https://www.roblox.com/games/start?placeId=1%26gameInstanceId%3Dx");
}

}  // namespace
}  // namespace qel::domain
