#pragma once
// JPEG through libjpeg(-turbo). Grey stays grey; every other colour space comes out as 8-bit RGB, CMYK and YCCK
// included (converted here, since the library has no such conversion). The EXIF orientation is not applied: the
// picture is used as stored.

#include <optional>
#include <string_view>

#include "infrastructure/skybox/sky_image.hpp"

namespace qel::infra {

// Nothing when the bytes are no complete JPEG the library can read (a file that ends early included), or when
// the picture is wider or taller than sky_image_max_side or needs more than sky_image_max_decoded_bytes. The
// library's own working memory is not capped by that limit: a progressive file needs more than its pixels.
std::optional<SkyImage> decode_jpeg(std::string_view bytes);

}  // namespace qel::infra
