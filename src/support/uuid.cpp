/*
 * Builds version-4 UUID text from sixteen random bytes, and separately rewrites the accepted
 * spellings of a UUID to one form, so that equal UUIDs compare equal as strings. Both functions
 * report failure as an empty optional.
 */
#include "support/uuid.hpp"

#include <uuid/uuid.h>

#include "support/random_name.hpp"
#include "support/text_rules.hpp"

namespace qel::support {

std::optional<std::string> random_uuid_v4() {
    // The bytes are drawn here rather than by uuid_generate_random, which falls back to a weaker generator
    // without saying so when the kernel's source fails.
    uuid_t bytes;
    if (!fill_random_bytes(bytes, sizeof bytes)) return std::nullopt;
    // Only the high half is replaced: a drawn 0xAB becomes 0x4B.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    char text[UUID_STR_LEN] = {};
    uuid_unparse_lower(bytes, text);
    return std::string(text, 36);
}

std::optional<std::string> canonical_uuid_text(std::string_view text) {
    constexpr std::string_view urn = "urn:uuid:";
    // At most one wrapper is removed, and only around the hyphenated form: 32 bare digits in
    // braces make 34 characters and fail the length check below.
    if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
    else if (text.size() == 45 && equals_ascii_ignoring_case(text.substr(0, urn.size()), urn)) text = text.substr(9);
    const bool hyphenated = text.size() == 36;
    if (!hyphenated && text.size() != 32) return std::nullopt;

    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (hyphenated && (i == 8 || i == 13 || i == 18 || i == 23)) {
            if (c != '-') return std::nullopt;
            out += '-';
            continue;
        }
        const bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!digit) return std::nullopt;
        out += ascii_lower(c);
        // Index 7 is the eighth digit, so the hyphen lands at position 8 of the output.
        if (!hyphenated && (i == 7 || i == 11 || i == 15 || i == 19)) out += '-';
    }
    return out;
}

}  // namespace qel::support
