#pragma once
// What the launcher relies on of the official player's footprint on the machine: where the installed executable
// lies, who signs it, the launch protocols it registers, where it writes its logs, and the shape of its installer.
// Nothing else about the player or its installer is assumed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qel::domain {

// The installed executable: <root>/Roblox/Versions/<version folder>/RobloxPlayerBeta.exe, the roots being the
// folders named by LOCALAPPDATA, ProgramFiles, ProgramFiles(x86) and ProgramW6432, in that order.
inline constexpr std::string_view player_executable_name = "RobloxPlayerBeta.exe";
inline constexpr std::string_view player_launcher_executable_name = "RobloxPlayerLauncher.exe";
inline constexpr std::array<std::string_view, 2> player_versions_components = {"Roblox", "Versions"};
inline constexpr std::array<std::string_view, 4> player_search_root_variables = {
    "LOCALAPPDATA", "ProgramFiles", "ProgramFiles(x86)", "ProgramW6432"};
inline constexpr std::string_view version_folder_prefix = "version-";
inline constexpr std::size_t version_folder_entries_per_root = 256;
inline constexpr std::size_t player_candidates_verified = 32;

// "version-" (exact bytes, lower case) followed by exactly 16 or exactly 32 hexadecimal digits of either case.
bool is_version_folder_name(std::string_view name);

// The common name and organisation of the certificate that signs the player and its installer.
inline constexpr std::string_view official_signer_name = "Roblox Corporation";

// The launch protocols, in the order they are checked, and where each is registered (under the current user,
// then the local machine).
inline constexpr std::array<std::string_view, 2> launch_protocols = {"roblox", "roblox-player"};
inline constexpr std::string_view protocol_key_prefix = "Software\\Classes\\";
inline constexpr std::string_view protocol_marker_value_name = "URL Protocol";
inline constexpr std::string_view protocol_command_subkey = "shell\\open\\command";
// File names a protocol command may start (compared ignoring ASCII case).
inline constexpr std::array<std::string_view, 2> protocol_command_targets = {player_executable_name,
                                                                             player_launcher_executable_name};
inline constexpr std::size_t protocol_command_max_bytes = 4096;

// The player's logs: one text file per process in LOCALAPPDATA/Roblox/logs.
inline constexpr std::string_view player_logs_relative_folder = "Roblox/logs";
inline constexpr std::string_view player_log_name_marker = "_Player_";
inline constexpr std::string_view player_log_name_suffix = ".log";
inline constexpr std::string_view player_log_name_excluded = "CrashHandler";
inline constexpr std::size_t player_log_entries_read = 512;
inline constexpr std::uint64_t player_log_max_start_distance_ms = 120'000;
inline constexpr std::size_t player_log_tail_bytes = 2 * 1024 * 1024;

// The official installer: a Windows executable of at most 64 MiB, kept in the folder "installers" below its base
// folder under the name "RobloxPlayerInstaller-" + 6 random letters or digits + ".exe".
inline constexpr std::uint64_t installer_max_bytes = 64ULL * 1024 * 1024;
inline constexpr std::string_view installer_leading_bytes = "MZ";
inline constexpr std::string_view installer_folder_name = "installers";
inline constexpr std::string_view installer_file_prefix = "RobloxPlayerInstaller-";
inline constexpr std::size_t installer_file_random_length = 6;
inline constexpr std::string_view installer_file_suffix = ".exe";

}  // namespace qel::domain
