#pragma once
// Writing the six prepared faces into the player's sky textures, and putting the player's own textures back.
// Every check of every face comes before the first texture is written; the player's textures are kept as
// byte-exact backups (one set per player version, never deleted), and the record "applied.json" is written
// ahead of every change, so that a change cut short anywhere leaves each texture either old or new, with a
// pending record from which a restore repairs all six.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "infrastructure/skybox/sky_manifest.hpp"
#include "support/app_error.hpp"
#include "support/atomic_file.hpp"

namespace qel::infra {

inline constexpr std::uint64_t sky_texture_read_cap = 16ull * 1024 * 1024;
inline constexpr std::uint64_t sky_face_image_read_cap = 4ull * 1024 * 1024;
inline constexpr std::size_t sky_version_name_max = 80;

// 1 to 80 characters, each "-", an ASCII letter or an ASCII digit. An empty name would make the backup folder
// the "backups" folder itself, so it is refused as well.
bool is_valid_sky_version_name(std::string_view name);

// The texture folder of a version folder: "PlatformContent/pc/textures/sky" when "sky512_up.tex" exists there
// (anything of that name), else "content/sky".
std::filesystem::path sky_texture_folder(const std::filesystem::path& version_folder);

// "sky512_<face>.tex" in the texture folder; "<face>.original" in skybox/backups/<version>.
std::filesystem::path sky_texture_path(const std::filesystem::path& texture_folder, std::string_view face_id);
std::filesystem::path sky_backup_folder(const std::filesystem::path& sky_folder, std::string_view version);

// How the writes are made. Tests give file operations that fail chosen steps, and a hook that runs before each
// write or delete of a backup, the record or a texture (numbered from 0 in the order they happen), where a child
// process can be stopped dead.
struct SkyWriteSeam {
    support::FileOps* file_ops = nullptr;  // nullptr: the real system calls
    std::function<void(std::size_t write_index)> before_write;
};

// Applies (restore false) or restores (restore true) the textures in `texture_folder`, inside the player's own
// folder `player_folder`, for the version `version`; the backups and the record live in the sky folder of
// `data_dir`. Links are refused from each of the two folders downwards. Nothing on success; the AppError (code
// alone) otherwise.
Status apply_or_restore_sky_textures(const std::filesystem::path& texture_folder,
                                     const std::filesystem::path& player_folder, const std::filesystem::path& data_dir,
                                     std::string_view version, bool restore, const SkyWriteSeam& seam = {});

}  // namespace qel::infra
