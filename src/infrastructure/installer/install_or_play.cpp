#include "infrastructure/installer/install_or_play.hpp"

namespace qel::infra {

namespace {

// Stores false into the flag when it goes out of scope, unwinding included.
class BusyRelease {
public:
    explicit BusyRelease(std::atomic<bool>& busy) noexcept : busy_(busy) {}
    BusyRelease(const BusyRelease&) = delete;
    BusyRelease& operator=(const BusyRelease&) = delete;
    ~BusyRelease() { busy_.store(false); }

private:
    std::atomic<bool>& busy_;
};

// The preset goes on only while the player is known to be closed; a running or unknown player keeps its settings.
Status apply_preset_if_closed(const std::filesystem::path& data_dir, const OptimizationEnvironment& environment) {
    if (!environment.sample) return {};
    if (environment.sample().robloxState != "not_running") return {};
    auto changed = change_optimization(data_dir, false, environment);
    if (!changed) return fail(changed.error());
    return {};
}

Result<InstallOutcome> install_or_play(platform::PlatformService& platform, const std::filesystem::path& data_dir,
                                       bool optimize, const InstallOrPlayEnvironment& environment) {
    if (optimize) {
        if (auto preset = apply_preset_if_closed(data_dir, environment.optimization); !preset)
            return fail(preset.error());
    }
    return install_official_player(platform, data_dir, environment.installer);
}

}  // namespace

Result<InstallOutcome> install_or_play_task(std::shared_ptr<platform::PlatformService> platform,
                                            const std::filesystem::path& data_dir, bool optimize,
                                            std::atomic<bool>& busy, const InstallOrPlayEnvironment& environment) {
    Result<InstallOutcome> result = fail("PLAYER_OPERATION_FAILED");
    {
        BusyRelease release(busy);
        if (platform) result = install_or_play(*platform, data_dir, optimize, environment);
    }
    return result;
}

}  // namespace qel::infra
