/*
 * Builds the state step by step, returning at the first failure, so an AppState exists only once
 * folder, settings and database are all usable.
 */
#include "app/state/app_state.hpp"

#include <system_error>
#include <utility>

namespace qel::app {

Result<AppState> init_app_state(const std::filesystem::path& data_dir,
                                std::unique_ptr<platform::PlatformService> platform) {
    std::error_code error;
    std::filesystem::create_directories(data_dir, error);
    // An existing folder is no error, so later starts pass; a path that is not a directory fails
    // here.
    if (error || !std::filesystem::is_directory(data_dir, error)) return fail("APP_DATA_UNAVAILABLE");

    auto loaded = infra::load_or_create_settings(data_dir);
    if (!loaded) return fail(loaded.error());

    auto database = infra::open_database(data_dir / "launcher.sqlite3");
    if (!database) return fail(database.error());

    // Only the `settings` member is moved from, so `loaded->recovery` is still valid below.
    return AppState{data_dir,
                    data_dir,
                    std::move(loaded->settings),
                    std::move(*database),
                    std::shared_ptr<platform::PlatformService>(std::move(platform)),
                    loaded->recovery};
}

Result<SharedAppState::Guard> lock_app_state(SharedAppState& state) { return state.lock_or_unavailable(); }

}  // namespace qel::app
