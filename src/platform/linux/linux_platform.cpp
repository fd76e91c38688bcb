/*
 * Detection and starting both go through one installation probe: it finds the player or verifies
 * an executable, and what passes is handed to spawn_official_executable with the stored
 * environment and wait. Failures come back as values for the caller to pass on.
 * wine_installation_probe builds such a probe from callbacks that work out the Wine prefix when
 * they are called, not when the probe is built.
 */
#include "platform/linux/linux_platform.hpp"

#include <utility>

#include "platform/linux/wine/wine_prefix.hpp"
#include "platform/linux/wine/wine_registry.hpp"
#include "platform/official_pages.hpp"

namespace qel::platform {

LinuxPlatform::LinuxPlatform(InstallationProbe probe, EnvironmentLookup environment,
                             std::shared_ptr<BrowserPort> browser, std::chrono::milliseconds image_wait)
    : probe_(std::move(probe)),
      environment_(std::move(environment)),
      browser_(std::move(browser)),
      image_wait_(image_wait) {}

// The null browser is passed on as it is to open_allowed_address; the image wait takes its
// default.
LinuxPlatform::LinuxPlatform(InstallationProbe probe)
    : LinuxPlatform(std::move(probe), process_environment(), nullptr) {}

InstallationStatus LinuxPlatform::detect_installation() { return platform::detect_installation(probe_); }

Status LinuxPlatform::open_official_page(std::string_view address) {
    return open_allowed_address(browser_.get(), address);
}

Result<bool> LinuxPlatform::start_installed_player() {
    // Nothing found, or nothing that passes the check, is no error here.
    auto found = find_official_player(probe_);
    // The first test covers a search that failed, the second a search that ended without a player.
    // The double dereference below relies on both.
    if (!found || !*found) return false;
    // The player stays verified and locked until the spawn attempt is over; the child is let go at once.
    auto child = spawn_official_executable(**found, environment_, image_wait_);
    if (!child) return fail(child.error());
    return true;
}

Result<ChildProcess> LinuxPlatform::start_verified_executable(const std::filesystem::path& path) {
    // A probe may carry no verifier. The start is then refused before the path is used, so nothing
    // is spawned unverified.
    if (!probe_.verify) return fail("OFFICIAL_SIGNATURE_UNAVAILABLE");
    auto verified = probe_.verify(path);
    if (!verified) return fail(verified.error());
    return spawn_official_executable(*verified, environment_, image_wait_);
}

InstallationProbe wine_installation_probe(EnvironmentLookup environment, SignatureVerifier verify) {
    InstallationProbe probe;
    probe.environment = wine_folder_environment(environment);
    probe.verify = std::move(verify);
    // The lookup is captured by value because the callback outlives this function's parameter.
    probe.read_registry = [environment](RegistryRoot root, std::span<const std::string> key_paths,
                                        std::span<const std::string> value_names) {
        const auto prefix = wine_prefix(environment);
        // Without a prefix the registry counts as missing and holds no values, so the search gets
        // an ordinary snapshot.
        if (!prefix) return RegistrySnapshot{RegistryStoreState::missing, {}};
        return read_wine_hive(wine_hive_file(*prefix, root), key_paths, value_names);
    };
    probe.map_windows_path = [environment](std::string_view windows_path) -> std::optional<std::filesystem::path> {
        const auto prefix = wine_prefix(environment);
        if (!prefix) return std::nullopt;
        return map_windows_path(windows_path, *prefix);
    };
    return probe;
}

}  // namespace qel::platform
