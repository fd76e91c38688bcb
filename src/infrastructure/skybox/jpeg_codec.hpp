#pragma once
// JPEG through libjpeg(-turbo). Grey stays grey; every other colour space comes out as 8-bit RGB, CMYK and YCCK
// included (converted here, since the library has no such conversion). The EXIF orientation is not applied: the
// picture is used as stored.

#include <optional>
#include <string_view>

#include "infrastructure/skybox/sky_image.hpp"

namespace qel::infra {

// Progressive encoders write about ten scans, the finest scripts in use a few dozen. Each scan is a pass over
// every block of the picture, so a file of thousands would take minutes; one of more than this is refused.
inline constexpr unsigned jpeg_max_scans = 500;

// Nothing when the bytes are no complete JPEG the library can read (a file that ends early included), when
// the picture is wider or taller than sky_image_max_side, has more than jpeg_max_scans scans, or needs more
// than sky_image_max_decoded_bytes for its pixels and the library's own working memory together (a progressive
// picture keeps all its coefficients until the end: a large one needs more than its pixels).
std::optional<SkyImage> decode_jpeg(std::string_view bytes);

}  // namespace qel::infra
