/*
 * Answers the page's first request and saves changed settings. An update passes through three
 * stages in order: validate and save under the state lock, hand the saved settings to the workers
 * and the shell, then answer with them. A failed save rejects before the later stages, so workers
 * and colour scheme keep following the settings in force.
 */
#include "app/commands/settings/settings_commands.hpp"

#include <utility>

#include "app/commands/command_args.hpp"
#include "app/commands/settings/bootstrap.hpp"
#include "app/commands/settings/color_scheme.hpp"
#include "app/commands/settings/settings_handover.hpp"
#include "app/commands/sync_command_helpers.hpp"
#include "app/state/registered_state.hpp"
#include "domain/settings_json.hpp"
#include "domain/settings_validation.hpp"
#include "infrastructure/settings_store.hpp"

namespace qel::app {

void app_bootstrap(shell::Shell& shell, const shell::Invocation& invocation, shell::Responder& responder) {
    auto state = state_arg(invocation.command, shell);
    if (!state) return responder.reject_text(state.error());

    auto bootstrap = with_locked_state(**state, [](AppState& locked) { return app_bootstrap_body(locked); });
    if (!bootstrap) return responder.reject(bootstrap.error());
    answer_with(responder, [&] { return app_bootstrap_to_json(*bootstrap); });
}

void app_update_settings(shell::Shell& shell, const shell::Invocation& invocation, shell::Responder& responder) {
    auto state = state_arg(invocation.command, shell);
    if (!state) return responder.reject_text(state.error());
    // The runtime is looked up before anything is saved, so a missing one rejects the call while
    // file and state are still unchanged.
    auto runtime = runtime_arg(invocation.command, shell);
    if (!runtime) return responder.reject_text(runtime.error());
    auto settings = parse_settings_arg(invocation.command, "settings", invocation);
    if (!settings) return responder.reject_text(settings.error());

    // The parsed settings are moved into the body, so everything after this uses the returned copy
    // in saved.
    auto saved = with_locked_state(
        **state, [&](AppState& locked) { return app_update_settings_body(locked, std::move(*settings)); });
    if (!saved) return responder.reject(saved.error());
    // The state lock is free again: the workers take the saved settings one lock at a time, then one Wake.
    apply_settings_to_workers(**runtime, *saved);
    shell.set_color_scheme(color_scheme_for(saved->theme));
    // Answers with the settings that were taken, which lets the page replace its own copy.
    answer_with(responder, [&] { return domain::serialize_settings(*saved); });
}

// Validation comes before the write, so invalid settings never reach the file. Either early return
// leaves both the settings and the recovery mark in the state as they were.
Result<domain::Settings> app_update_settings_body(AppState& state, domain::Settings settings) {
    if (auto valid = domain::validate_settings(settings); !valid) return fail(valid.error());
    if (auto saved = infra::save_settings(state.settings_dir, settings); !saved) return fail(saved.error());
    // The state follows the file only once the file holds the new settings.
    state.settings = settings;
    // The file now holds settings that passed validation, so an earlier recovery no longer
    // describes where the current ones came from.
    state.settings_recovery = infra::SettingsRecovery::none;
    return settings;
}

}  // namespace qel::app
