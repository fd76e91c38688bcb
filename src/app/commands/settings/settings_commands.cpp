#include "app/commands/settings/settings_commands.hpp"

#include <utility>

#include "domain/place_id.hpp"
#include "domain/settings_validation.hpp"
#include "infrastructure/database/launcher_database.hpp"
#include "infrastructure/settings_store.hpp"

namespace qel::app {

Result<domain::Settings> app_update_settings_body(AppState& state, domain::Settings settings) {
    if (auto valid = domain::validate_settings(settings); !valid) return fail(valid.error());
    if (auto saved = infra::save_settings(state.settings_dir, settings); !saved) return fail(saved.error());
    // The state follows the file only once the file holds the new settings.
    state.settings = settings;
    state.settings_recovery = infra::SettingsRecovery::none;
    return settings;
}

Result<domain::Game> library_save_game_body(AppState& state, domain::Game game) {
    if (auto valid = domain::validate_game(game); !valid) return fail(valid.error());
    if (auto stored = infra::upsert_game(state.database, game); !stored) return fail(stored.error());
    return game;
}

Status library_remove_game_body(AppState& state, std::string_view place_id) {
    auto parsed = domain::parse_place_id(place_id);
    if (!parsed) return fail(parsed.error());
    return infra::delete_game(state.database, *parsed);
}

}  // namespace qel::app
