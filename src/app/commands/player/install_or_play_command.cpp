#include "app/commands/player/install_or_play_command.hpp"

#include <atomic>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "app/commands/command_args.hpp"
#include "app/state/registered_state.hpp"
#include "infrastructure/installer/install_or_play.hpp"

namespace qel::app {

std::atomic<bool>& player_operation_busy() {
    static std::atomic<bool> busy{false};
    return busy;
}

namespace {

// Holds the busy flag for the task until the work takes it over; released should the task end before that.
class BusyUntilHandedOver {
public:
    explicit BusyUntilHandedOver(std::atomic<bool>& busy) noexcept : busy_(&busy) {}
    BusyUntilHandedOver(const BusyUntilHandedOver&) = delete;
    BusyUntilHandedOver& operator=(const BusyUntilHandedOver&) = delete;
    ~BusyUntilHandedOver() {
        if (busy_) busy_->store(false);
    }
    void hand_over() noexcept { busy_ = nullptr; }

private:
    std::atomic<bool>* busy_;
};

struct InstallOrPlayCopies {
    std::shared_ptr<platform::PlatformService> platform;
    std::filesystem::path data_dir;
    bool optimize = false;
};

}  // namespace

std::expected<TaskWork, TaskRefusal> roblox_install_or_play_body(shell::Shell& shell,
                                                                 const shell::Invocation& invocation,
                                                                 const AsyncServices& services) {
    auto state = state_arg(invocation.command, shell);
    if (!state) return std::unexpected(TaskRefusal(state.error()));

    std::atomic<bool>& busy = player_operation_busy();
    bool idle = false;
    // A run in progress owns the flag; this call leaves it alone.
    if (!busy.compare_exchange_strong(idle, true))
        return std::unexpected(TaskRefusal(new_app_error("PLAYER_OPERATION_BUSY")));
    BusyUntilHandedOver held(busy);

    auto copies = copy_from_state(**state, [](const AppState& locked) {
        return InstallOrPlayCopies{locked.platform, locked.data_dir, locked.settings.tools.optimize};
    });
    if (!copies) return std::unexpected(std::move(copies.error()));

    infra::InstallOrPlayEnvironment environment{services.optimization, services.installer};
    TaskWork work(
        [copies = std::move(*copies), environment = std::move(environment), &busy]() -> Result<JsonAnswer> {
            auto outcome =
                infra::install_or_play_task(copies.platform, copies.data_dir, copies.optimize, busy, environment);
            if (!outcome) return fail(outcome.error());
            return JsonAnswer([outcome = *outcome] {
                auto text = infra::install_outcome_to_json(outcome);
                if (!text) throw std::runtime_error(text.error().code);
                return std::move(*text);
            });
        },
        // A pool that could start no thread for the work lets it go while the program goes on: nothing runs,
        // so the next Play must be admitted. Only a work let go by the shut-down leaves the flag set.
        [&busy] { busy.store(false); });
    // From here the work releases the flag when it ends, or its unrun hook when it never runs.
    held.hand_over();
    return work;
}

void roblox_install_or_play(shell::Shell& shell, shell::Invocation invocation, shell::Responder responder) {
    start_command_task(shell, std::move(invocation), std::move(responder), "PLAYER_OPERATION_FAILED",
                       &roblox_install_or_play_body);
}

}  // namespace qel::app
