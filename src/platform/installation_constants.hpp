#pragma once
// What the launcher relies on of the official player's footprint on the machine. Nothing else of the player's
// files, keys or logs is assumed; keep every such name here so the search, the protocol check, the installer and
// the log reader agree.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qel::platform {

// The installed executable lives in <root>\Roblox\Versions\version-<16 or 32 hex digits>\.
inline constexpr std::array<std::string_view, 4> player_search_root_variables = {
    "LOCALAPPDATA", "ProgramFiles", "ProgramFiles(x86)", "ProgramW6432"};
inline constexpr std::string_view player_vendor_folder = "Roblox";
inline constexpr std::string_view player_versions_folder = "Versions";
inline constexpr std::string_view player_version_folder_prefix = "version-";
inline constexpr std::size_t player_version_short_digits = 16;
inline constexpr std::size_t player_version_long_digits = 32;
inline constexpr std::string_view player_executable_name = "RobloxPlayerBeta.exe";
inline constexpr std::string_view player_launcher_executable_name = "RobloxPlayerLauncher.exe";

// Bounds of the search: entries looked at per Versions folder, candidates given to the signature check.
inline constexpr std::size_t max_entries_per_search_root = 256;
inline constexpr std::size_t max_player_candidates = 32;

// The launch protocols, in the order they are checked, and where their handlers are registered.
inline constexpr std::array<std::string_view, 2> player_launch_protocols = {"roblox", "roblox-player"};
inline constexpr std::string_view protocol_classes_key = "Software\\Classes\\";
inline constexpr std::string_view protocol_marker_value = "URL Protocol";
inline constexpr std::string_view protocol_command_subkey = "shell\\open\\command";
inline constexpr std::size_t max_protocol_command_bytes = 4096;

// The official installer: a Windows executable of bounded size.
inline constexpr std::string_view installer_magic = "MZ";
inline constexpr std::uint64_t max_installer_bytes = 64ull * 1024 * 1024;

// The player's logs: <LOCALAPPDATA>/Roblox/logs, one file per process, "..._Player_....log".
inline constexpr std::string_view player_logs_folder = "logs";
inline constexpr std::string_view player_log_name_marker = "_Player_";
inline constexpr std::string_view player_log_extension = ".log";

}  // namespace qel::platform
