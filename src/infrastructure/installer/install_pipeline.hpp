#pragma once
// From no player to a running player: start the verified installed player; failing that, download the official
// installer, verify and start it, wait for it to end and then try for a while to start the freshly installed
// player. An installer still running after the wait is kept in the pending slot for the next call.

#include <chrono>
#include <filesystem>

#include "infrastructure/installer/install_outcome.hpp"
#include "infrastructure/installer/installer_download.hpp"
#include "infrastructure/installer/pending_installer.hpp"
#include "platform/platform_service.hpp"
#include "support/app_error.hpp"

namespace qel::infra {

struct InstallerWaits {
    std::chrono::milliseconds installer_wait{180'000};
    std::chrono::milliseconds installer_poll{500};
    std::chrono::milliseconds player_wait{30'000};
    std::chrono::milliseconds player_retry{2'000};
};

// The program uses the defaults; tests shorten the waits, point the download at a local server and keep
// their own slot.
struct InstallerOptions {
    InstallerDownloadOptions download;
    InstallerWaits waits;
    PendingInstallerSlot* slot = nullptr;  // nothing: the process-wide slot
};

// Blocks for the download and the waits; never on the main thread of the desktop mode. Errors:
// APPLICATION_STATE_UNAVAILABLE (the slot lock is poisoned), the download's codes, the signature check's and
// the start's codes, INSTALLER_STATUS_UNAVAILABLE, INSTALLATION_FAILED, INSTALLATION_NOT_DETECTED.
Result<InstallOutcome> install_official_player(platform::PlatformService& platform,
                                               const std::filesystem::path& base_folder,
                                               const InstallerOptions& options = {});

}  // namespace qel::infra
