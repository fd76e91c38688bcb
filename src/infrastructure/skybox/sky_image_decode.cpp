/*
 * Picks a decoder by the leading bytes and hands it the whole input; an unknown signature and an
 * empty decoder result give the same error.
 */
#include "infrastructure/skybox/sky_image_decode.hpp"

#include "infrastructure/skybox/jpeg_codec.hpp"
#include "infrastructure/skybox/png_codec.hpp"

namespace qel::infra {

std::optional<SkyImageFormat> detect_sky_image_format(std::string_view bytes) {
    if (bytes.starts_with(std::string_view("\x89PNG\r\n\x1a\n", 8))) return SkyImageFormat::png;
    if (bytes.starts_with("\xff\xd8\xff")) return SkyImageFormat::jpeg;
    return std::nullopt;
}

Result<SkyImage> decode_sky_image(std::string_view bytes) {
    const auto format = detect_sky_image_format(bytes);
    if (!format) return fail("SKY_IMAGE_FORMAT");
    auto image = *format == SkyImageFormat::png ? decode_png(bytes) : decode_jpeg(bytes);
    if (!image) return fail("SKY_IMAGE_FORMAT");
    // Moved, since the pixels can take up to 128 MiB and a copy would double that.
    return std::move(*image);
}

}  // namespace qel::infra
