/*
 * Encodes byte by byte, and escapes "=" and "&" inside a name or value so that they cannot pass
 * for separators.
 */
#include "support/form_urlencoded.hpp"

namespace qel::support {

std::string form_urlencode(std::string_view bytes) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        // Where char is signed, byte 0xE9 would be negative and its shift a negative index;
        // unsigned, it becomes "%E9".
        const auto byte = static_cast<unsigned char>(c);
        const bool alphanumeric =
            (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9');
        const bool kept = alphanumeric || byte == '*' || byte == '-' || byte == '.' || byte == '_';
        if (kept) {
            out += c;
        } else if (byte == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        }
    }
    return out;
}

std::string form_urlencoded_pair(std::string_view name, std::string_view value) {
    return form_urlencode(name) + "=" + form_urlencode(value);
}

}  // namespace qel::support
