#pragma once
// The Wine prefix the official player lives in, and how Windows names map into it: the folder variables the
// player search uses, and drive-letter paths found in registry values.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/installation_detection.hpp"

namespace qel::platform {

// Lookup in this process's environment.
EnvironmentLookup process_environment();

// $WINEPREFIX when set and not empty, else $HOME/.wine; nothing when neither can be formed or the folder does not
// exist. A prefix whose state cannot be read is still returned, so that the trouble shows where it is used.
std::optional<std::filesystem::path> wine_prefix(const EnvironmentLookup& environment);

// LOCALAPPDATA, ProgramFiles, ProgramFiles(x86) and ProgramW6432: the variable when set, else the folder inside
// the prefix (drive_c/users/$USER/AppData/Local, drive_c/Program Files, drive_c/Program Files (x86),
// drive_c/Program Files); nothing without a prefix (or, for LOCALAPPDATA, without $USER). Any other name is
// looked up unchanged.
std::optional<std::string> wine_folder_variable(std::string_view name, const EnvironmentLookup& environment);

// An environment in which the four folder variables fall back to the prefix as above.
EnvironmentLookup wine_folder_environment(EnvironmentLookup environment);

// "X:\a\b" to <prefix>/dosdevices/x:/a/b (drive letter in either case). Empty and "." components are dropped and
// ".." goes up but never above the drive. A component that does not exist with its exact name is matched to the
// one entry whose name differs only in ASCII case, as Wine itself resolves names; without a single such entry the
// exact name is kept. Nothing for a path that is not a drive-letter path or holds a forward slash or NUL.
std::optional<std::filesystem::path> map_windows_path(std::string_view windows_path,
                                                      const std::filesystem::path& prefix);

}  // namespace qel::platform
