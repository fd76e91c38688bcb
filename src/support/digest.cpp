/*
 * Hashes the bytes in one OpenSSL call and spells the 32-byte digest out as hexadecimal text.
 */
#include "support/digest.hpp"

#include <openssl/sha.h>

#include <array>

namespace qel::support {

std::string sha256_hex(std::string_view bytes) {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    // The one-shot form cannot fail for an in-memory input.
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
    static constexpr char hex_digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(digest.size() * 2);
    for (unsigned char byte : digest) {
        // The high four bits come first: byte 0x3A gives index 3, then 10, hence "3a".
        text += hex_digits[byte >> 4];
        text += hex_digits[byte & 0x0F];
    }
    return text;
}

}  // namespace qel::support
