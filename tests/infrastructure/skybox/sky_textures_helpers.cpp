/*
 * Lays out under a temporary folder the files a sky change works on, and reads them back for
 * comparison. Own textures are short texts while prepared faces are real PNG files, so a texture's
 * content tells whether it is the player's or a converted face. Expected results are computed from
 * the faces on disk at that moment, so making new faces also changes what counts as converted. An
 * environment keeps the version folder that was current when it was made; after a switch a new one
 * has to be asked for.
 */
#include "sky_textures_helpers.hpp"

#include <stdexcept>

#include "infrastructure/performance/performance_snapshot.hpp"
#include "infrastructure/skybox/png_codec.hpp"
#include "infrastructure/skybox/sky_faces.hpp"
#include "infrastructure/skybox/sky_texture.hpp"
#include "sky_image_helpers.hpp"

namespace qel::test {

namespace fs = std::filesystem;

// `root_` is declared before `data_dir_`, so the temporary folder exists when this path is built
// from it.
SkyPlayerFiles::SkyPlayerFiles() : data_dir_(root_.path() / "xyz.tolvane.qel") {
    fs::create_directories(data_dir_ / "skybox");
    make_version(sky_version);
    make_faces();
}

fs::path SkyPlayerFiles::texture_folder(std::string_view version) const {
    return versions() / version / "content" / "sky";
}

fs::path SkyPlayerFiles::texture(std::string_view face, std::string_view version) const {
    return texture_folder(version) / ("sky512_" + std::string(face) + ".tex");
}

fs::path SkyPlayerFiles::backup(std::string_view face, std::string_view version) const {
    return sky() / "backups" / version / (std::string(face) + ".original");
}

std::string SkyPlayerFiles::own_texture(std::string_view face, std::string_view tag) const {
    return "DDS " + std::string(tag) + " texture of " + std::string(face);
}

void SkyPlayerFiles::make_version(std::string_view version, std::string_view tag) {
    fs::create_directories(texture_folder(version));
    // The text matters: the signature test in `environment` looks for "signed" in it.
    write_bytes(versions() / version / "RobloxPlayerBeta.exe", "signed player");
    for (const auto face : infra::sky_face_ids) write_bytes(texture(face, version), own_texture(face, tag));
}

void SkyPlayerFiles::switch_to(std::string_view version) {
    // An existing version is left as it is, so switching back does not reset its textures. A new
    // one takes its name as the tag, which keeps its textures different from those of the first
    // version.
    if (!fs::exists(versions() / version)) make_version(version, version);
    current_ = std::string(version);
}

void SkyPlayerFiles::make_faces(unsigned shade) {
    for (std::size_t i = 0; i < infra::sky_face_ids.size(); ++i) {
        auto png = infra::encode_png(picture_of(512, 512, 3, 8,
                                                [&](std::uint32_t x, std::uint32_t y, std::uint32_t c) {
                                                    // The step of 40 per face keeps the six apart. Face
                                                    // 1 at (2, 1), channel 2, shade 0 gives 2 + 3 + 40 +
                                                    // 14 = 59.
                                                    return (x + 3 * y + 40 * i + 7 * c + shade) & 0xFF;
                                                }),
                                     1);
        if (!png) throw std::runtime_error("face not encoded");
        write_bytes(infra::sky_face_image_path(data_dir_, infra::sky_face_ids[i]), *png);
    }
}

std::array<std::string, 6> SkyPlayerFiles::textures(std::string_view version) const {
    std::array<std::string, 6> out;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = read_bytes(texture(infra::sky_face_ids[i], version));
    return out;
}

std::array<std::string, 6> SkyPlayerFiles::converted_faces() const {
    std::array<std::string, 6> out;
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Uses the same encoder as the launcher, so comparisons with this show which bytes landed
        // where, not that the conversion itself is right.
        auto dds = infra::encode_sky_texture(read_bytes(infra::sky_face_image_path(data_dir_, infra::sky_face_ids[i])));
        if (!dds) throw std::runtime_error("face not converted");
        out[i] = std::move(*dds);
    }
    return out;
}

bool SkyPlayerFiles::has_manifest() const { return fs::exists(manifest_path()); }

infra::SkyManifest SkyPlayerFiles::manifest() const {
    auto manifest = infra::parse_sky_manifest(read_bytes(manifest_path()));
    if (!manifest) throw std::runtime_error("applied.json does not parse");
    return *manifest;
}

void SkyPlayerFiles::write_manifest(const infra::SkyManifest& manifest) const {
    write_bytes(manifest_path(), *infra::serialize_sky_manifest(manifest));
}

infra::SkyChangeEnvironment SkyPlayerFiles::environment(std::string state) const {
    infra::SkyChangeEnvironment environment;
    // `state` is captured by copy because the callback outlives this call.
    environment.sample = [state] {
        infra::PerformanceSnapshot snapshot;
        snapshot.robloxState = state;
        return snapshot;
    };
    environment.find_player_directory = [folder = version_folder()]() -> Result<std::optional<fs::path>> {
        return std::optional<fs::path>(folder);
    };
    environment.has_official_signature = [](const fs::path& path) {
        // With an error code a missing file answers false instead of throwing, and the file is
        // read only after that check.
        std::error_code error;
        return fs::is_regular_file(path, error) && read_bytes(path).find("signed") != std::string::npos;
    };
    return environment;
}

}  // namespace qel::test
