/*
 * Checks is_version_folder_name against a table of accepted and refused names.
 */
#include "domain/official_installation.hpp"

#include <string>

#include <gtest/gtest.h>

#include "domain/official_web.hpp"

namespace qel::domain {
namespace {

TEST(VersionFolderName, AcceptsSixteenOrThirtyTwoHexDigitsOfEitherCase) {
    // Several refused names are 24 bytes long, like a valid name with 16 digits, so a check of
    // length alone would let them through: "xversion-0123456789abcde" is 1 + 8 + 15. The counts
    // 15, 17, 31 and 33 enclose both accepted digit counts.
    const struct {
        std::string name;
        bool accepted;
    } cases[] = {
        {"version-0123456789abcdef", true},
        {"version-0123456789ABCDEF", true},
        {"version-0123456789abcdef0123456789AbCdEf", true},
        {"version-" + std::string(20, 'a'), false},  // neither 16 nor 32 digits
        {"version-" + std::string(15, 'a'), false},
        {"version-" + std::string(17, 'a'), false},
        {"version-" + std::string(31, 'a'), false},
        {"version-" + std::string(33, 'a'), false},
        {"version-", false},
        {"Version-0123456789abcdef", false},  // the prefix is exact, lower case
        {"VERSION-0123456789abcdef", false},
        {"version_0123456789abcdef", false},
        {"version-0123456789abcdeg", false},
        {"version-0123456789abcde ", false},
        {"version-0123456789abcd\xc3\xa9", false},  // 24 bytes, but not hexadecimal
        {" version-0123456789abcdef", false},
        {"xversion-0123456789abcde", false},
        {"", false},
    };
    // EXPECT lets the loop go on, so one run reports every wrong row by its name.
    for (const auto& c : cases) EXPECT_EQ(is_version_folder_name(c.name), c.accepted) << c.name;
}

}  // namespace
}  // namespace qel::domain
