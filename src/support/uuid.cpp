#include "support/uuid.hpp"

#include <uuid/uuid.h>

#include "support/random_name.hpp"

namespace qel::support {

std::optional<std::string> random_uuid_v4() {
    // The bytes are drawn here rather than by uuid_generate_random, which falls back to a weaker generator
    // without saying so when the kernel's source fails.
    uuid_t bytes;
    if (!fill_random_bytes(bytes, sizeof bytes)) return std::nullopt;
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    char text[UUID_STR_LEN] = {};
    uuid_unparse_lower(bytes, text);
    return std::string(text, 36);
}

}  // namespace qel::support
