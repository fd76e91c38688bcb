#pragma once
// The Discord desktop client's local sockets on Linux: AF_UNIX stream sockets named discord-ipc-0 to
// discord-ipc-9 in the user's runtime folder. A socket whose listening end belongs to another user is treated
// as if it did not open: anybody may create a socket file in a shared temporary folder, and the presence must
// never be told to a stranger's program.

#include <filesystem>
#include <memory>

#include "platform/discord_ipc.hpp"

namespace qel::platform::linux_ipc {

inline constexpr int discord_socket_count = 10;

// The folder of the sockets: the first of the two variables' values that is set and not empty, else "/tmp".
std::filesystem::path discord_ipc_folder(const char* xdg_runtime_dir, const char* tmpdir);
// The same from $XDG_RUNTIME_DIR and $TMPDIR.
std::filesystem::path discord_ipc_folder_from_environment();

// A connector over the sockets in `folder`.
std::unique_ptr<IpcConnector> unix_socket_ipc_connector(std::filesystem::path folder, IpcTimings timings = {});

}  // namespace qel::platform::linux_ipc
