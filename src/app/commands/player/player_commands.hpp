#pragma once
// The synchronous player commands: roblox_detect_installation, roblox_launch_experience and roblox_open_official
// (the common course of synchronous commands: sync_command_helpers.hpp). The launch and the official pages hold
// the state lock across the detection, the opening and the record; their bodies below are what they do once their
// arguments are read and the application state is locked, on the main thread under the caller's lock.

#include "app/state/app_state.hpp"
#include "domain/launch_input.hpp"
#include "platform/official_pages.hpp"
#include "shell/responder.hpp"
#include "shell/shell.hpp"
#include "support/app_error.hpp"

namespace qel::app {

void roblox_detect_installation(shell::Shell& shell, const shell::Invocation& invocation,
                                shell::Responder& responder);
void roblox_launch_experience(shell::Shell& shell, const shell::Invocation& invocation,
                              shell::Responder& responder);
void roblox_open_official(shell::Shell& shell, const shell::Invocation& invocation, shell::Responder& responder);

// The experience launch with the state's platform object and database.
Result<domain::LaunchResponse> roblox_launch_experience_body(AppState& state, const domain::LaunchInput& input);

// Opens the destination's fixed address through the state's platform object.
Status roblox_open_official_body(AppState& state, platform::OfficialDestination destination);

}  // namespace qel::app
