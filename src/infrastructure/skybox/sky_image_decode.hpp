#pragma once
// Recognising a picked picture by its first bytes, never by its name, and decoding it under the limits.

#include <optional>
#include <string_view>

#include "infrastructure/skybox/sky_image.hpp"
#include "support/app_error.hpp"

namespace qel::infra {

enum class SkyImageFormat { png, jpeg };

// PNG: at least 8 bytes, the PNG signature; else JPEG: at least 3 bytes starting FF D8 FF; else nothing.
std::optional<SkyImageFormat> detect_sky_image_format(std::string_view bytes);

// The decoded picture; SKY_IMAGE_FORMAT for an unknown format, a decoding error or an exceeded limit.
Result<SkyImage> decode_sky_image(std::string_view bytes);

}  // namespace qel::infra
