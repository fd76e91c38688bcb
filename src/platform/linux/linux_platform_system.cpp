// The production wiring, kept apart so that code built against fakes never links the real signature check.

#include "platform/linux/linux_platform.hpp"
#include "platform/linux/wine/wine_prefix.hpp"
#include "platform/official_signature.hpp"

namespace qel::platform {

InstallationProbe system_installation_probe() {
    return wine_installation_probe(process_environment(),
                                   [](const std::filesystem::path& path) { return verify_official_signature(path); });
}

std::unique_ptr<PlatformService> linux_platform(std::shared_ptr<BrowserPort> browser) {
    return std::make_unique<LinuxPlatform>(system_installation_probe(), process_environment(), std::move(browser));
}

}  // namespace qel::platform
