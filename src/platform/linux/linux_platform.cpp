#include "platform/linux/linux_platform.hpp"

#include <utility>

#include "platform/linux/wine_prefix.hpp"
#include "platform/linux/wine_registry.hpp"

namespace qel::platform {

LinuxPlatform::LinuxPlatform(InstallationProbe probe) : probe_(std::move(probe)) {}

InstallationStatus LinuxPlatform::detect_installation() { return platform::detect_installation(probe_); }

InstallationProbe wine_installation_probe(EnvironmentLookup environment, SignatureVerifier verify) {
    InstallationProbe probe;
    probe.environment = wine_folder_environment(environment);
    probe.verify = std::move(verify);
    probe.read_registry = [environment](RegistryRoot root, std::span<const std::string> key_paths) {
        const auto prefix = wine_prefix(environment);
        if (!prefix) return RegistrySnapshot{RegistryStoreState::missing, {}};
        return read_wine_hive(wine_hive_file(*prefix, root), key_paths);
    };
    probe.map_windows_path = [environment](std::string_view windows_path) -> std::optional<std::filesystem::path> {
        const auto prefix = wine_prefix(environment);
        if (!prefix) return std::nullopt;
        return map_windows_path(windows_path, *prefix);
    };
    return probe;
}

}  // namespace qel::platform
