#pragma once
// Random identifiers: version-4 UUIDs from the operating system's random source.

#include <optional>
#include <string>

namespace qel::support {

// 36 characters: lower-case hexadecimal in the hyphenated 8-4-4-4-12 form, version 4, RFC 4122 variant. Nothing
// when the random source fails: no identifier is ever made from weaker randomness.
std::optional<std::string> random_uuid_v4();

}  // namespace qel::support
