/*
 * Turns the connection status into state words and compact JSON; both serializers go through
 * `discord_state_text`, so a state reads the same alone and inside the object.
 */
#include "infrastructure/discord/discord_status.hpp"

#include "support/strict_json.hpp"

namespace qel::infra {

std::string_view discord_state_text(DiscordConnectionState state) {
    switch (state) {
        case DiscordConnectionState::disabled: return "disabled";
        case DiscordConnectionState::unconfigured: return "unconfigured";
        case DiscordConnectionState::connecting: return "connecting";
        case DiscordConnectionState::connected: return "connected";
        case DiscordConnectionState::disconnected: return "disconnected";
        case DiscordConnectionState::error: return "error";
    }
    // Reached only by a value outside the enumeration; without a default label, compilers can warn
    // when a new state lacks its case.
    return "error";
}

std::string serialize_discord_state(DiscordConnectionState state) {
    return support::to_compact_text(nlohmann::ordered_json(std::string(discord_state_text(state))));
}

nlohmann::ordered_json discord_status_to_value(const DiscordStatus& status) {
    auto value = nlohmann::ordered_json::object();
    // Insertion order is output order here, so status has to be set before reason.
    value["status"] = std::string(discord_state_text(status.status));
    value["reason"] = status.reason ? nlohmann::ordered_json(*status.reason) : nlohmann::ordered_json(nullptr);
    return value;
}

std::string serialize_discord_status(const DiscordStatus& status) {
    return support::to_compact_text(discord_status_to_value(status));
}

}  // namespace qel::infra
