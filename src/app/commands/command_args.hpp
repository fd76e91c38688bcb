#pragma once
// Reading a page command's inputs the way the shell does: JSON keys of the argument object by their type, and
// the values the shell holds for commands (the registered state). A value that cannot be read gives the plain
// rejection text the page receives; nothing of the command runs after it.
//
//     auto placeId = read_text_arg("library_remove_game", "placeId", invocation);
//     if (!placeId) { responder.reject_text(placeId.error()); return; }

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "domain/launch_input.hpp"
#include "domain/settings.hpp"
#include "platform/official_pages.hpp"
#include "shell/shell.hpp"

namespace qel::app {

// The value of an input, or the text the call is rejected with.
template <class T>
using ArgResult = std::expected<T, std::string>;

// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason);
// "command {command} missing required key {key}"
std::string missing_key_reason(std::string_view command, std::string_view key);
// "command {command} expected a value for key {key} but the IPC call used a bytes payload"
std::string bytes_payload_reason(std::string_view command, std::string_view key);
// "state not managed for field `{key}` on command `{command}`"
std::string state_not_managed_text(std::string_view command, std::string_view key);

// The invocation's arguments as one parsed JSON value, or none when they are not JSON text (a bytes payload).
// Parsing follows the strict reader (no byte-order mark, no NUL, depth cap); a key given twice keeps its last
// value, as in any parsed object.
std::optional<nlohmann::json> parse_invocation_args(std::string_view args);

// The value of `key`, or the wrapped rejection: a bytes payload, or the key absent. Arguments that are JSON but
// not an object hold no key.
ArgResult<nlohmann::json> json_arg(std::string_view command, std::string_view key,
                                   const shell::Invocation& invocation);

// Plain readers: a JSON string; true or false; a JSON integer without sign, fraction or exponent within 32 or
// 64 bits.
ArgResult<std::string> read_text_arg(std::string_view command, std::string_view key,
                                     const shell::Invocation& invocation);
ArgResult<bool> read_bool_arg(std::string_view command, std::string_view key, const shell::Invocation& invocation);
ArgResult<std::uint32_t> read_u32_arg(std::string_view command, std::string_view key,
                                      const shell::Invocation& invocation);
ArgResult<std::uint64_t> read_u64_arg(std::string_view command, std::string_view key,
                                      const shell::Invocation& invocation);

// Records: a JSON object through the record's object reader, a JSON array through its positional reader, any
// other kind an invalid type. A key repeated in any object of the record is refused, as in a stored file.
ArgResult<domain::Settings> parse_settings_arg(std::string_view command, std::string_view key,
                                               const shell::Invocation& invocation);
ArgResult<domain::Game> parse_game_arg(std::string_view command, std::string_view key,
                                       const shell::Invocation& invocation);
ArgResult<domain::LaunchInput> launch_input_from_args(std::string_view command, std::string_view key,
                                                      const shell::Invocation& invocation);

// An official page by its member name (a JSON string, or the one-member object {"name": null}).
ArgResult<platform::OfficialDestination> parse_official_destination_arg(std::string_view command,
                                                                        std::string_view key,
                                                                        const shell::Invocation& invocation);

// A value the shell holds for commands, looked up by its type; a missing one is the shell's rejection naming the
// key and the command.
template <class T>
ArgResult<T*> registered_arg(std::string_view command, std::string_view key, shell::Shell& shell) {
    if (T* value = shell.state().try_get<T>()) return value;
    return std::unexpected(state_not_managed_text(command, key));
}

}  // namespace qel::app
