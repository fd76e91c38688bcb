/*
 * Looks up face ids in sky_face_ids and composes paths below the data folder, without touching the
 * disk.
 */
#include "infrastructure/skybox/sky_faces.hpp"

#include <string>

namespace qel::infra {

std::optional<std::size_t> sky_face_index(std::string_view face_id) {
    for (std::size_t i = 0; i < sky_face_ids.size(); ++i) {
        if (sky_face_ids[i] == face_id) return i;
    }
    return std::nullopt;
}

std::filesystem::path sky_folder(const std::filesystem::path& data_dir) { return data_dir / "skybox"; }

std::filesystem::path sky_face_image_path(const std::filesystem::path& data_dir, std::string_view face_id) {
    // The id is not checked here; prepare_locked tests it with sky_face_index before building this
    // path.
    return sky_folder(data_dir) / (std::string(face_id) + ".png");
}

std::filesystem::path sky_manifest_path(const std::filesystem::path& data_dir) {
    return sky_folder(data_dir) / "applied.json";
}

}  // namespace qel::infra
