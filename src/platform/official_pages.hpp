#pragma once
// The official pages the page may ask to open by name, their fixed addresses, and the allow-list every opening
// passes first: one of those addresses exactly, or the start-experience address of one place with nothing
// after the place id. The comparison is byte for byte: nothing is trimmed, folded or normalised.

#include <array>
#include <string>
#include <string_view>

#include "platform/browser_port.hpp"
#include "support/app_error.hpp"
#include "support/json_record.hpp"

namespace qel::platform {

enum class OfficialDestination { install, home, marketplace, avatar, settings, portfolio, login };

// The member names in declared order, as the page sends them.
inline constexpr std::array<std::string_view, 7> official_destination_names = {
    "install", "home", "marketplace", "avatar", "settings", "portfolio", "login"};

// The reason of PLATFORM_OPEN_FAILED.
inline constexpr std::string_view platform_open_failed_reason = "기본 브라우저에서 공식 페이지를 열 수 없습니다.";

// The member of exactly that name, or the unknown-variant error listing the seven names.
support::Decoded<OfficialDestination> official_destination_variant(std::string_view text);
// A JSON string naming a member, or a one-member object {"name": null}; any other value is refused.
support::Decoded<OfficialDestination> official_destination_from_value(const support::JsonValue& value);

// The fixed address of a destination: the official website with the page's path, or the maker's page.
std::string official_page_address(OfficialDestination destination);

// True for one of the seven destination addresses, or for the official website, "/games/start?placeId=" and a
// place id (1 to 20 ASCII digits, the first not "0"), with nothing after it.
bool is_allowed_official_address(std::string_view address);

// The opening every platform object does: the allow-list first (INVALID_INPUT, field "url"), then the browser
// (PLATFORM_OPEN_FAILED with its reason when it fails or when there is none).
Status open_allowed_address(BrowserPort* browser, std::string_view address);

AppError platform_open_failed();

}  // namespace qel::platform
