#pragma once
// Reading the subject names of the signing certificate that the publisher check compares.

#include <optional>
#include <string>
#include <string_view>

#include <openssl/x509.h>

namespace qel::platform::authenticode {

inline constexpr const char* common_name_oid = "2.5.4.3";
inline constexpr const char* organisation_oid = "2.5.4.10";
// Longer names are treated as absent; counted in UTF-16 units, as the name is measured on Windows.
inline constexpr std::size_t longest_name_utf16_units = 511;

// The first subject attribute of type `oid` as UTF-8 text, or nothing when the certificate is null, the
// attribute is absent or empty, its value is not valid text (including a NUL character), or it is longer
// than `longest_name_utf16_units`.
std::optional<std::string> certificate_name_attribute(const X509* certificate, const char* oid);

// UTF-16 units of strictly valid UTF-8 text (no surrogates, no overlong forms), or nothing.
std::optional<std::size_t> utf16_length(std::string_view utf8);

}  // namespace qel::platform::authenticode
