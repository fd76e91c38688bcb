#include "infrastructure/installer/setup_mode.hpp"

#include <system_error>

#include "platform/linux/linux_platform.hpp"

namespace qel::infra {

Result<std::int32_t> setup_install_if_missing(platform::PlatformService& platform,
                                              const std::optional<std::filesystem::path>& base_folder,
                                              const InstallerOptions& options) {
    switch (platform.detect_installation().kind) {
        case platform::InstallationKind::installed:
            return 0;
        case platform::InstallationKind::not_installed: {
            if (!base_folder) return fail("INSTALLER_STORAGE_UNAVAILABLE");
            auto outcome = install_official_player(platform, *base_folder, options);
            if (!outcome) return fail(outcome.error());
            return outcome->status == InstallStatus::installer_started ? 2 : 0;
        }
        case platform::InstallationKind::unknown:
            break;
    }
    return fail("OFFICIAL_SIGNATURE_UNAVAILABLE");
}

Result<std::int32_t> run_setup_mode(const std::filesystem::path& local_app_data) {
    // An empty or relative folder would put the cache below whatever folder the process was started in, and an
    // installer stored there could never be verified (only absolute paths are). Such a folder does not keep an
    // installed player from being found: only a download has nowhere to go.
    std::optional<std::filesystem::path> cache;
    if (local_app_data.is_absolute()) {
        cache = local_app_data / setup_cache_folder;
        std::error_code error;
        std::filesystem::create_directories(*cache, error);
        if (error) return fail(installer_storage_error(error));
    }
    // Headless: no browser, so nothing can be opened from here.
    auto platform = platform::linux_platform();
    return setup_install_if_missing(*platform, cache);
}

}  // namespace qel::infra
