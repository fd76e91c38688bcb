#include "support/uuid.hpp"

#include <regex>
#include <set>

#include <gtest/gtest.h>

namespace qel::support {
namespace {

TEST(RandomUuid, IsLowerCaseVersionFourWithTheRfc4122Variant) {
    static const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string id = random_uuid_v4().value_or("");
        ASSERT_EQ(id.size(), 36u) << id;
        EXPECT_TRUE(std::regex_match(id, form)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200u) << "identifiers repeat";
}

}  // namespace
}  // namespace qel::support
