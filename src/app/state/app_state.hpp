#pragma once
// The one record of shared application state: where the files live, the settings in force, the open launcher
// database and the platform object. The desktop mode keeps exactly one behind a poisonable lock; the smoke check
// owns its own.

#include <filesystem>
#include <memory>

#include "domain/settings.hpp"
#include "infrastructure/database/launcher_database.hpp"
#include "infrastructure/settings_store.hpp"
#include "platform/platform_service.hpp"
#include "support/app_error.hpp"
#include "support/poisonable.hpp"

namespace qel::app {

struct AppState {
    std::filesystem::path data_dir;
    std::filesystem::path settings_dir;  // the same folder; the settings store saves into it
    domain::Settings settings;
    infra::LauncherDatabase database;
    std::shared_ptr<platform::PlatformService> platform;
    infra::SettingsRecovery settings_recovery = infra::SettingsRecovery::none;
};

using SharedAppState = support::Poisonable<AppState>;

// Creates the folder, loads or recovers the settings, then opens the database: a settings failure leaves the
// database untouched.
Result<AppState> init_app_state(const std::filesystem::path& data_dir,
                                std::unique_ptr<platform::PlatformService> platform);

// The held state, or APPLICATION_STATE_UNAVAILABLE once a holder has failed while holding it.
Result<SharedAppState::Guard> lock_app_state(SharedAppState& state);

}  // namespace qel::app
