#include "infrastructure/installer/install_pipeline.hpp"

#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace qel::infra {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view state_unavailable = "APPLICATION_STATE_UNAVAILABLE";

// Takes the record out of the slot; the slot is empty afterwards and its lock is free again.
Result<std::optional<PendingInstaller>> take_pending(PendingInstallerSlot& slot) {
    auto guard = slot.lock_or_unavailable();
    if (!guard) return fail(guard.error());
    std::optional<PendingInstaller> taken = std::move(**guard);
    (*guard)->reset();
    return taken;
}

// The installer has ended with `exit_code`: the freshly installed player is tried at once and then every retry
// interval until the wait runs out.
Result<InstallOutcome> start_installed_player_after(platform::PlatformService& platform, int exit_code,
                                                    const InstallerWaits& waits) {
    const auto deadline = Clock::now() + waits.player_wait;
    while (true) {
        auto started = platform.start_installed_player();
        if (!started) return fail(started.error());
        if (*started) return InstallOutcome{InstallStatus::player_started, true};
        if (Clock::now() >= deadline) return fail(exit_code != 0 ? "INSTALLATION_FAILED" : "INSTALLATION_NOT_DETECTED");
        std::this_thread::sleep_for(waits.player_retry);
    }
}

// Waits for the record's installer; the record is released here unless it goes back into the slot.
Result<InstallOutcome> wait_for_installer(platform::PlatformService& platform, PendingInstaller record,
                                          const InstallerOptions& options, PendingInstallerSlot& slot) {
    const auto deadline = Clock::now() + options.waits.installer_wait;
    while (true) {
        const platform::ChildPoll poll = record.child().poll_exit();
        if (poll.state == platform::ChildState::unavailable) return fail("INSTALLER_STATUS_UNAVAILABLE");
        if (poll.state == platform::ChildState::exited)
            return start_installed_player_after(platform, poll.exit_code, options.waits);
        if (Clock::now() >= deadline) break;
        std::this_thread::sleep_for(options.waits.installer_poll);
    }

    // Still running: back into the slot for the next call. A record found there after all is let go, outside
    // the lock.
    std::optional<PendingInstaller> displaced;
    {
        auto guard = slot.lock_or_unavailable();
        if (!guard) return fail(state_unavailable);
        displaced = std::move(**guard);
        **guard = std::move(record);
    }
    return InstallOutcome{InstallStatus::installer_started, false};
}

}  // namespace

Result<InstallOutcome> install_official_player(platform::PlatformService& platform,
                                               const std::filesystem::path& base_folder,
                                               const InstallerOptions& options) {
    PendingInstallerSlot& slot = options.slot ? *options.slot : pending_installer_slot();

    auto pending = take_pending(slot);
    if (!pending) return fail(pending.error());
    if (*pending) return wait_for_installer(platform, std::move(**pending), options, slot);

    auto started = platform.start_installed_player();
    if (!started) return fail(started.error());
    if (*started) return InstallOutcome{InstallStatus::player_started, false};

    auto installer = download_official_installer(base_folder, options.download);
    if (!installer) return fail(installer.error());

    auto child = platform.start_verified_executable(*installer);
    if (!child) {
        std::error_code ignored;
        std::filesystem::remove(*installer, ignored);
        return fail(child.error());
    }
    return wait_for_installer(platform, PendingInstaller(std::move(*child), *installer), options, slot);
}

}  // namespace qel::infra
