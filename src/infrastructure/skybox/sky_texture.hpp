#pragma once
// The player's sky texture format: an uncompressed 32-bit DDS file of one 512 × 512 surface, pixels as blue,
// green, red, alpha, top row first. Bytes in, bytes out: no files, no shared state.

#include <cstddef>
#include <string>
#include <string_view>

#include "support/app_error.hpp"

namespace qel::infra {

inline constexpr std::size_t sky_texture_header_size = 128;
inline constexpr std::size_t sky_texture_size = sky_texture_header_size + 512 * 512 * 4;  // 1 048 704

// The DDS file for one stored face (a 512 × 512 PNG). Anything whose PNG header does not announce 512 × 512 is
// refused before decoding; every failure is SKY_IMAGE_FORMAT.
Result<std::string> encode_sky_texture(std::string_view face_image);

}  // namespace qel::infra
