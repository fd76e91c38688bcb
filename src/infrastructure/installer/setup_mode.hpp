#pragma once
// The window-less installer mode: install the official player when it is missing, ending with an exit code.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "infrastructure/installer/install_pipeline.hpp"
#include "platform/platform_service.hpp"
#include "support/app_error.hpp"

namespace qel::infra {

// Relative to the player's local application-data folder: where the installer mode keeps its downloads.
inline constexpr std::string_view setup_cache_folder = "xyz.tolvane.qel/setup-cache";

// 0 when a player is installed already (nothing is started) or has been installed and started; 2 when the
// installer still runs after the wait. OFFICIAL_SIGNATURE_UNAVAILABLE when the installation cannot be told;
// the pipeline's errors unchanged. Without a base folder there is nowhere to store a download: a missing player
// is then INSTALLER_STORAGE_UNAVAILABLE, while an installed one still ends with 0.
Result<std::int32_t> setup_install_if_missing(platform::PlatformService& platform,
                                              const std::optional<std::filesystem::path>& base_folder,
                                              const InstallerOptions& options = {});

// Creates the setup cache below `local_app_data` (INSTALLER_STORAGE_UNAVAILABLE when it cannot be made) and
// runs the above with the system's platform object. An empty or relative `local_app_data` gets no cache.
Result<std::int32_t> run_setup_mode(const std::filesystem::path& local_app_data);

}  // namespace qel::infra
