#pragma once
// The Discord desktop client's local sockets on Linux: AF_UNIX stream sockets named discord-ipc-0 to
// discord-ipc-9. Discord puts them in the first of $XDG_RUNTIME_DIR, $TMPDIR, $TMP, $TEMP and /tmp that is set,
// as the environment Discord itself was started with decides; its Flatpak and Snap packages put them below
// $XDG_RUNTIME_DIR in a folder of their own. So every one of those folders is looked in. A socket whose
// listening end belongs to another user is treated as if it did not open: anybody may create a socket file in a
// shared temporary folder, and the presence must never be told to a stranger's program.

#include <filesystem>
#include <memory>
#include <vector>

#include "platform/discord_ipc.hpp"
#include "support/app_data.hpp"

namespace qel::platform::linux_ipc {

inline constexpr int discord_socket_count = 10;

// Below $XDG_RUNTIME_DIR: where Discord's Flatpak and Snap packages keep their sockets.
inline constexpr std::string_view discord_flatpak_folder = "app/com.discordapp.Discord";
inline constexpr std::string_view discord_snap_folder = "snap.discord";

// The folders of the sockets in the order they are tried: $XDG_RUNTIME_DIR, $TMPDIR, $TMP and $TEMP, each whose
// value is an absolute path (an empty or relative value is passed over, as the XDG rules ask), then /tmp, then
// the Flatpak and the Snap folder below $XDG_RUNTIME_DIR. A folder named twice is kept at its first place only.
std::vector<std::filesystem::path> discord_ipc_folders(const support::EnvironmentLookup& environment);

// A connector over the sockets in `folders`: discord-ipc-0 to -9 of the first folder, then of the next, and so on;
// the first socket that opens wins.
std::unique_ptr<IpcConnector> unix_socket_ipc_connector(std::vector<std::filesystem::path> folders,
                                                        IpcTimings timings = {});
// The same over one folder.
std::unique_ptr<IpcConnector> unix_socket_ipc_connector(std::filesystem::path folder, IpcTimings timings = {});

}  // namespace qel::platform::linux_ipc
