#include "support/uuid.hpp"

#include <uuid/uuid.h>

namespace qel::support {

std::string random_uuid_v4() {
    uuid_t bytes;
    // Sets the version and variant bits itself; its randomness comes from getrandom(2).
    uuid_generate_random(bytes);
    char text[UUID_STR_LEN] = {};
    uuid_unparse_lower(bytes, text);
    return std::string(text, 36);
}

}  // namespace qel::support
