/*
 * Turns kernel random bytes into alphabet characters by rejection sampling, in pools of 64; a
 * failed read comes back as an empty optional, never as a partial name.
 */
#include "support/random_name.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>

namespace qel::support {

// getrandom(2) blocks only until the pool is first initialised.
bool fill_random_bytes(unsigned char* data, std::size_t size) noexcept {
    std::size_t filled = 0;
    // getrandom may deliver fewer bytes than asked, so each pass requests only the rest.
    while (filled < size) {
        const ssize_t got = getrandom(data + filled, size - filled, 0);
        if (got < 0) {
            // A signal arrived before any byte was delivered; nothing is lost by asking again.
            if (errno == EINTR) continue;
            return false;
        }
        filled += static_cast<std::size_t>(got);
    }
    return true;
}

std::optional<std::string> random_alphanumeric(std::size_t length) {
    static_assert(random_name_alphabet.size() == 62);
    // Bytes of 248 and above are dropped: 248 = 4 * 62, so the remaining values map evenly onto the alphabet.
    constexpr unsigned limit = 256 - 256 % random_name_alphabet.size();
    std::string out;
    out.reserve(length);
    std::array<unsigned char, 64> pool{};
    while (out.size() < length) {
        if (!fill_random_bytes(pool.data(), pool.size())) return std::nullopt;
        for (unsigned char byte : pool) {
            // Byte 247 maps to index 61, '9'; 248 to 255 would wrap to 0 to 7 and favour A to H.
            if (byte >= limit) continue;
            out += random_name_alphabet[byte % random_name_alphabet.size()];
            // The pool usually holds more than is needed; without this stop the name would grow
            // past `length`.
            if (out.size() == length) break;
        }
    }
    return out;
}

std::optional<std::string> random_temp_name() {
    auto suffix = random_alphanumeric(6);
    if (!suffix) return std::nullopt;
    return ".tmp" + *suffix;
}

}  // namespace qel::support
