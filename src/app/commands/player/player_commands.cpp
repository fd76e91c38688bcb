/*
 * Each command runs the same course: find the registered state, read the command's own arguments,
 * do the work under the state lock, then answer through the responder once the lock is released.
 * The launch and the official page keep their work in separate body functions that take the locked
 * state, so they need no shell or responder. A failure before the lock is answered as plain text,
 * and a failure from the locked work as an application error.
 */
#include "app/commands/player/player_commands.hpp"

#include "app/commands/command_args.hpp"
#include "app/commands/settings/bootstrap.hpp"
#include "app/commands/sync_command_helpers.hpp"
#include "app/state/registered_state.hpp"
#include "domain/place_id.hpp"
#include "infrastructure/experience_launch.hpp"
#include "platform/installation_status.hpp"

namespace qel::app {

void roblox_detect_installation(shell::Shell& shell, const shell::Invocation& invocation,
                                shell::Responder& responder) {
    auto state = state_arg(invocation.command, shell);
    if (!state) return responder.reject_text(state.error());

    // A missing platform object counts as a successful result here, so the page receives an
    // unknown status to show and not a rejection. The result type is spelled out because the two
    // returns must agree on one type.
    auto status = with_locked_state(**state, [](AppState& locked) -> Result<platform::InstallationStatus> {
        // Every state the start-up makes has a platform object; without one nothing can be verified.
        if (!locked.platform) return platform::InstallationStatus::unknown();
        return locked.platform->detect_installation();
    });
    if (!status) return responder.reject(status.error());
    auto text = platform::installation_status_to_json(*status);
    if (!text) return responder.reject_text(text.error());
    responder.resolve(*text);
}

void roblox_launch_experience(shell::Shell& shell, const shell::Invocation& invocation,
                              shell::Responder& responder) {
    auto state = state_arg(invocation.command, shell);
    if (!state) return responder.reject_text(state.error());
    // The input is parsed before the lock is taken, so a malformed call never waits for the state
    // or touches it.
    auto input = launch_input_from_args(invocation.command, "input", invocation);
    if (!input) return responder.reject_text(input.error());

    auto launched =
        with_locked_state(**state, [&](AppState& locked) { return roblox_launch_experience_body(locked, *input); });
    if (!launched) return responder.reject(launched.error());
    // The JSON text is built from the returned response alone, which is why it can be made after
    // the lock is gone.
    answer_with(responder, [&] { return serialize_launch_response(*launched); });
}

void roblox_open_official(shell::Shell& shell, const shell::Invocation& invocation, shell::Responder& responder) {
    auto state = state_arg(invocation.command, shell);
    if (!state) return responder.reject_text(state.error());
    auto destination = parse_official_destination_arg(invocation.command, "destination", invocation);
    if (!destination) return responder.reject_text(destination.error());

    auto opened = with_locked_state(
        **state, [&](AppState& locked) { return roblox_open_official_body(locked, *destination); });
    if (!opened) return responder.reject(opened.error());
    // Success carries no data, so the answer is the JSON literal null, passed as its
    // four-character text.
    responder.resolve("null");
}

Result<domain::LaunchResponse> roblox_launch_experience_body(AppState& state, const domain::LaunchInput& input) {
    // Every state the start-up makes has a platform object; without one nothing can be verified or opened.
    if (!state.platform) {
        // The place id is checked first even though nothing can be launched, so a malformed id
        // reports its own error. Only a well-formed id goes on to INSTALLATION_UNVERIFIED.
        if (auto place_id = domain::parse_place_id(input.placeId); !place_id) return fail(place_id.error());
        return fail(
            app_error_with_reason(new_app_error("INSTALLATION_UNVERIFIED"), infra::registration_required_reason));
    }
    return infra::launch_experience(*state.platform, state.database, input);
}

Status roblox_open_official_body(AppState& state, platform::OfficialDestination destination) {
    // Without a platform object the caller gets the same kind of answer as for a failed opening,
    // an application error, and no address is looked up.
    if (!state.platform) return fail(platform::platform_open_failed());
    return state.platform->open_official_page(platform::official_page_address(destination));
}

}  // namespace qel::app
