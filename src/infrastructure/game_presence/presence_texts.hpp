#pragma once
// The two judgements the presence makes on texts that come from the Roblox web services before they are shown
// in Discord: a game's name is cleaned and cut, and an icon address is taken only when it points at the
// official image host over plain HTTPS.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qel::infra {

// Longest game name shown, in bytes of UTF-8.
inline constexpr std::size_t game_name_byte_limit = 120;

// Drops every control character and keeps the rest in order while the result stays within 120 bytes; the first
// character that would not fit ends it, so nothing after it is taken.
std::string sanitize_game_name(std::string_view name);

// The address unchanged when it parses as an https address without user, password or port whose host ends
// with the official image domain suffix; otherwise nothing.
std::optional<std::string> accept_icon_url(const std::optional<std::string>& address);

}  // namespace qel::infra
