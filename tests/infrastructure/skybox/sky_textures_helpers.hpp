#pragma once
// A player's version folder with six sky textures of its own, the launcher's data folder with six prepared
// faces, and a made-up environment around the sky change: the sample, the player search and the signature test.

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/temp_dir.hpp"
#include "infrastructure/skybox/sky_change.hpp"
#include "infrastructure/skybox/sky_manifest.hpp"

namespace qel::test {

inline constexpr std::string_view sky_version = "version-0123abcd";

class SkyPlayerFiles {
public:
    SkyPlayerFiles();

    const std::filesystem::path& data_dir() const { return data_dir_; }
    std::filesystem::path sky() const { return data_dir_ / "skybox"; }
    std::filesystem::path manifest_path() const { return sky() / "applied.json"; }
    std::filesystem::path versions() const { return root_.path() / "Versions"; }
    // The current version folder (the one the player search finds).
    std::filesystem::path version_folder() const { return versions() / current_; }
    std::filesystem::path texture_folder(std::string_view version) const;
    std::filesystem::path texture(std::string_view face, std::string_view version = sky_version) const;
    std::filesystem::path backup(std::string_view face, std::string_view version = sky_version) const;

    // A version folder with a player executable and six textures ("DDS " and a text naming the face and `tag`).
    void make_version(std::string_view version, std::string_view tag = "own");
    // The player moved on: the search now finds `version` (made when missing).
    void switch_to(std::string_view version);
    // Six prepared faces; `shade` varies their pixels.
    void make_faces(unsigned shade = 0);

    // The six textures of a version, in face order.
    std::array<std::string, 6> textures(std::string_view version = sky_version) const;
    // What the apply writes for the prepared faces.
    std::array<std::string, 6> converted_faces() const;
    std::string own_texture(std::string_view face, std::string_view tag = "own") const;

    bool has_manifest() const;
    infra::SkyManifest manifest() const;
    void write_manifest(const infra::SkyManifest& manifest) const;

    // A sample answering `state`, the search finding the current version folder, and a signature test that
    // passes every existing "RobloxPlayerBeta.exe" that holds "signed".
    infra::SkyChangeEnvironment environment(std::string state = "not_running") const;

private:
    TempDir root_;
    std::filesystem::path data_dir_;
    std::string current_{sky_version};
};

}  // namespace qel::test
