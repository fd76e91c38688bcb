#include "app/workers/discord_worker.hpp"

#include <optional>
#include <utility>

#include "infrastructure/discord/discord_client.hpp"

namespace qel::app {
namespace {

// The settings the pass acts on; nothing when the workers' copy is poisoned, which ends the worker.
std::optional<domain::DiscordSettings> copy_discord_settings(RuntimeShared& shared) {
    auto settings = shared.settings.lock();
    if (!settings) return std::nullopt;
    return (*settings)->discord;
}

std::optional<infra::PerformanceSnapshot> copy_snapshot(RuntimeShared& shared) {
    auto performance = shared.performance.lock();
    if (!performance) return std::nullopt;
    return **performance;
}

void publish_status(RuntimeShared& shared, const infra::DiscordStatus& status) {
    // A poisoned status is left frozen; the presence itself goes on.
    if (auto stored = shared.discord_status.lock()) **stored = status;
}

// One pass after the wait; whether the loop goes on.
bool run_pass(RuntimeShared& shared, infra::DiscordClient& client, infra::PresenceState& presence) {
    const auto first_look = copy_discord_settings(shared);
    if (!first_look) return false;
    const auto snapshot = copy_snapshot(shared);
    std::optional<nlohmann::json> activity;
    if (first_look->enabled && snapshot && snapshot->robloxState == infra::roblox_state::running) {
        activity = infra::build_game_presence(presence, *snapshot);
    }
    // Read again after the (possibly slow) presence: the client gets the settings in force now.
    const auto settings = copy_discord_settings(shared);
    if (!settings) return false;
    infra::update_discord_presence(client, *settings, std::move(activity), std::chrono::steady_clock::now());
    publish_status(shared, client.status);
    return true;
}

}  // namespace

void discord_presence_worker(support::Receiver<WorkerSignal> wake, std::shared_ptr<RuntimeShared> shared,
                             std::shared_ptr<StopFlag> stop_flag, support::Sender<WorkerDone> done,
                             DiscordWorkerOptions options) {
    // Kept until after the done signal: releasing the web client and the cache can wait for the stop to hear it.
    std::optional<infra::DiscordClient> client;
    std::optional<infra::PresenceState> presence;
    try {
        client.emplace(options.connector ? options.connector() : platform::system_ipc_connector(),
                       std::chrono::steady_clock::now());
        presence.emplace(infra::new_presence_state(
            options.presence_environment ? options.presence_environment() : infra::system_presence_environment()));
        try {
            while (wait_for_discord_pass(wake, *stop_flag, options.wait) == PassDecision::run) {
                if (!run_pass(*shared, *client, *presence)) break;
            }
        } catch (...) {
            // Ended abnormally: the presence is still cleared below before done is reported.
        }
        infra::disconnect_discord(*client);
    } catch (...) {
        // Nothing escapes the thread; the stop still hears that this worker is done.
    }
    // The stop waits for this message (or for the channel to close) before the process goes on ending.
    (void)done.send(WorkerDone{});
    done.reset();
    presence.reset();
    client.reset();
    { auto released = std::move(wake); }
    shared.reset();
}

}  // namespace qel::app
