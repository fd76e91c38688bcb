#pragma once
// The two Roblox web services the presence asks about an experience: the games service for its name and the
// thumbnails service for its icon. Each answer is one small JSON document; every failure (network, time limit,
// error status, oversized or invalid body) quietly gives nothing.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/https_client.hpp"

namespace qel::infra {

// Largest answer body read, in bytes.
inline constexpr std::size_t presence_body_limit = 1048576;

// "https://games.roblox.com/v1/games?universeIds=U".
std::string games_query_address(std::string_view universe_id);
// "https://thumbnails.roblox.com/v1/games/icons?universeIds=U&size=512x512&format=Png&isCircular=false".
std::string icon_query_address(std::string_view universe_id);

// GET without extra headers; the parsed document, or nothing when the request fails, the status is 400 to 599,
// the body is longer than the limit (announced or read) or is not one JSON document within the depth cap.
std::optional<nlohmann::json> fetch_json(const support::HttpsClient& client, std::string_view address);

// The experience's name from a games answer: the first element of `data` whose `id` is the universe id decides
// alone; its `name`, cleaned, when that is not blank.
std::optional<std::string> find_game_name(std::string_view universe_id, const nlohmann::json& document);

// A copy of the first element of `data` whose `targetId` is the universe id.
std::optional<nlohmann::json> find_icon_entry(std::string_view universe_id, const nlohmann::json& document);

// The entry's `imageUrl` when its `state` is "Completed".
std::optional<std::string> completed_image_url(const nlohmann::json& entry);

}  // namespace qel::infra
