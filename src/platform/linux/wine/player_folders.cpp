/*
 * Answers from the launcher's LOCALAPPDATA if set, else from the Wine prefix.
 */
#include "platform/player_folders.hpp"

#include "platform/linux/wine/wine_prefix.hpp"

namespace qel::platform {

std::optional<std::string> player_local_app_data() {
    return wine_folder_variable("LOCALAPPDATA", process_environment());
}

}  // namespace qel::platform
