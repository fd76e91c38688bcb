/*
 * Maps a destination's name to its enum member and the member to its fixed address, and checks
 * addresses against that same set before a browser gets them. Names and members sit in two
 * parallel arrays, so an index found in one picks from the other. The allow-list rebuilds each
 * address through official_page_address, so a changed page path is followed by both.
 */
#include "platform/official_pages.hpp"

#include "domain/official_web.hpp"
#include "domain/place_id.hpp"

namespace qel::platform {

namespace {

// Must keep the order of official_destination_names. The allow-list also walks this array, so the
// address of a destination missing here would be refused.
constexpr std::array<OfficialDestination, 7> destination_members = {
    OfficialDestination::install,  OfficialDestination::home,      OfficialDestination::marketplace,
    OfficialDestination::avatar,   OfficialDestination::settings,  OfficialDestination::portfolio,
    OfficialDestination::login};

}  // namespace

support::Decoded<OfficialDestination> official_destination_variant(std::string_view text) {
    for (std::size_t i = 0; i < official_destination_names.size(); ++i) {
        if (official_destination_names[i] == text) return destination_members[i];
    }
    return std::unexpected(support::unknown_variant(text, official_destination_names, support::no_json_position));
}

support::Decoded<OfficialDestination> official_destination_from_value(const support::JsonValue& value) {
    auto index = support::decode_variant_index(value, official_destination_names);
    if (!index) return std::unexpected(std::move(index.error()));
    return destination_members[*index];
}

std::string official_page_address(OfficialDestination destination) {
    switch (destination) {
        case OfficialDestination::install: return domain::official_website_address(domain::install_page_path);
        case OfficialDestination::home: return domain::official_website_address(domain::home_page_path);
        case OfficialDestination::marketplace:
            return domain::official_website_address(domain::marketplace_page_path);
        case OfficialDestination::avatar: return domain::official_website_address(domain::avatar_page_path);
        case OfficialDestination::settings:
            return domain::official_website_address(domain::account_settings_page_path);
        case OfficialDestination::portfolio: return std::string(domain::maker_page_address);
        case OfficialDestination::login: return domain::official_website_address(domain::login_page_path);
    }
    // Reached only by a value outside the enumerators, such as a cast integer. Without a default
    // case, the compiler can warn when a new destination is not handled above.
    return std::string(domain::maker_page_address);
}

bool is_allowed_official_address(std::string_view address) {
    for (const OfficialDestination destination : destination_members) {
        if (address == official_page_address(destination)) return true;
    }
    // The "=" belongs to the prefix, so a longer key does not match. With the key placeId, an
    // address ending in "?placeId=123" leaves "123" for parse_place_id.
    const std::string start_prefix = domain::start_experience_base_address() + "?" +
                                     std::string(domain::place_id_query_key) + "=";
    if (!address.starts_with(start_prefix)) return false;
    // The place id rule looks at bytes, so anything after the digits (another parameter, a fragment, a blank)
    // fails it as a whole.
    return domain::parse_place_id(address.substr(start_prefix.size())).has_value();
}

AppError platform_open_failed() {
    return app_error_with_reason(new_app_error("PLATFORM_OPEN_FAILED"), platform_open_failed_reason);
}

Status open_allowed_address(BrowserPort* browser, std::string_view address) {
    if (!is_allowed_official_address(address)) return fail(app_error_with_field(new_app_error("INVALID_INPUT"), "url"));
    // The null test comes first and guards the call. A refused address has already returned, so it
    // gives INVALID_INPUT even when there is no browser.
    if (browser == nullptr || !browser->open_address(address)) return fail(platform_open_failed());
    return {};
}

}  // namespace qel::platform
