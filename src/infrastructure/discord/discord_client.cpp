/*
 * Keeps a Discord client in step with the wanted activity over a local IPC connection, one call of
 * update_discord_presence at a time. Each call checks the settings, connects and sends the
 * handshake when no connection is open and the retry time has come, then handles the frames
 * received and sends the activity if it differs from the one last sent. Nothing but the handshake
 * and pongs goes out before READY. A failure drops the connection, sets the next attempt time and
 * leaves its reason in the client's status. Time comes in as an argument, so every limit is
 * checked only when a call is made.
 */
#include "infrastructure/discord/discord_client.hpp"

#include <utility>

#include "domain/settings_validation.hpp"
#include "infrastructure/discord/discord_messages.hpp"

namespace qel::infra {

namespace {

// A failure of an open connection: the reason it is reported with.
using Failure = std::optional<std::string_view>;

// An instant earlier than `since` counts as zero elapsed time, so it can never trip a timeout.
std::chrono::steady_clock::duration elapsed_since(MonotonicInstant since, MonotonicInstant now) {
    return now > since ? now - since : std::chrono::steady_clock::duration::zero();
}

std::optional<std::string> wanted_activity_text(const std::optional<nlohmann::json>& activity) {
    if (!activity) return std::nullopt;
    return activity_text(*activity);
}

// Returning no value keeps the connection; a reason ends it. An ERROR event ends it whatever its
// nonce, while messages that match none of the cases are ignored.
Failure handle_message(DiscordConnection& connection, std::string_view payload) {
    const auto message = read_received_message(payload);
    if (!message) return "DISCORD_INVALID_FRAME";
    if (message->evt == "READY") {
        // Checked on every READY, so a later malformed one ends a ready connection too.
        if (message->cmd == "DISPATCH" && message->data_v == 1U) {
            connection.ready = true;
            return std::nullopt;
        }
        return "DISCORD_INVALID_HANDSHAKE";
    }
    if (message->evt == "ERROR") return "DISCORD_RPC_REJECTED";
    if (message->cmd == "SET_ACTIVITY" && message->nonce && connection.pending &&
        *message->nonce == connection.pending->request_nonce) {
        // The mark comes from the text stored when the command was sent, not from the reply, so it
        // compares equal to a wanted mark built from the same text.
        connection.last_acknowledged = ActivityMark::of(connection.pending->activity_text);
        connection.pending.reset();
    }
    return std::nullopt;
}

Failure handle_frame(DiscordConnection& connection, const IpcFrame& frame) {
    switch (frame.opcode) {
        case platform::ipc_opcode_frame: return handle_message(connection, frame.payload);
        case platform::ipc_opcode_close: return "DISCORD_CONNECTION_CLOSED";
        case platform::ipc_opcode_ping: {
            // The pong carries the ping's payload back unchanged.
            const auto written =
                connection.transport->write(platform::encode_ipc_frame(platform::ipc_opcode_pong, frame.payload));
            if (!written) return platform::ipc_failure_text(written.error());
            return std::nullopt;
        }
        case platform::ipc_opcode_pong: return std::nullopt;
        default: return "DISCORD_INVALID_OPCODE";
    }
}

// Reading and everything after it on an open connection.
Failure drive_connection(DiscordClient& client, const std::optional<nlohmann::json>& activity, MonotonicInstant now) {
    DiscordConnection& connection = *client.connection;
    const std::optional<std::string> wanted_text = wanted_activity_text(activity);
    const ActivityMark wanted = ActivityMark::of(wanted_text);

    auto received = connection.transport->read();
    if (!received) return platform::ipc_failure_text(received.error());
    if (!connection.receive_buffer.append(*received)) return "DISCORD_FRAME_TOO_LARGE";

    // Every complete frame is handled before the time limits are looked at, so a READY or an
    // acknowledgement that has already arrived counts even when the limit is reached in this call.
    // An incomplete frame waits in the buffer for the next call.
    for (;;) {
        auto taken = connection.receive_buffer.take_frame();
        if (taken.outcome == IpcReceiveBuffer::Outcome::too_large) return "DISCORD_FRAME_TOO_LARGE";
        if (taken.outcome == IpcReceiveBuffer::Outcome::incomplete) break;
        if (const Failure failure = handle_frame(connection, taken.frame)) return failure;
    }

    if (!connection.ready) {
        if (elapsed_since(connection.connected_at, now) >= discord_reply_limit) return "DISCORD_HANDSHAKE_TIMEOUT";
        return std::nullopt;
    }

    // Checked before the send below, which would replace the pending command and restart its
    // clock.
    if (connection.pending && elapsed_since(connection.pending->sent_at, now) >= discord_reply_limit)
        return "DISCORD_ACTIVITY_TIMEOUT";

    if (connection.last_sent != wanted) {
        // Without a nonce no reply could ever be matched: the command cannot be built.
        std::optional<std::string> nonce = new_ipc_nonce();
        if (!nonce) return "DISCORD_INVALID_FRAME";
        const auto frame = build_set_activity_frame(activity, *nonce);
        if (!frame) return "DISCORD_INVALID_FRAME";
        if (const auto written = connection.transport->write(*frame); !written)
            return platform::ipc_failure_text(written.error());
        connection.last_sent = wanted;
        // Replaces any command still pending: a late reply to its nonce no longer matches.
        connection.pending = PendingActivity{std::move(*nonce), wanted_text, now};
    }

    // Both conditions are needed. If A was acknowledged, B is sent and A is wanted again before
    // B's reply, last_acknowledged already equals A while the second A is still pending; the
    // status stays pending until that reply comes.
    if (connection.last_acknowledged == wanted && !connection.pending) {
        set_discord_status(client, DiscordConnectionState::connected,
                           std::string(wanted_text ? "DISCORD_ACTIVITY_SET" : "DISCORD_READY_NO_PLAYER"));
    } else {
        set_discord_status(client, DiscordConnectionState::connecting, std::string("DISCORD_ACTIVITY_PENDING"));
    }
    return std::nullopt;
}

// Dropped at once, without a clearing command: whatever was not parsed yet goes with it.
void fail_connection(DiscordClient& client, MonotonicInstant now, std::string_view reason) {
    client.connection.reset();
    client.next_attempt_at = now + discord_retry_delay;
    set_discord_status(client, DiscordConnectionState::error, std::string(reason));
}

// The settings are judged before any connecting, and each refusal closes an open connection first.
// The retry time is left alone there, so switching off and on again with the same id does not cut
// a running delay short.
void step(DiscordClient& client, const domain::DiscordSettings& settings, std::optional<nlohmann::json> activity,
          MonotonicInstant now) {
    if (!settings.enabled) {
        disconnect_discord(client);
        set_discord_status(client, DiscordConnectionState::disabled, std::nullopt);
        return;
    }
    if (settings.clientId.empty()) {
        disconnect_discord(client);
        set_discord_status(client, DiscordConnectionState::unconfigured, std::string("DISCORD_CLIENT_ID_REQUIRED"));
        return;
    }
    if (!domain::validate_discord_settings(settings)) {
        disconnect_discord(client);
        set_discord_status(client, DiscordConnectionState::error, std::string("INVALID_DISCORD_CLIENT_ID"));
        return;
    }
    if (settings.clientId != client.current_client_id) {
        disconnect_discord(client);
        client.current_client_id = settings.clientId;
        // A delay earned under the old id does not hold back the new one: the connection attempt
        // follows in this same call.
        client.next_attempt_at = now;
    }

    if (!client.connection) {
        // The status is not touched, so the reason of the last failure stays visible during the
        // wait.
        if (now < client.next_attempt_at) return;
        auto transport = client.connector->connect();
        if (!transport) {
            record_discord_failure(client, now, platform::ipc_failure_text(transport.error()));
            return;
        }
        if (const auto written = (*transport)->write(build_handshake_frame(client.current_client_id)); !written) {
            // The new socket closes with `transport` on the way out.
            record_discord_failure(client, now, platform::ipc_failure_text(written.error()));
            return;
        }
        DiscordConnection connection;
        connection.transport = std::move(*transport);
        connection.connected_at = now;
        // Stored only once the handshake is written; failures up to here report disconnected,
        // later ones error.
        client.connection = std::move(connection);
        set_discord_status(client, DiscordConnectionState::connecting, std::nullopt);
    }

    if (const Failure failure = drive_connection(client, activity, now)) fail_connection(client, now, *failure);
}

}  // namespace

// Keeps "no activity" apart from an activity whose text is empty.
ActivityMark ActivityMark::of(const std::optional<std::string>& activity_text) {
    if (!activity_text) return {Kind::no_activity, {}};
    return {Kind::activity, *activity_text};
}

// The first attempt may be made from the moment of creation, without a retry delay.
DiscordClient::DiscordClient(std::unique_ptr<platform::IpcConnector> connector_value, MonotonicInstant created_at)
    : next_attempt_at(created_at), connector(std::move(connector_value)) {}

void update_discord_presence(DiscordClient& client, const domain::DiscordSettings& settings,
                             std::optional<nlohmann::json> activity, MonotonicInstant now) {
    try {
        step(client, settings, std::move(activity), now);
    } catch (...) {
        // Only running out of memory gets here; the connection's state can no longer be trusted.
        fail_connection(client, now, "DISCORD_DISCONNECTED");
    }
}

void disconnect_discord(DiscordClient& client) {
    if (!client.connection) return;
    // Taken out of the client first, so the client holds no connection whatever the clearing write
    // does. The local value closes it on return; no reply to the clearing command is read, and the
    // status is left to the caller.
    std::optional<DiscordConnection> connection = std::exchange(client.connection, std::nullopt);
    if (connection->ready) {
        try {
            if (const auto nonce = new_ipc_nonce())
                if (const auto frame = build_set_activity_frame(std::nullopt, *nonce))
                    (void)connection->transport->write(*frame);
        } catch (...) {
            // Clearing is a courtesy: the socket closes below either way.
        }
    }
}

void record_discord_failure(DiscordClient& client, MonotonicInstant now, std::string_view reason) {
    client.connection.reset();
    client.next_attempt_at = now + discord_retry_delay;
    set_discord_status(client, DiscordConnectionState::disconnected, std::string(reason));
}

void set_discord_status(DiscordClient& client, DiscordConnectionState state, std::optional<std::string> reason) {
    // State and reason are replaced together, so no reason of an earlier state lingers.
    client.status = DiscordStatus{state, std::move(reason)};
}

}  // namespace qel::infra
