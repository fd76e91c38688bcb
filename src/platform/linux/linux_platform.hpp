#pragma once
// The platform object on Linux: the official player runs under Wine, so the installation is looked for in the
// Wine prefix (its folders, its registry hives and its drive links), and Windows executables are started
// through the Wine loader. Pages open through the browser port it was given; without one, opening fails.

#include <chrono>
#include <memory>

#include "platform/browser_port.hpp"
#include "platform/installation_detection.hpp"
#include "platform/linux/processes/process_start.hpp"
#include "platform/platform_service.hpp"

namespace qel::platform {

class LinuxPlatform final : public PlatformService {
public:
    // `environment` is where PATH is looked up for the Wine loader; the child itself gets the launcher's own
    // environment. `image_wait` bounds how long a start waits for Wine to map the program. No state besides
    // these: calls may run at once on any threads.
    LinuxPlatform(InstallationProbe probe, EnvironmentLookup environment, std::shared_ptr<BrowserPort> browser,
                  std::chrono::milliseconds image_wait = default_program_image_wait);
    explicit LinuxPlatform(InstallationProbe probe);

    InstallationStatus detect_installation() override;
    Status open_official_page(std::string_view address) override;
    Result<bool> start_installed_player() override;
    Result<ChildProcess> start_verified_executable(const std::filesystem::path& path) override;

    // For the other users of the search (the player's folder, the yes/no signature test).
    const InstallationProbe& installation_probe() const noexcept { return probe_; }

private:
    InstallationProbe probe_;
    EnvironmentLookup environment_;
    std::shared_ptr<BrowserPort> browser_;
    std::chrono::milliseconds image_wait_;
};

// The search over the Wine prefix that `environment` names: the folder variables with their prefix fall-backs,
// the registry from <prefix>/user.reg and <prefix>/system.reg, command paths through <prefix>/dosdevices. The
// prefix is looked up on every use, so nothing is cached between calls.
InstallationProbe wine_installation_probe(EnvironmentLookup environment, SignatureVerifier verify);

// Production wiring (linux_platform_system.cpp): the process environment and the real signature check. The
// desktop mode passes its browser; the headless modes pass none.
InstallationProbe system_installation_probe();
std::unique_ptr<PlatformService> linux_platform(std::shared_ptr<BrowserPort> browser = nullptr);

}  // namespace qel::platform
