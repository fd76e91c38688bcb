#pragma once
// The work of the page's Play button: with `optimize`, the graphics preset is applied first while the player is
// closed; then the installer pipeline starts the player, installing it when needed.

#include <atomic>
#include <filesystem>
#include <memory>

#include "infrastructure/installer/install_pipeline.hpp"
#include "infrastructure/optimization/optimization_preset.hpp"
#include "platform/platform_service.hpp"

namespace qel::infra {

struct InstallOrPlayEnvironment {
    OptimizationEnvironment optimization;  // its sampler also gives the one sample taken before the preset
    InstallerOptions installer;
};

// Releases `busy` (the admission flag of the command) as its very last step on every path, also when it ends
// abnormally. A failing preset is the result, and nothing is installed or started then.
Result<InstallOutcome> install_or_play_task(std::shared_ptr<platform::PlatformService> platform,
                                            const std::filesystem::path& data_dir, bool optimize,
                                            std::atomic<bool>& busy, const InstallOrPlayEnvironment& environment);

}  // namespace qel::infra
