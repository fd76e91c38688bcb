#pragma once
// The Rich Presence messages the presence client writes (handshake, SET_ACTIVITY) and the few members it reads
// from what the Discord client sends back. Every message written is compact JSON with its members in ascending
// key order; received payloads are read strictly, with the nesting depth capped like every outside input.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qel::infra {

// The opcode-0 frame {"client_id":…,"v":1}.
std::string build_handshake_frame(std::string_view client_id);

// The opcode-1 frame {"args":{"activity":…,"pid":…},"cmd":"SET_ACTIVITY","nonce":…}: the activity itself or null,
// and this process's id. "DISCORD_INVALID_FRAME" when the message cannot be written.
std::expected<std::string, std::string_view> build_set_activity_frame(const std::optional<nlohmann::json>& activity,
                                                                      std::string_view nonce);

// The compact text by which activities are told apart and acknowledged.
std::string activity_text(const nlohmann::json& activity);

// A fresh version-4 UUID, 36 lower-case characters with hyphens; nothing when the system's random source fails.
std::optional<std::string> new_ipc_nonce();

// What an opcode-1 payload says, as far as the client looks at it. A member that is missing or of another kind
// is absent; a payload that is not an object has every member absent.
struct ReceivedMessage {
    std::optional<std::string> evt;
    std::optional<std::string> cmd;
    std::optional<std::string> nonce;
    std::optional<std::uint64_t> data_v;  // `v` inside the object `data`, only when an unsigned integer
};

// Nothing when the payload is not one valid JSON document within the depth cap.
std::optional<ReceivedMessage> read_received_message(std::string_view payload);

}  // namespace qel::infra
