#pragma once
// Where the official player keeps its own per-user files, as the rest of the launcher asks for it.

#include <optional>
#include <string>

namespace qel::platform {

// The player's local application-data folder (LOCALAPPDATA) by the same rule as the installation search: the
// variable when set, as it stands; else the folder inside the player's Wine prefix; nothing when neither exists.
// The value may be relative or empty; callers that write decide what to do with such a value.
std::optional<std::string> player_local_app_data();

}  // namespace qel::platform
