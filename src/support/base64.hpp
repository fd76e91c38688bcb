#pragma once
// Standard Base64 (RFC 4648 alphabet, '=' padding, no line breaks).

#include <string>
#include <string_view>

namespace qel::support {

std::string base64_encode(std::string_view bytes);

}  // namespace qel::support
