#pragma once
// The library commands, library_save_game and library_remove_game (the common course of synchronous commands:
// sync_command_helpers.hpp); and what they do once their arguments are read and the application state is locked,
// on the main thread under the caller's lock, leaving the state unchanged when they fail.

#include <string_view>

#include "app/state/app_state.hpp"
#include "domain/settings.hpp"
#include "shell/responder.hpp"
#include "shell/shell.hpp"
#include "support/app_error.hpp"

namespace qel::app {

void library_save_game(shell::Shell& shell, const shell::Invocation& invocation, shell::Responder& responder);
void library_remove_game(shell::Shell& shell, const shell::Invocation& invocation, shell::Responder& responder);

// Validates and stores the game (insert, or new name and favourite mark for a stored place id). Returns the game
// exactly as received: its texts are never trimmed.
Result<domain::Game> library_save_game_body(AppState& state, domain::Game game);

// Checks the place id text as sent (no trimming), then deletes its row; a place id that is not stored is success.
Status library_remove_game_body(AppState& state, std::string_view place_id);

}  // namespace qel::app
