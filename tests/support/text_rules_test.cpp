/*
 * Checks UTF-8 encoding and decoding, code point counts and two character classes against
 * expectations spelled out here. Tables cover the length boundaries and ill-formed texts; two
 * sweeps then compare is_white_space and is_control_character with a list or a range, one code
 * point at a time. The sweeps build their texts with append_utf8, so a fault there would show up
 * in them as well.
 */
#include "support/text_rules.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace qel::support {
namespace {

std::string utf8(char32_t cp) {
    std::string out;
    append_utf8(out, cp);
    return out;
}

TEST(AppendUtf8, WritesEachLengthUpToItsBoundary) {
    // The values sit on both sides of each change in length: 7F and 80, 7FF and 800, FFFF and
    // 10000. NUL needs an explicit length, since a view made from the bare literal would be empty.
    const std::pair<char32_t, std::string_view> cases[] = {
        {0x00, std::string_view("\0", 1)}, {0x7F, "\x7F"},         {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},               {0x800, "\xE0\xA0\x80"}, {0xFFFD, "\xEF\xBF\xBD"},
        {0xFFFF, "\xEF\xBF\xBF"},          {0x10000, "\xF0\x90\x80\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& [cp, bytes] : cases) {
        // Starting from a non-empty string shows that the function appends and does not overwrite.
        std::string out = "a";
        append_utf8(out, cp);
        EXPECT_EQ(out, "a" + std::string(bytes)) << std::hex << static_cast<std::uint32_t>(cp);
    }
}

struct TextCase {
    const char* name;
    std::string text;
    bool valid;
    // Counts code points, not bytes: a hangul syllable takes three bytes and counts once. With a
    // bad byte between two syllables the sum is 1 + 1 + 1 = 3.
    std::size_t length;
    // Holds for the empty text too. It does not exclude the next field: a lone line feed or NEL is
    // both blank and a control character.
    bool blank;
    bool control;
};

TEST(TextRules, TableOfTexts) {
    const TextCase cases[] = {
        {"empty", "", true, 0, true, false},
        {"ascii", "Alpha", true, 5, false, false},
        {"inner space", "a b", true, 3, false, false},
        {"hangul", "한국어", true, 3, false, false},  // 9 bytes
        {"astral emoji", "\xF0\x9F\x98\x80", true, 1, false, false},
        {"astral maximum", "\xF4\x8F\xBF\xBF", true, 1, false, false},
        {"spaces only", "   ", true, 3, true, false},
        {"ideographic space only", "\xE3\x80\x80", true, 1, true, false},
        {"NEL only is blank and a control", "\xC2\x85", true, 1, true, true},
        {"NBSP only is blank, not a control", "\xC2\xA0", true, 1, true, false},
        {"tab", "a\tb", true, 3, false, true},
        {"line feed alone", "\n", true, 1, true, true},
        {"NUL", std::string("a\0b", 3), true, 3, false, true},
        {"DEL", "a\x7F", true, 2, false, true},
        {"C1 U+009F", "a\xC2\x9F", true, 2, false, true},
        {"U+00A1 after C1", "\xC2\xA1", true, 1, false, false},
        {"zero width space is not White_Space", "\xE2\x80\x8B", true, 1, false, false},
        {"spaces around text", " \xE3\x80\x80x\xE3\x80\x80 ", true, 5, false, false},
        // Ill-formed: never valid, never blank, always "holds a control character", each bad byte one code point.
        {"stray continuation", "\x80", false, 1, false, true},
        {"lone lead byte", "a\xC3", false, 2, false, true},
        {"truncated three-byte", "\xE2\x82", false, 2, false, true},
        {"overlong NUL", "\xC0\x80", false, 2, false, true},
        {"overlong slash", "\xE0\x80\xAF", false, 3, false, true},
        {"surrogate", "\xED\xA0\x80", false, 3, false, true},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false, 4, false, true},
        {"byte FF amid spaces", "  \xFF  ", false, 5, false, true},
        {"invalid among hangul", "한\xFF국", false, 3, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The five functions are asked about the same text, so they cannot disagree unnoticed:
        // decode_utf8 must give a value exactly where is_valid_utf8 says yes.
        EXPECT_EQ(is_valid_utf8(c.text), c.valid);
        EXPECT_EQ(decode_utf8(c.text).has_value(), c.valid);
        EXPECT_EQ(code_point_length(c.text), c.length);
        EXPECT_EQ(is_blank(c.text), c.blank);
        EXPECT_EQ(has_control_character(c.text), c.control);
    }
}

TEST(TextRules, DecodesCodePoints) {
    EXPECT_EQ(decode_utf8("a\xC3\xA9\xED\x95\x9C\xF0\x9F\x98\x80"), std::u32string(U"a\u00E9\uD55C\U0001F600"));
    EXPECT_EQ(decode_utf8("\xED\x9F\xBF\xEE\x80\x80"), std::u32string(U"\uD7FF\uE000"));  // around the surrogates
}

TEST(TextRules, WhiteSpaceIsExactlyTheUnicodeProperty) {
    const std::u32string white = U"\u0009\u000A\u000B\u000C\u000D\u0020\u0085\u00A0\u1680\u2000\u2001\u2002"
                                 U"\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200A\u2028\u2029\u202F\u205F\u3000";
    // Guards the list itself, since a character lost from it would turn a right answer below into
    // a failure.
    ASSERT_EQ(white.size(), 25u);
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        // Surrogates are no characters of their own and have no valid UTF-8 form.
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        const bool expected = white.find(cp) != std::u32string::npos;
        // ASSERT stops at the first mismatch; over a million passes EXPECT could flood the output.
        ASSERT_EQ(is_white_space(cp), expected) << std::hex << static_cast<std::uint32_t>(cp);
        if (expected) {
            const std::string text = utf8(cp);
            // The doubled text shows that every character is looked at, and the x in the middle
            // that white space at both ends is not enough.
            EXPECT_TRUE(is_blank(text + text)) << std::hex << static_cast<std::uint32_t>(cp);
            EXPECT_FALSE(is_blank(text + "x" + text)) << std::hex << static_cast<std::uint32_t>(cp);
            EXPECT_EQ(code_point_length(text), 1u);
        }
    }
}

TEST(TextRules, ControlCharactersAreExactlyCategoryCc) {
    for (char32_t cp = 0; cp < 0x3000; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        // Two ranges: up to 1F, and 7F to 9F. Their neighbours 20 and A0 are white space but no
        // control characters.
        const bool expected = cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F);
        ASSERT_EQ(is_control_character(cp), expected) << std::hex << static_cast<std::uint32_t>(cp);
        // The character stands between two letters, so a check of only the first or last one would
        // miss it.
        ASSERT_EQ(has_control_character("x" + utf8(cp) + "y"), expected) << std::hex << static_cast<std::uint32_t>(cp);
    }
}

}  // namespace
}  // namespace qel::support
