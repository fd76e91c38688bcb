#pragma once
// The official web endpoints the launcher talks to or opens. Hosts and base addresses are fixed here, in one
// place, so that the page allow-list, the start-experience address, the presence buttons and the download checks
// all compare against the same text. Paths, query keys and fixed query values are part of those endpoints.

#include <string>
#include <string_view>

namespace qel::domain {

// The official website: scheme "https", this host, no port.
inline constexpr std::string_view official_website_host = "www.roblox.com";
inline constexpr std::string_view official_website = "https://www.roblox.com";
// The only other host the installer download may be redirected to and end on.
inline constexpr std::string_view official_download_host = "setup.rbxcdn.com";
// Base addresses of the two lookup services (no trailing slash).
inline constexpr std::string_view games_service_base = "https://games.roblox.com";
inline constexpr std::string_view thumbnails_service_base = "https://thumbnails.roblox.com";
// Icon addresses are accepted only when their host ends with this suffix.
inline constexpr std::string_view image_cdn_domain_suffix = ".rbxcdn.com";
// The page of the launcher's own maker, opened whole as it stands.
inline constexpr std::string_view maker_page_address = "https://tolvane.xyz/";

// Pages of the official website.
inline constexpr std::string_view install_page_path = "/download";
inline constexpr std::string_view home_page_path = "/home";
inline constexpr std::string_view marketplace_page_path = "/catalog";
inline constexpr std::string_view avatar_page_path = "/my/avatar";
inline constexpr std::string_view account_settings_page_path = "/my/account";
inline constexpr std::string_view login_page_path = "/login";

// The start-experience page with its query keys: `placeId`, and in a join address also `gameInstanceId`.
inline constexpr std::string_view start_experience_path = "/games/start";
inline constexpr std::string_view place_id_query_key = "placeId";
inline constexpr std::string_view game_instance_id_query_key = "gameInstanceId";

// A user's profile page: the prefix, the user id, the suffix.
inline constexpr std::string_view profile_path_prefix = "/users/";
inline constexpr std::string_view profile_path_suffix = "/profile";

// The official installer download, path and query.
inline constexpr std::string_view installer_download_path = "/download/client?os=win";

// Games service: names by universe id (the answer's `data` array, each element's `id` and `name`).
inline constexpr std::string_view games_lookup_path = "/v1/games";
inline constexpr std::string_view universe_ids_query_key = "universeIds";
// Thumbnails service: icons by universe id, with a fixed tail after the universe id (the answer's `data` array,
// each element's `targetId`, `state` and `imageUrl`).
inline constexpr std::string_view game_icons_path = "/v1/games/icons";
inline constexpr std::string_view game_icons_query_tail = "&size=512x512&format=Png&isCircular=false";

// The official website followed by `path` (a page path, or a path with its query).
std::string official_website_address(std::string_view path);
// "https://www.roblox.com/games/start": the start-experience address before its query.
std::string start_experience_base_address();
// "https://www.roblox.com/download/client?os=win".
std::string installer_download_address();

}  // namespace qel::domain
