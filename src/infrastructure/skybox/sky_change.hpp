#pragma once
// The sky change as the page asks for it: under the sky lock, only while the player is not running, in the
// folder of the verified official player (or, for a restore, in the older version folder the record names),
// apply or restore the sky textures and answer the fresh SkyState. Blocks on the sample, the signature checks
// and the file work; never runs on the main thread.

#include <filesystem>
#include <functional>
#include <optional>

#include "infrastructure/performance/one_shot_sample.hpp"
#include "infrastructure/skybox/sky_lock.hpp"
#include "infrastructure/skybox/sky_state.hpp"
#include "infrastructure/skybox/sky_textures.hpp"
#include "platform/installation_detection.hpp"
#include "support/app_error.hpp"

namespace qel::infra {

// What the change asks of its surroundings.
struct SkyChangeEnvironment {
    OneShotSampler sample;
    // The version folder of the verified player; nothing when none is installed.
    std::function<Result<std::optional<std::filesystem::path>>()> find_player_directory;
    // Whether the executable passes the official signature check.
    std::function<bool(const std::filesystem::path&)> has_official_signature;
    SkyWriteSeam seam;
};

// The real one-shot sample, and the player search over `probe`.
SkyChangeEnvironment sky_change_environment(platform::InstallationProbe probe);

// Errors: SKY_BUSY, CLOSE_ROBLOX_FIRST, ROBLOX_NOT_INSTALLED, OFFICIAL_SIGNATURE_UNAVAILABLE, SKY_PATH_UNSAFE, the
// search's own errors, and those of apply_or_restore_sky_textures and read_skybox_status.
Result<SkyState> change_skybox(const std::filesystem::path& data_dir, bool restore,
                               const SkyChangeEnvironment& environment, SkyLock& lock = skybox_lock());

// The command's work: change_skybox with the process-wide sky lock.
Result<SkyState> skybox_change_blocking(const std::filesystem::path& data_dir, bool restore,
                                        const SkyChangeEnvironment& environment);

}  // namespace qel::infra
