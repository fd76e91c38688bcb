#pragma once
// PNG through libpng's classic interface. Decoding keeps the picture's own colour type and bit depth (palette
// and 1-, 2- or 4-bit grey are expanded to 8 bits, a tRNS chunk becomes an alpha channel, 16 bits stay 16) and
// applies no gamma: the samples are stored as the file holds them.

#include <optional>
#include <string>
#include <string_view>

#include "infrastructure/skybox/sky_image.hpp"

namespace qel::infra {

// Nothing when the bytes are no PNG libpng can read whole, or when the picture is wider or taller than
// sky_image_max_side or needs more than sky_image_max_decoded_bytes for its pixels and libpng's own memory
// together. Optional chunks (text, colour profiles and the like) are skipped unread, tRNS aside.
std::optional<SkyImage> decode_png(std::string_view bytes);

// The picture as a PNG with the same colour type and bit depth, header chunk first; nothing when libpng fails.
// `compression_level` is zlib's 0 to 9.
std::optional<std::string> encode_png(const SkyImage& image, int compression_level);

}  // namespace qel::infra
