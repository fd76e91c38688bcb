#pragma once
// What the launch and official-page commands do once their arguments are read and the application state is
// locked. Both run on the main thread under the caller's lock.

#include "app/state/app_state.hpp"
#include "domain/launch_input.hpp"
#include "platform/official_pages.hpp"
#include "support/app_error.hpp"

namespace qel::app {

// The experience launch with the state's platform object and database.
Result<domain::LaunchResponse> roblox_launch_experience_body(AppState& state, const domain::LaunchInput& input);

// Opens the destination's fixed address through the state's platform object.
Status roblox_open_official_body(AppState& state, platform::OfficialDestination destination);

}  // namespace qel::app
