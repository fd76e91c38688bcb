#pragma once
// The three ways the executable starts, chosen once from the command line.

#include <span>
#include <string_view>

namespace qel::app {

enum class StartMode { installer, smoke_check, desktop };

// "--setup-roblox" as the one argument after the program name is the installer; otherwise "--smoke-check"
// anywhere on the line (the program name included) is the smoke check; anything else starts the desktop app.
StartMode select_start_mode(std::span<const std::string_view> command_line);

}  // namespace qel::app
