#include "app/commands/player/player_commands.hpp"

#include "domain/place_id.hpp"
#include "infrastructure/experience_launch.hpp"

namespace qel::app {

Result<domain::LaunchResponse> roblox_launch_experience_body(AppState& state, const domain::LaunchInput& input) {
    // Every state the start-up makes has a platform object; without one nothing can be verified or opened.
    if (!state.platform) {
        if (auto place_id = domain::parse_place_id(input.placeId); !place_id) return fail(place_id.error());
        return fail(
            app_error_with_reason(new_app_error("INSTALLATION_UNVERIFIED"), infra::registration_required_reason));
    }
    return infra::launch_experience(*state.platform, state.database, input);
}

Status roblox_open_official_body(AppState& state, platform::OfficialDestination destination) {
    if (!state.platform) return fail(platform::platform_open_failed());
    return state.platform->open_official_page(platform::official_page_address(destination));
}

}  // namespace qel::app
