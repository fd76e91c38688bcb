#pragma once
// SHA-256 digests as the launcher writes them down: 64 lowercase hexadecimal characters.

#include <string>
#include <string_view>

namespace qel::support {

// The SHA-256 digest of `bytes`, each of its 32 bytes as two lowercase hexadecimal digits, in digest order.
std::string sha256_hex(std::string_view bytes);

}  // namespace qel::support
