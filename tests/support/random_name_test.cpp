/*
 * Draws random names and checks their shape, their exact length and their even spread over the
 * alphabet. Where chance is involved the bounds are wide enough that a fair generator practically
 * never fails them.
 */
#include "support/random_name.hpp"

#include <array>
#include <set>

#include <gtest/gtest.h>

namespace qel::support {
namespace {

TEST(RandomName, TempNamesAreTmpAndSixCharactersOfTheAlphabet) {
    std::set<std::string> seen;
    // Six places of 62 characters give about 5.7e10 names, so even one repeat in 500 draws is
    // unlikely; the check below tolerates four.
    for (int i = 0; i < 500; ++i) {
        const auto name = random_temp_name();
        ASSERT_TRUE(name.has_value());
        ASSERT_EQ(name->size(), 10u) << *name;
        EXPECT_EQ(name->substr(0, 4), ".tmp");
        for (char c : name->substr(4)) {
            const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
            EXPECT_TRUE(alnum) << *name;
        }
        seen.insert(*name);
    }
    EXPECT_GT(seen.size(), 495u) << "names repeat far more often than chance";
}

TEST(RandomName, LengthIsExactIncludingZero) {
    // 63, 64 and 65 surround a power of two, where work done in blocks tends to slip.
    for (std::size_t length : {0u, 1u, 6u, 63u, 64u, 65u, 1000u}) {
        const auto text = random_alphanumeric(length);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(text->size(), length);
    }
}

// Every character appears, and none far more often than the others: a modulo bias (256 % 62 = 8) would make the
// first eight characters about 25% more frequent than the rest.
TEST(RandomName, CharactersAreDrawnEvenlyOverTheWholeAlphabet) {
    // A fair draw gives each character about 4000 hits with a deviation near 63, so the limits of
    // 3400 and 4600 lie more than nine deviations away.
    constexpr std::size_t draws = 62 * 4000;
    const auto text = random_alphanumeric(draws);
    ASSERT_TRUE(text.has_value());
    std::array<std::size_t, 256> counts{};
    for (unsigned char c : *text) ++counts[c];
    std::size_t first_eight = 0;
    std::size_t others = 0;
    for (std::size_t i = 0; i < random_name_alphabet.size(); ++i) {
        const auto count = counts[static_cast<unsigned char>(random_name_alphabet[i])];
        EXPECT_GT(count, 3400u) << random_name_alphabet[i];
        EXPECT_LT(count, 4600u) << random_name_alphabet[i];
        (i < 8 ? first_eight : others) += count;
    }
    EXPECT_EQ(first_eight + others, draws) << "characters outside the alphabet";
    // Averages per character: 8 in the first group and 62 - 8 = 54 in the other. Even drawing
    // gives about 1, the bias described above 1.25.
    const double ratio = (static_cast<double>(first_eight) / 8) / (static_cast<double>(others) / 54);
    EXPECT_LT(ratio, 1.08);
    EXPECT_GT(ratio, 0.92);
}

}  // namespace
}  // namespace qel::support
