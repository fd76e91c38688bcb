/*
 * Builds the two outgoing frames and picks the few members of interest out of what comes back.
 * Both builders fill an ordered object, print it compactly and wrap the text with its opcode. The
 * ordered type keeps insertion order, so the ascending key order holds only as long as the
 * assignments stay alphabetical. A nonce given to the SET_ACTIVITY builder lands in the frame,
 * where the caller can match it against the one read from a reply.
 */
#include "infrastructure/discord/discord_messages.hpp"

#include <cstdio>
#include <cstdlib>

#include "platform/discord_ipc.hpp"
#include "platform/own_process.hpp"
#include "support/strict_json.hpp"
#include "support/uuid.hpp"

namespace qel::infra {

std::string build_handshake_frame(std::string_view client_id) {
    try {
        auto message = nlohmann::ordered_json::object();
        message["client_id"] = std::string(client_id);
        message["v"] = 1;
        return platform::encode_ipc_frame(platform::ipc_opcode_handshake, support::to_compact_text(message));
    } catch (...) {
        // Only running out of memory gets here: the message has a fixed form with a validated id.
        std::fputs("constant handshake schema\n", stderr);
        std::abort();
    }
}

std::expected<std::string, std::string_view> build_set_activity_frame(const std::optional<nlohmann::json>& activity,
                                                                      std::string_view nonce) {
    try {
        auto args = nlohmann::ordered_json::object();
        // The plain json type already keeps its keys sorted, so copying it into an ordered value
        // leaves them ascending at every depth. An absent activity is written as an explicit null.
        args["activity"] = activity ? nlohmann::ordered_json(*activity) : nlohmann::ordered_json(nullptr);
        args["pid"] = platform::own_process_id();
        auto message = nlohmann::ordered_json::object();
        message["args"] = std::move(args);
        message["cmd"] = "SET_ACTIVITY";
        message["nonce"] = std::string(nonce);
        return platform::encode_ipc_frame(platform::ipc_opcode_frame, support::to_compact_text(message));
    } catch (...) {
        // An exception while copying, printing or framing becomes this one word, unlike in the
        // handshake, where it ends the process.
        return std::unexpected(std::string_view("DISCORD_INVALID_FRAME"));
    }
}

std::string activity_text(const nlohmann::json& activity) { return support::to_compact_text(activity); }

std::optional<std::string> new_ipc_nonce() { return support::random_uuid_v4(); }

namespace {

std::optional<std::string> text_member(const support::JsonValue& object, std::string_view key) {
    const support::JsonValue* value = object.find_last(key);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return value->text;
}

}  // namespace

std::optional<ReceivedMessage> read_received_message(std::string_view payload) {
    auto document = support::read_strict_json(payload);
    if (!document) return std::nullopt;
    ReceivedMessage message;
    // Valid JSON such as [1] gives a message with nothing set, which the caller can tell from
    // unreadable text.
    if (!document->is_object()) return message;
    message.evt = text_member(*document, "evt");
    message.cmd = text_member(*document, "cmd");
    message.nonce = text_member(*document, "nonce");
    if (const support::JsonValue* data = document->find_last("data"); data != nullptr && data->is_object()) {
        const support::JsonValue* v = data->find_last("v");
        // A text such as "1" leaves data_v absent; the number must be of the unsigned kind.
        if (v != nullptr && v->kind == support::JsonKind::unsigned_integer) message.data_v = v->unsigned_integer;
    }
    return message;
}

}  // namespace qel::infra
