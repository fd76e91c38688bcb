#pragma once
// The installer mode ("--setup-roblox"): no window, no application state, no settings; only an exit code.

namespace qel::app {

// 0 or 2 as the setup mode ends; 1 for any failure, and also when the player's local application-data folder
// is unknown (neither LOCALAPPDATA nor a Wine prefix to derive it from). An empty or relative folder still ends
// with 0 for an installed player; only a download, which it has no place for, ends with 1. Prints nothing.
int run_installer_mode() noexcept;

}  // namespace qel::app
