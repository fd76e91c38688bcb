#pragma once
// The one door through which the rest of the launcher touches the official player and the desktop. Callers see
// only this port; the Linux implementation lives under platform/linux, and tests use fakes.

#include <filesystem>
#include <string_view>

#include "platform/child_process.hpp"
#include "platform/installation_status.hpp"
#include "support/app_error.hpp"

namespace qel::platform {

class PlatformService {
public:
    virtual ~PlatformService() = default;

    // The state of the official player installation, found and verified afresh; never fails.
    virtual InstallationStatus detect_installation() = 0;

    // Opens an allowed official address in the default browser, without waiting for it. INVALID_INPUT with the
    // field "url" for an address that is not allowed (nothing is opened), PLATFORM_OPEN_FAILED with its reason
    // when the browser cannot be asked.
    virtual Status open_official_page(std::string_view address) = 0;

    // Starts the verified installed player with no arguments in its version folder and forgets it. False when
    // there is no verified player; OFFICIAL_EXECUTABLE_UNAVAILABLE or OFFICIAL_PLAYER_START_FAILED when starting
    // it fails.
    virtual Result<bool> start_installed_player() = 0;

    // Verifies the file (the signature check's code on failure) and starts that very file, handing the process
    // to the caller.
    virtual Result<ChildProcess> start_verified_executable(const std::filesystem::path& path) = 0;

protected:
    PlatformService() = default;
    PlatformService(const PlatformService&) = default;
    PlatformService& operator=(const PlatformService&) = default;
};

}  // namespace qel::platform
