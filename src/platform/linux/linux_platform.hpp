#pragma once
// The platform object on Linux: the official player runs under Wine, so the installation is looked for in the
// Wine prefix (its folders, its registry hives and its drive links).

#include <memory>

#include "platform/installation_detection.hpp"
#include "platform/platform_service.hpp"

namespace qel::platform {

class LinuxPlatform final : public PlatformService {
public:
    explicit LinuxPlatform(InstallationProbe probe);

    InstallationStatus detect_installation() override;

    // For the other users of the search (the player's folder, the yes/no signature test).
    const InstallationProbe& installation_probe() const noexcept { return probe_; }

private:
    InstallationProbe probe_;
};

// The search over the Wine prefix that `environment` names: the folder variables with their prefix fall-backs,
// the registry from <prefix>/user.reg and <prefix>/system.reg, command paths through <prefix>/dosdevices. The
// prefix is looked up on every use, so nothing is cached between calls.
InstallationProbe wine_installation_probe(EnvironmentLookup environment, SignatureVerifier verify);

// Production wiring (linux_platform_system.cpp): the process environment and the real signature check.
InstallationProbe system_installation_probe();
std::unique_ptr<PlatformService> linux_platform();

}  // namespace qel::platform
