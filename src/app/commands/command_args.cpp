/*
 * Turns the JSON text of an invocation into typed values, or into the text the call is rejected
 * with. Scalars and the official page go through json_arg, which parses to a plain JSON value, and
 * then a decoder run by decode_arg; records go through record_tree_arg, which keeps repeated keys
 * visible, and then record_arg. Both paths report the first thing that failed: unreadable
 * arguments, then an absent key, then a value that does not decode. Nothing is kept between calls,
 * so each reader parses the whole argument text again.
 */
#include "app/commands/command_args.hpp"

#include <utility>

#include "domain/settings_json.hpp"
#include "support/json_record.hpp"
#include "support/strict_json.hpp"

namespace qel::app {

namespace {

// Before C++26 operator+ does not join a std::string and a string_view, so the message builders
// copy each view first.
std::string text_of(std::string_view view) { return std::string(view); }

// Decodes a present value with a member decoder of json_record; its message is the reason.
template <class T, class Decode>
ArgResult<T> decode_arg(std::string_view command, std::string_view key, const shell::Invocation& invocation,
                        const Decode& decode) {
    auto value = json_arg(command, key, invocation);
    // The error from json_arg is already a complete rejection text and is passed on as it is;
    // wrapping it again would repeat the "invalid args" prefix.
    if (!value) return std::unexpected(std::move(value.error()));
    auto tree = support::tree_of(*value);
    if (!tree) return std::unexpected(invalid_args_text(command, key, tree.error().message));
    auto decoded = decode(*tree);
    if (!decoded) return std::unexpected(invalid_args_text(command, key, decoded.error().message));
    return std::move(*decoded);
}

// The record argument `key` as the tree a record decoder reads: the value the plain arguments object holds for
// it (the last, should the arguments object repeat the key), with every key repeated inside the record kept, so
// the decoder refuses it as it does in a stored file.
ArgResult<support::JsonValue> record_tree_arg(std::string_view command, std::string_view key,
                                              const shell::Invocation& invocation) {
    // Parses the raw text itself instead of calling json_arg, whose plain object has already
    // dropped the earlier values of a repeated key and would hide them from the record decoder.
    auto args = support::read_strict_json(invocation.args);
    if (!args) return std::unexpected(invalid_args_text(command, key, bytes_payload_reason(command, key)));
    // The pointer leads into args, so args has to stay alive until the tree below is built.
    // Arguments such as `[1]` parse but are no object; they give a null pointer and the same
    // missing-key text as an absent key.
    const support::JsonValue* value = args->is_object() ? args->find_last(key) : nullptr;
    if (!value) return std::unexpected(invalid_args_text(command, key, missing_key_reason(command, key)));
    auto tree = support::plain_tree_keeping_repeats(*value);
    if (!tree) return std::unexpected(invalid_args_text(command, key, tree.error().message));
    return std::move(*tree);
}

// A JSON object through the record's object form, a JSON array through its array form, any other kind an
// invalid type.
template <class Record>
ArgResult<Record> record_arg(std::string_view command, std::string_view key, const shell::Invocation& invocation,
                             const support::RecordDecoder<Record>& decoder) {
    auto tree = record_tree_arg(command, key, invocation);
    if (!tree) return std::unexpected(std::move(tree.error()));
    auto decoded = decoder.decode(*tree);
    if (!decoded) return std::unexpected(invalid_args_text(command, key, decoded.error().message));
    return std::move(*decoded);
}

}  // namespace

// With key placeId, command library_remove_game and the reason from missing_key_reason, the text
// is: invalid args `placeId` for command `library_remove_game`: command library_remove_game
// missing required key placeId.
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason) {
    return "invalid args `" + text_of(key) + "` for command `" + text_of(command) + "`: " + text_of(reason);
}

std::string missing_key_reason(std::string_view command, std::string_view key) {
    return "command " + text_of(command) + " missing required key " + text_of(key);
}

std::string bytes_payload_reason(std::string_view command, std::string_view key) {
    return "command " + text_of(command) + " expected a value for key " + text_of(key) +
           " but the IPC call used a bytes payload";
}

std::string state_not_managed_text(std::string_view command, std::string_view key) {
    return "state not managed for field `" + text_of(key) + "` on command `" + text_of(command) + "`";
}

std::optional<nlohmann::json> parse_invocation_args(std::string_view args) {
    auto tree = support::read_strict_json(args);
    if (!tree) return std::nullopt;
    // Anything thrown by the conversion becomes the same empty result as text that does not parse,
    // so json_arg reports both as a bytes payload.
    try {
        return support::to_plain_json(*tree);
    } catch (...) {
        return std::nullopt;
    }
}

ArgResult<nlohmann::json> json_arg(std::string_view command, std::string_view key,
                                   const shell::Invocation& invocation) {
    auto args = parse_invocation_args(invocation.args);
    if (!args) return std::unexpected(invalid_args_text(command, key, bytes_payload_reason(command, key)));
    if (args->is_object()) {
        const auto it = args->find(std::string(key));
        // A key that holds null counts as present and is left for the decoder to judge. The value
        // is moved out because args is a local that ends here.
        if (it != args->end()) return std::move(*it);
    }
    return std::unexpected(invalid_args_text(command, key, missing_key_reason(command, key)));
}

ArgResult<std::string> read_text_arg(std::string_view command, std::string_view key,
                                     const shell::Invocation& invocation) {
    // The result type occurs only in what decode_arg returns, so it cannot be deduced from the
    // decoder and has to be spelled out.
    return decode_arg<std::string>(command, key, invocation, support::decode_text);
}

ArgResult<bool> read_bool_arg(std::string_view command, std::string_view key, const shell::Invocation& invocation) {
    return decode_arg<bool>(command, key, invocation, support::decode_boolean);
}

ArgResult<std::uint32_t> read_u32_arg(std::string_view command, std::string_view key,
                                      const shell::Invocation& invocation) {
    return decode_arg<std::uint32_t>(command, key, invocation, support::decode_u32);
}

ArgResult<std::uint64_t> read_u64_arg(std::string_view command, std::string_view key,
                                      const shell::Invocation& invocation) {
    return decode_arg<std::uint64_t>(command, key, invocation, support::decode_u64);
}

ArgResult<domain::Settings> parse_settings_arg(std::string_view command, std::string_view key,
                                               const shell::Invocation& invocation) {
    return record_arg(command, key, invocation, domain::settings_decoder());
}

ArgResult<domain::Game> parse_game_arg(std::string_view command, std::string_view key,
                                       const shell::Invocation& invocation) {
    return record_arg(command, key, invocation, domain::game_decoder());
}

ArgResult<domain::LaunchInput> launch_input_from_args(std::string_view command, std::string_view key,
                                                      const shell::Invocation& invocation) {
    return record_arg(command, key, invocation, domain::launch_input_decoder());
}

// Uses decode_arg and not record_arg, so a key repeated inside the object form keeps its last
// value instead of being refused.
ArgResult<platform::OfficialDestination> parse_official_destination_arg(std::string_view command,
                                                                        std::string_view key,
                                                                        const shell::Invocation& invocation) {
    return decode_arg<platform::OfficialDestination>(command, key, invocation,
                                                     platform::official_destination_from_value);
}

}  // namespace qel::app
