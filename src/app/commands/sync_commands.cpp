/*
 * Turns page calls into work on the application state, the workers' runtime or plain domain
 * functions, and the outcome into one answer. A handler first resolves the shared objects and
 * arguments it needs and returns at the first failure, so no work has begun when an input is
 * rejected. Handlers that need the state pass a lambda to with_locked_state, keep what it returns
 * and write the JSON once the lock is gone. Unreadable inputs go out through reject_text, failures
 * of the work through reject.
 */
#include "app/commands/sync_commands.hpp"

#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "app/commands/command_args.hpp"
#include "app/commands/player/player_commands.hpp"
#include "app/commands/settings/bootstrap.hpp"
#include "app/commands/settings/color_scheme.hpp"
#include "app/commands/settings/settings_commands.hpp"
#include "app/commands/settings/settings_handover.hpp"
#include "app/state/registered_state.hpp"
#include "app/workers/runtime_snapshot.hpp"
#include "domain/fastflags/fastflag_policy.hpp"
#include "domain/fastflags/fastflag_validation.hpp"
#include "domain/settings_json.hpp"
#include "infrastructure/skybox/sky_state.hpp"
#include "platform/installation_status.hpp"

namespace qel::app {

namespace {

// Runs `body` on the locked state and gives its result once the lock is released again, on every path. A
// poisoned lock gives APPLICATION_STATE_UNAVAILABLE and `body` does not run.
template <class Body>
auto with_locked_state(SharedAppState& state, Body&& body) -> decltype(body(std::declval<AppState&>())) {
    auto guard = lock_app_state(state);
    // The lambda's return type is also the type returned here, so it must be one that a fail(...)
    // converts to, even when the lambda itself cannot fail.
    if (!guard) return fail(guard.error());
    // The result is built before the guard is destroyed. It must own its data, since a pointer or
    // reference into the state would be used by the caller without the lock.
    return body(**guard);
}

// Resolves with the text `write` gives; a writer that cannot write the value rejects with its message instead.
template <class Write>
void answer_with(shell::Responder& responder, Write&& write) {
    std::string text;
    try {
        text = write();
    } catch (const std::exception& error) {
        responder.reject_text(error.what());
        return;
    } catch (...) {
        // Something other than a std::exception carries no message to pass on, so the command's
        // name has to identify the failure.
        responder.reject_text("Command " + responder.command() + " produced an invalid result");
        return;
    }
    // Stays outside the try: an exception from resolve itself would otherwise be caught above and
    // answered a second time with a reject.
    responder.resolve(text);
}

}  // namespace

void app_bootstrap(shell::Shell& shell, const shell::Invocation& invocation, shell::Responder& responder) {
    auto state = state_arg(invocation.command, shell);
    if (!state) return responder.reject_text(state.error());

    auto bootstrap = with_locked_state(**state, [](AppState& locked) { return app_bootstrap_body(locked); });
    if (!bootstrap) return responder.reject(bootstrap.error());
    answer_with(responder, [&] { return app_bootstrap_to_json(*bootstrap); });
}

// Saves first, then tells the workers and the window. The runtime is looked up before anything is
// saved, so a call without one leaves the settings as they were.
void app_update_settings(shell::Shell& shell, const shell::Invocation& invocation, shell::Responder& responder) {
    auto state = state_arg(invocation.command, shell);
    if (!state) return responder.reject_text(state.error());
    auto runtime = runtime_arg(invocation.command, shell);
    if (!runtime) return responder.reject_text(runtime.error());
    auto settings = parse_settings_arg(invocation.command, "settings", invocation);
    if (!settings) return responder.reject_text(settings.error());

    // The parsed settings are moved into the body, so from here on only the saved value may be
    // used.
    auto saved = with_locked_state(
        **state, [&](AppState& locked) { return app_update_settings_body(locked, std::move(*settings)); });
    // A failed save ends here, before the workers or the colour scheme have seen the new settings.
    if (!saved) return responder.reject(saved.error());
    // The state lock is free again: the workers take the saved settings one lock at a time, then one Wake.
    apply_settings_to_workers(**runtime, *saved);
    shell.set_color_scheme(color_scheme_for(saved->theme));
    // The page gets the settings as the save returned them, not an echo of what it sent. A failure
    // to write them rejects the call but does not undo the save.
    answer_with(responder, [&] { return domain::serialize_settings(*saved); });
}

void library_save_game(shell::Shell& shell, const shell::Invocation& invocation, shell::Responder& responder) {
    auto state = state_arg(invocation.command, shell);
    if (!state) return responder.reject_text(state.error());
    auto game = parse_game_arg(invocation.command, "game", invocation);
    if (!game) return responder.reject_text(game.error());

    // The game is moved into the body. The answer is written from the one the body returns, which
    // is the copy the page should go on with.
    auto saved = with_locked_state(
        **state, [&](AppState& locked) { return library_save_game_body(locked, std::move(*game)); });
    if (!saved) return responder.reject(saved.error());
    answer_with(responder, [&] { return domain::serialize_game(*saved); });
}

void library_remove_game(shell::Shell& shell, const shell::Invocation& invocation, shell::Responder& responder) {
    auto state = state_arg(invocation.command, shell);
    if (!state) return responder.reject_text(state.error());
    auto place_id = read_text_arg(invocation.command, "placeId", invocation);
    if (!place_id) return responder.reject_text(place_id.error());

    auto removed =
        with_locked_state(**state, [&](AppState& locked) { return library_remove_game_body(locked, *place_id); });
    if (!removed) return responder.reject(removed.error());
    // There is no value to give back, but the answer must still be JSON text: an empty string
    // would not parse, null does.
    responder.resolve("null");
}

void roblox_detect_installation(shell::Shell& shell, const shell::Invocation& invocation,
                                shell::Responder& responder) {
    auto state = state_arg(invocation.command, shell);
    if (!state) return responder.reject_text(state.error());

    // The return type is spelled out because the lambda returns a plain status in one branch and
    // the platform's result in the other, and with_locked_state needs a type that can hold an
    // error.
    auto status = with_locked_state(**state, [](AppState& locked) -> Result<platform::InstallationStatus> {
        // Every state the start-up makes has a platform object; without one nothing can be verified.
        if (!locked.platform) return platform::InstallationStatus::unknown();
        // The detection runs under the state lock, so other commands that need the state wait
        // until it ends.
        return locked.platform->detect_installation();
    });
    if (!status) return responder.reject(status.error());
    // This writer reports failure through its result, so the error is checked by hand instead of
    // through answer_with.
    auto text = platform::installation_status_to_json(*status);
    if (!text) return responder.reject_text(text.error());
    responder.resolve(*text);
}

void roblox_launch_experience(shell::Shell& shell, const shell::Invocation& invocation,
                              shell::Responder& responder) {
    auto state = state_arg(invocation.command, shell);
    if (!state) return responder.reject_text(state.error());
    auto input = launch_input_from_args(invocation.command, "input", invocation);
    if (!input) return responder.reject_text(input.error());

    // Capturing the input by reference is fine, as the lambda has finished before
    // with_locked_state returns.
    auto launched =
        with_locked_state(**state, [&](AppState& locked) { return roblox_launch_experience_body(locked, *input); });
    if (!launched) return responder.reject(launched.error());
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
    responder.resolve("null");
}

void skybox_read(shell::Shell& shell, const shell::Invocation& invocation, shell::Responder& responder) {
    auto state = state_arg(invocation.command, shell);
    if (!state) return responder.reject_text(state.error());

    // The folder path is read from the state, and the lock stays held while the sky status is read
    // from that folder.
    auto sky =
        with_locked_state(**state, [](AppState& locked) { return infra::read_skybox_status(locked.data_dir); });
    if (!sky) return responder.reject(sky.error());
    answer_with(responder, [&] { return infra::sky_state_to_json(*sky); });
}

// Needs nothing from the shell: the answer depends only on the text the page sends.
void fastflags_validate(shell::Shell&, const shell::Invocation& invocation, shell::Responder& responder) {
    auto json = read_text_arg(invocation.command, "json", invocation);
    if (!json) return responder.reject_text(json.error());

    auto validation = domain::validate_fastflags(*json);
    if (!validation) return responder.reject(validation.error());
    answer_with(responder, [&] { return domain::fastflag_validation_to_json(*validation); });
}

void fastflags_get_definitions(shell::Shell&, const shell::Invocation&, shell::Responder& responder) {
    // The policy is loaded inside the writer, so an exception while loading also becomes a reject
    // instead of leaving the handler.
    answer_with(responder, [] { return domain::fastflag_definitions_to_json(domain::load_fastflag_policy()); });
}

// Needs the runtime but not the application state, so a call is rejected only when the runtime is
// not there or its snapshot cannot be read.
void performance_get_snapshot(shell::Shell& shell, const shell::Invocation& invocation,
                              shell::Responder& responder) {
    auto runtime = runtime_arg(invocation.command, shell);
    if (!runtime) return responder.reject_text(runtime.error());

    auto snapshot = read_runtime_snapshot(**runtime);
    if (!snapshot) return responder.reject(snapshot.error());
    answer_with(responder, [&] { return serialize_runtime_snapshot(*snapshot); });
}

}  // namespace qel::app
