#pragma once
// Rules a Settings must meet before it is held, stored or accepted from the page, and a Game before it enters
// the library. Each check returns the error of the first rule that fails.

#include <cstdint>
#include <string_view>

#include "domain/settings.hpp"
#include "support/app_error.hpp"

namespace qel::domain {

Status validate_settings(const Settings& settings);
Status validate_discord_settings(const DiscordSettings& discord);
Status validate_tools_settings(const ToolsSettings& tools);
Status validate_key_viewer_settings(const KeyViewerSettings& keyviewer);
Status validate_game(const Game& game);

// 1 to 20 ASCII digits, first not 0, value at most 2^64-1 (user ids, the Discord client id).
bool is_decimal_id(std::string_view text);
// Whether a Windows virtual-key code may be shown by the key viewer.
bool is_allowed_key_code(std::uint16_t code);

}  // namespace qel::domain
