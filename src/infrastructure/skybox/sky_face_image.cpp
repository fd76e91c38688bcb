#include "infrastructure/skybox/sky_face_image.hpp"

#include <exception>

#include "infrastructure/player_files.hpp"
#include "infrastructure/skybox/png_codec.hpp"
#include "infrastructure/skybox/sky_face_resize.hpp"
#include "infrastructure/skybox/sky_faces.hpp"
#include "infrastructure/skybox/sky_image_decode.hpp"

namespace qel::infra {

namespace {

// The stored faces are small and written often: speed over size.
constexpr int stored_face_compression = 1;

Result<SkyState> prepare_locked(const std::filesystem::path& data_dir, std::string_view face_id,
                                const std::filesystem::path& picked_path) {
    if (!sky_face_index(face_id)) return fail("INVALID_SKY_FACE");
    // The picture is only read, wherever the user keeps it: the folders on its way are the user's layout, and only
    // a link as the picked file itself is refused.
    auto picture = read_file_capped(picked_path, picked_image_cap, picked_path);
    if (!picture) return fail(picture.error());
    auto face = make_sky_face_png(*picture);
    if (!face) return fail(face.error());
    // The picture is no longer needed; its memory goes back before the write.
    picture->clear();
    picture->shrink_to_fit();

    const auto target = sky_face_image_path(data_dir, face_id);
    if (auto safe = check_path_no_reparse(target, data_dir); !safe) return fail(safe.error());
    if (auto written = replace_file_atomically(target, *face); !written) return fail(written.error());
    return read_skybox_status(data_dir);
}

}  // namespace

Result<std::string> make_sky_face_png(std::string_view picture) {
    SkyImage face;
    {
        auto decoded = decode_sky_image(picture);
        if (!decoded) return fail(decoded.error());
        face = resize_to_sky_face(*decoded);
    }  // the decoded picture (up to 128 MiB) is released before encoding
    auto png = encode_png(face, stored_face_compression);
    if (!png) return fail("SKY_IMAGE_FORMAT");
    return std::move(*png);
}

Result<SkyState> prepare_sky_face_image(const std::filesystem::path& data_dir, std::string_view face_id,
                                        const std::filesystem::path& picked_path, SkyLock& lock) {
    try {
        auto guard = lock_sky_files(lock);
        if (!guard) return fail(guard.error());
        return prepare_locked(data_dir, face_id, picked_path);
    } catch (const std::exception&) {
        // Only memory can run out here. The guard was released while unwinding, which poisoned the lock: the
        // face files are left as the atomic replacement left them, but later sky work answers SKY_BUSY.
        return fail("SKY_IMAGE_FORMAT");
    }
}

}  // namespace qel::infra
