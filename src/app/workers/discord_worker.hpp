#pragma once
// The body of "qel-discord": in passes at most 250 ms apart, and at once when woken, it copies the Discord
// settings and the latest performance snapshot out of the shared block, describes the running player, drives
// the presence client one step and publishes the client's status. Told to stop, it clears the presence, closes
// the pipe and only then reports done.

#include <chrono>
#include <functional>
#include <memory>

#include "app/state/runtime_shared.hpp"
#include "infrastructure/game_presence/game_presence.hpp"
#include "platform/discord_ipc.hpp"

namespace qel::app {

// What the worker connects to and reads; the defaults are the real ones. Tests point them at fakes.
struct DiscordWorkerOptions {
    std::chrono::milliseconds wait{250};  // longest wait for a signal per pass
    std::function<std::unique_ptr<platform::IpcConnector>()> connector;           // empty: the system's sockets
    std::function<infra::PresenceEnvironment()> presence_environment;            // empty: the system's
};

// Runs the passes on the calling thread until Stop, a wake channel without senders, the stop flag or a poisoned
// settings copy; then clears the presence, closes the pipe and sends the done signal. Raises nothing.
void discord_presence_worker(support::Receiver<WorkerSignal> wake, std::shared_ptr<RuntimeShared> shared,
                             std::shared_ptr<StopFlag> stop_flag, support::Sender<WorkerDone> done,
                             DiscordWorkerOptions options = {});

}  // namespace qel::app
