#pragma once
// Scaling a picture to cover the 512 × 512 face and cutting the centre out of it.
//
// The picture is scaled by s = max(512 / w, 512 / h) to W × H = round(w s) × round(h s) (halves away from zero),
// with a separable triangle filter: support 1 pixel, widened by the reduction when shrinking, sampled at pixel
// centres, weights normalised over the pixels inside the picture, sums in float, then rounded and clamped. Of the
// W × H picture only the kept 512 × 512 window is computed: a 1 × 4096 picture would otherwise scale to
// 512 × 2 097 152 pixels.

#include <cstdint>

#include "infrastructure/skybox/sky_image.hpp"

namespace qel::infra {

inline constexpr std::uint32_t sky_face_side = 512;

struct SkyFaceGeometry {
    std::uint64_t scaled_width;   // W
    std::uint64_t scaled_height;  // H
    std::uint64_t first_column;   // of the kept window, in the scaled picture
    std::uint64_t first_row;
};

// The scaled size and the window for a w × h picture (both at least 1).
SkyFaceGeometry sky_face_geometry(std::uint32_t width, std::uint32_t height);

// The 512 × 512 face, with the source's channels and bit depth. The source must have at least one pixel.
SkyImage resize_to_sky_face(const SkyImage& source);

}  // namespace qel::infra
