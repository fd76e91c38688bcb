#pragma once
// Preparing a picked picture as one face of the sky: read it under its size cap, recognise and decode it under
// the limits, scale it to cover 512 × 512, cut out the centre, and store it as a PNG with the picture's own
// colour type and bit depth. The player's files are never touched here.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "infrastructure/skybox/sky_image.hpp"
#include "infrastructure/skybox/sky_lock.hpp"
#include "infrastructure/skybox/sky_state.hpp"
#include "support/app_error.hpp"

namespace qel::infra {

inline constexpr std::uint64_t picked_image_cap = 8ull * 1024 * 1024;

// The stored face's PNG bytes for a picture's bytes; SKY_IMAGE_FORMAT when it cannot be decoded or encoded.
Result<std::string> make_sky_face_png(std::string_view picture);

// Under the sky lock (SKY_BUSY when poisoned): the face id must be one of the six (INVALID_SKY_FACE); the picked
// file is read with an 8 MiB cap; the face is written atomically into the skybox folder of `data_dir` (created
// when missing) after a link check of its path. Answers the fresh SkyState. A failure leaves the face's previous
// picture as it was.
Result<SkyState> prepare_sky_face_image(const std::filesystem::path& data_dir, std::string_view face_id,
                                        const std::filesystem::path& picked_path, SkyLock& lock = skybox_lock());

}  // namespace qel::infra
