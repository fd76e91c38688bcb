#pragma once
// Rules on user-visible texts (game names, profile labels): UTF-8 decoding, length in code points, blankness
// and control characters.
//
// Texts reach these rules from parsed JSON or from SQLite, and SQLite hands back whatever bytes were stored,
// so a text may be ill-formed UTF-8. An ill-formed text is never a valid name or label, and each rule answers
// so that a check built from it refuses such a text rather than letting it through:
// - `decode_utf8` and `is_valid_utf8` are strict: overlong forms, surrogates (U+D800..U+DFFF), values above
//   U+10FFFF, stray continuation bytes and truncated sequences are ill-formed;
// - `code_point_length` counts each byte that is not part of a well-formed sequence as one code point, so an
//   ill-formed text is never shorter than any reading of it and cannot slip under an upper bound;
// - `is_blank` treats such a byte as visible (it is not White_Space), so it never makes a text blank;
// - `has_control_character` answers true for any ill-formed text: bytes that are not text are refused
//   together with the control characters, so "not blank, short enough, no control character" refuses them.
// None of them fails or throws.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qel::support {

// Appends the UTF-8 form of a Unicode scalar value (callers never pass a surrogate or a value above U+10FFFF).
void append_utf8(std::string& out, char32_t code_point);

// The code points of a well-formed UTF-8 text, or nothing when the text is ill-formed.
std::optional<std::u32string> decode_utf8(std::string_view text);

bool is_valid_utf8(std::string_view text);

// Bytes read from outside as UTF-8 text: each maximal ill-formed subpart becomes one U+FFFD, the rest is kept.
std::string to_utf8_lossy(std::string_view bytes);

// Length in Unicode code points of the whole text (not bytes, not UTF-16 units).
std::size_t code_point_length(std::string_view text);

// Unicode White_Space: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029,
// U+202F, U+205F, U+3000.
bool is_white_space(char32_t code_point);

// The control characters (category Cc): U+0000..U+001F and U+007F..U+009F.
bool is_control_character(char32_t code_point);

// True when nothing but White_Space remains after trimming White_Space at both ends (the empty text too).
bool is_blank(std::string_view text);

// True when the text holds a control character or is not well-formed UTF-8.
bool has_control_character(std::string_view text);

// ASCII case folding for protocol texts (schemes, host names, header names); other bytes stay as they are.
char ascii_lower(char c) noexcept;
bool equals_ascii_ignoring_case(std::string_view a, std::string_view b) noexcept;

}  // namespace qel::support
