#pragma once
// Random identifiers: version-4 UUIDs from the operating system's random source.

#include <optional>
#include <string>
#include <string_view>

namespace qel::support {

// 36 characters: lower-case hexadecimal in the hyphenated 8-4-4-4-12 form, version 4, RFC 4122 variant. Nothing
// when the random source fails: no identifier is ever made from weaker randomness.
std::optional<std::string> random_uuid_v4();

// A UUID written in one of its standard text forms, in the lower-case hyphenated 8-4-4-4-12 form: 32 hexadecimal
// digits; the hyphenated form; the hyphenated form in braces; "urn:uuid:" (any letter case) and the hyphenated
// form. Digits of either case. Nothing for any other text.
std::optional<std::string> canonical_uuid_text(std::string_view text);

}  // namespace qel::support
