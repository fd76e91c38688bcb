#pragma once
// File and digest operations on the player's files and on the launcher's own files beside them (sky textures,
// face images, the player's graphics settings, the optimisation rollback). Each keeps no state and fails with a
// bare error code; the underlying system error is dropped.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/app_error.hpp"
#include "support/atomic_file.hpp"
#include "support/digest.hpp"

namespace qel::infra {

// The tools' atomic replacement (creates the target's folder, no read-back; SETTINGS_WRITE_FAILED by default).
using support::replace_file_atomically;
using support::sha256_hex;

// SKY_PATH_UNSAFE when the path, or any existing folder above it up to and including `top`, is a symbolic link
// (the Linux stand-in for a reparse point), whatever it points at. `top` is the folder the path belongs to: the
// launcher's data folder or the player's own folder. A link planted inside them could send a write elsewhere;
// the folders above them are the system's or the user's layout (a linked /home, a Wine prefix or a data folder on
// another disk) and are followed. A path that `top` does not lead to, element by element, is walked up to the
// root. Elements that do not exist, or whose metadata cannot be read, are passed over. A relative path is walked
// up to its first element only.
Status check_path_no_reparse(const std::filesystem::path& path, const std::filesystem::path& top);

// The whole content of a regular file of at most `cap` bytes. SKY_PATH_UNSAFE as above (before any size test);
// SKY_IMAGE_TOO_LARGE when the file is larger than the cap, also when it grew while read; SKY_FILE_UNAVAILABLE
// when it is missing, cannot be read, or is not a regular file (a folder, a FIFO, a device: never read, so
// nothing blocks or runs forever).
Result<std::string> read_file_capped(const std::filesystem::path& path, std::uint64_t cap,
                                     const std::filesystem::path& top);

// The player's own folder, the one holding "Versions", of a version folder "<own folder>/Versions/<version>";
// empty when the version folder has no such place (then the link check walks up to the root).
std::filesystem::path player_own_folder(const std::filesystem::path& version_folder);

// sha256_hex of each content, in the same order.
std::vector<std::string> hash_sky_contents(const std::vector<std::string>& contents);

}  // namespace qel::infra
