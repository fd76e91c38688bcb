#pragma once
// What the presence client last found out about its connection to the Discord desktop client. The page reads it
// through the runtime snapshot; the reasons are fixed status words, not error codes.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qel::infra {

// In the order the states are listed everywhere they are shown.
enum class DiscordConnectionState { disabled, unconfigured, connecting, connected, disconnected, error };

struct DiscordStatus {
    DiscordConnectionState status = DiscordConnectionState::disabled;
    std::optional<std::string> reason;

    bool operator==(const DiscordStatus&) const = default;
};

// "disabled", "unconfigured", "connecting", "connected", "disconnected" or "error".
std::string_view discord_state_text(DiscordConnectionState state);

// The state as a JSON string, e.g. "disabled" with its quotes.
std::string serialize_discord_state(DiscordConnectionState state);

// {"status":…,"reason":…} with the reason null when absent; members in record order.
nlohmann::ordered_json discord_status_to_value(const DiscordStatus& status);
std::string serialize_discord_status(const DiscordStatus& status);

}  // namespace qel::infra
