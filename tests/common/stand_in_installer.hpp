#pragma once
// A stand-in for the official installer: a tiny console Windows program, built at test time with the mingw-w64
// cross compiler and signed with the test PKI, that copies a player file into a version folder below a local
// application-data folder and exits 0 (3 when the copy fails). Both paths are Windows paths inside the prefix
// the program will run in; they are built into the program, since an installer is started without arguments.

#include <filesystem>
#include <string>

namespace qel::test {

struct StandInInstaller {
    std::filesystem::path file;  // the signed program, in a temporary folder of its own
    std::string error;           // empty when it was built and signed
};

// Copies `player_windows_path` to <local_windows_folder>\Roblox\Versions\<version>\RobloxPlayerBeta.exe,
// creating the three folders below `local_windows_folder` (which must exist).
StandInInstaller build_stand_in_installer(const std::filesystem::path& work_folder,
                                          const std::string& player_windows_path,
                                          const std::string& local_windows_folder, const std::string& version);

}  // namespace qel::test
