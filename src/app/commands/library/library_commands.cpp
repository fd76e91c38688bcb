/*
 * Saves and removes library games in the launcher database. Each command first finds the
 * registered state, then reads its argument, and only then takes the state lock to run its body
 * function, so malformed arguments are rejected without locking. Failures before the lock are
 * answered as plain text, later ones as application errors.
 */
#include "app/commands/library/library_commands.hpp"

#include <utility>

#include "app/commands/command_args.hpp"
#include "app/commands/sync_command_helpers.hpp"
#include "app/state/registered_state.hpp"
#include "domain/place_id.hpp"
#include "domain/settings_json.hpp"
#include "domain/settings_validation.hpp"
#include "infrastructure/database/launcher_database.hpp"

namespace qel::app {

void library_save_game(shell::Shell& shell, const shell::Invocation& invocation, shell::Responder& responder) {
    auto state = state_arg(invocation.command, shell);
    if (!state) return responder.reject_text(state.error());
    auto game = parse_game_arg(invocation.command, "game", invocation);
    if (!game) return responder.reject_text(game.error());

    // The game is moved into the body, so this lambda is good for one run only; afterwards the
    // stored game is in saved.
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
    // The responder takes JSON text, so a removal with nothing to report answers the literal null.
    responder.resolve("null");
}

Result<domain::Game> library_save_game_body(AppState& state, domain::Game game) {
    // Validation comes before the write, so a refused game never reaches the database.
    if (auto valid = domain::validate_game(game); !valid) return fail(valid.error());
    if (auto stored = infra::upsert_game(state.database, game); !stored) return fail(stored.error());
    return game;
}

Status library_remove_game_body(AppState& state, std::string_view place_id) {
    // The row is deleted by the parsed place id, not by the text, so text that does not parse ends
    // here without touching the database.
    auto parsed = domain::parse_place_id(place_id);
    if (!parsed) return fail(parsed.error());
    return infra::delete_game(state.database, *parsed);
}

}  // namespace qel::app
