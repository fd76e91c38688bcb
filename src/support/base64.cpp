#include "support/base64.hpp"

#include <openssl/evp.h>

#include <algorithm>

namespace qel::support {

std::string base64_encode(std::string_view bytes) {
    // EVP_EncodeBlock takes an int length; pieces of whole three-byte groups encode to text that joins up.
    constexpr std::size_t piece = 3 * 1024 * 1024;
    std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');  // + 1: the encoder ends each piece with a NUL
    std::size_t written = 0;
    for (std::size_t done = 0; done < bytes.size();) {
        const std::size_t length = std::min(piece, bytes.size() - done);
        written += static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + written),
                                                            reinterpret_cast<const unsigned char*>(bytes.data() + done),
                                                            static_cast<int>(length)));
        done += length;
    }
    out.resize(written);
    return out;
}

}  // namespace qel::support
