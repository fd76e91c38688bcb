#pragma once
// The six faces of the sky cube, always in this order, and where the launcher keeps their prepared pictures.

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

namespace qel::infra {

inline constexpr std::array<std::string_view, 6> sky_face_ids = {"up", "dn", "ft", "bk", "rt", "lf"};

// The index of a face id (exact, case-sensitive), or nothing.
std::optional<std::size_t> sky_face_index(std::string_view face_id);

// data folder / "skybox"
std::filesystem::path sky_folder(const std::filesystem::path& data_dir);
// data folder / "skybox" / "<id>.png"
std::filesystem::path sky_face_image_path(const std::filesystem::path& data_dir, std::string_view face_id);
// data folder / "skybox" / "applied.json"
std::filesystem::path sky_manifest_path(const std::filesystem::path& data_dir);

}  // namespace qel::infra
