#pragma once
// The settings commands: app_bootstrap, the page's first answer, and app_update_settings (the common course of
// synchronous commands: sync_command_helpers.hpp); and what the update does once its arguments are read and the
// application state is locked, on the main thread under the caller's lock, leaving the state unchanged when it
// fails.

#include "app/state/app_state.hpp"
#include "domain/settings.hpp"
#include "shell/responder.hpp"
#include "shell/shell.hpp"
#include "support/app_error.hpp"

namespace qel::app {

void app_bootstrap(shell::Shell& shell, const shell::Invocation& invocation, shell::Responder& responder);
void app_update_settings(shell::Shell& shell, const shell::Invocation& invocation, shell::Responder& responder);

// Validates, saves (the previous settings.json goes to the backup first), and only then takes the settings into
// the state and sets the recovery back to "none". Returns the settings it took.
Result<domain::Settings> app_update_settings_body(AppState& state, domain::Settings settings);

}  // namespace qel::app
