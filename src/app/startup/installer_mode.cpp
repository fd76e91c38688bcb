#include "app/startup/installer_mode.hpp"

#include <filesystem>

#include "infrastructure/installer/setup_mode.hpp"
#include "platform/player_folders.hpp"

namespace qel::app {

int run_installer_mode() noexcept {
    try {
        const auto local_app_data = platform::player_local_app_data();
        if (!local_app_data) return 1;
        const auto code = infra::run_setup_mode(*local_app_data);
        return code ? *code : 1;
    } catch (...) {
        // Whatever went wrong, the mode ends as every other failure does: code 1, nothing printed.
        return 1;
    }
}

}  // namespace qel::app
