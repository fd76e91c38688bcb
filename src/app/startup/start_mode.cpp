/*
 * Matches whole arguments exactly, testing the stricter installer form first.
 */
#include "app/startup/start_mode.hpp"

#include <algorithm>

namespace qel::app {

StartMode select_start_mode(std::span<const std::string_view> command_line) {
    // With `--smoke-check` added the size is 3, so the smoke check wins.
    if (command_line.size() == 2 && command_line[1] == "--setup-roblox") return StartMode::installer;
    if (std::ranges::find(command_line, std::string_view("--smoke-check")) != command_line.end()) {
        return StartMode::smoke_check;
    }
    return StartMode::desktop;
}

}  // namespace qel::app
