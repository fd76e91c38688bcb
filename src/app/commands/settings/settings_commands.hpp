#pragma once
// What the settings and library commands do once their arguments are read and the application state is locked.
// Each runs on the main thread under the caller's lock and leaves the state unchanged when it fails.

#include <string_view>

#include "app/state/app_state.hpp"
#include "domain/settings.hpp"
#include "support/app_error.hpp"

namespace qel::app {

// Validates, saves (the previous settings.json goes to the backup first), and only then takes the settings into
// the state and sets the recovery back to "none". Returns the settings it took.
Result<domain::Settings> app_update_settings_body(AppState& state, domain::Settings settings);

// Validates and stores the game (insert, or new name and favourite mark for a stored place id). Returns the game
// exactly as received: its texts are never trimmed.
Result<domain::Game> library_save_game_body(AppState& state, domain::Game game);

// Checks the place id text as sent (no trimming), then deletes its row; a place id that is not stored is success.
Status library_remove_game_body(AppState& state, std::string_view place_id);

}  // namespace qel::app
