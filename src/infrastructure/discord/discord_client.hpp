#pragma once
// The Rich Presence client: connects to the Discord desktop client under the configured application id, makes
// the handshake, sets or clears the activity, answers pings and matches each command with its reply. It has no
// thread or timer of its own: its owner calls `update_discord_presence` at least every 250 ms with the settings,
// the activity wanted (or none) and the current monotonic instant, and reads `status` afterwards. Every problem
// becomes a status, never an error, and after a failure the next connection attempt waits 5 s.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "domain/settings.hpp"
#include "infrastructure/discord/discord_status.hpp"
#include "infrastructure/discord/ipc_receive_buffer.hpp"
#include "platform/discord_ipc.hpp"

namespace qel::infra {

using MonotonicInstant = std::chrono::steady_clock::time_point;

// Wait before a new connection attempt after a failure, and the longest wait for READY and for a reply.
inline constexpr std::chrono::seconds discord_retry_delay{5};
inline constexpr std::chrono::seconds discord_reply_limit{5};

// Which activity a SET_ACTIVITY carried: none sent yet, a null activity, or an activity by its compact text.
struct ActivityMark {
    enum class Kind { nothing_yet, no_activity, activity };
    Kind kind = Kind::nothing_yet;
    std::string text;  // only for Kind::activity

    static ActivityMark of(const std::optional<std::string>& activity_text);
    bool operator==(const ActivityMark&) const = default;
};

// The SET_ACTIVITY whose reply is awaited.
struct PendingActivity {
    std::string request_nonce;
    std::optional<std::string> activity_text;  // absent for a null activity
    MonotonicInstant sent_at;
};

// One open connection; dropping it closes the socket.
struct DiscordConnection {
    std::unique_ptr<platform::IpcTransport> transport;
    IpcReceiveBuffer receive_buffer;
    bool ready = false;
    MonotonicInstant connected_at;  // when the handshake was written
    std::optional<PendingActivity> pending;
    ActivityMark last_sent;
    ActivityMark last_acknowledged;
};

struct DiscordClient {
    // No connection, an empty client id, status disabled, and a first attempt allowed from `created_at` on.
    DiscordClient(std::unique_ptr<platform::IpcConnector> connector, MonotonicInstant created_at);

    std::string current_client_id;
    std::optional<DiscordConnection> connection;
    MonotonicInstant next_attempt_at;
    DiscordStatus status;
    std::unique_ptr<platform::IpcConnector> connector;
};

// One step. Reads what has arrived, handles every complete frame, and writes at most one SET_ACTIVITY (after
// reading, so its reply is seen in a later step at the earliest).
void update_discord_presence(DiscordClient& client, const domain::DiscordSettings& settings,
                             std::optional<nlohmann::json> activity, MonotonicInstant now);

// Clears the activity on a ready connection (outcome ignored, no reply awaited), then closes it. The status,
// the client id and the next attempt stay as they were.
void disconnect_discord(DiscordClient& client);

// Closes the connection without clearing, delays the next attempt by 5 s and reports `disconnected`.
void record_discord_failure(DiscordClient& client, MonotonicInstant now, std::string_view reason);

void set_discord_status(DiscordClient& client, DiscordConnectionState state, std::optional<std::string> reason);

}  // namespace qel::infra
