/*
 * Builds the two query addresses, fetches an answer under a size limit and picks the name or icon
 * out of the parsed document. Elements are matched by the universe id they carry, not by their
 * position. The helpers pass pointers into the document and use null for a missing or mistyped
 * member, which the public functions turn into an empty optional. An icon takes two steps:
 * find_icon_entry copies the entry, and completed_image_url then reads the address from it.
 */
#include "infrastructure/game_presence/presence_lookup.hpp"

#include <array>
#include <span>

#include "domain/official_web.hpp"
#include "infrastructure/game_presence/presence_texts.hpp"
#include "support/form_urlencoded.hpp"
#include "support/strict_json.hpp"
#include "support/text_rules.hpp"

namespace qel::infra {
namespace {

std::string query_address(std::string_view base, std::string_view path, std::string_view universe_id) {
    std::string address(base);
    address += path;
    address += '?';
    // Only the key and the id are form-encoded; base and path go in as they stand.
    address += support::form_urlencoded_pair(domain::universe_ids_query_key, universe_id);
    return address;
}

// The body, or nothing once it has grown past the limit or could not be read to its end.
std::optional<std::string> read_capped_body(support::BodyReader& body) {
    std::string text;
    std::array<char, 16384> buffer{};
    for (;;) {
        const auto got = body.read(buffer);
        if (!got) return std::nullopt;
        if (*got == 0) return text;
        text.append(buffer.data(), *got);
        // Checked after each piece, so the text never holds more than the limit plus one
        // 16384-byte buffer, whatever length was announced. A body of exactly the limit is
        // accepted.
        if (text.size() > presence_body_limit) return std::nullopt;
    }
}

// Whether `value` is a non-negative integer whose decimal form is `universe_id`, byte for byte.
bool is_universe_id(const nlohmann::json* value, std::string_view universe_id) {
    // The string "42" and the fraction 42.0 do not match the id "42", and an id written "042"
    // matches nothing. Null is accepted so that the result of member() can be passed straight in.
    return value != nullptr && value->is_number_unsigned() &&
           std::to_string(value->get<std::uint64_t>()) == universe_id;
}

// The result points into `object` and is valid only while that lives unchanged.
const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

const nlohmann::json* data_array(const nlohmann::json& document) {
    const auto* data = member(document, "data");
    return data != nullptr && data->is_array() ? data : nullptr;
}

const nlohmann::json* first_element_with(std::string_view key, std::string_view universe_id,
                                         const nlohmann::json& document) {
    const auto* data = data_array(document);
    if (data == nullptr) return nullptr;
    // Elements that are no objects or lack the key are stepped over, not treated as an error.
    for (const auto& element : *data) {
        if (is_universe_id(member(element, key), universe_id)) return &element;
    }
    return nullptr;
}

}  // namespace

std::string games_query_address(std::string_view universe_id) {
    return query_address(domain::games_service_base, domain::games_lookup_path, universe_id);
}

std::string icon_query_address(std::string_view universe_id) {
    std::string address = query_address(domain::thumbnails_service_base, domain::game_icons_path, universe_id);
    // Appended unencoded, since it already holds further query parameters with their separators.
    address += domain::game_icons_query_tail;
    return address;
}

std::optional<nlohmann::json> fetch_json(const support::HttpsClient& client, std::string_view address) {
    auto response = client.get(address);
    if (!response) return std::nullopt;
    // Other statuses go on, so a redirect answer is judged by its body alone.
    if (response->status() >= 400 && response->status() <= 599) return std::nullopt;
    const auto declared = response->content_length();
    // Spares reading a body announced as too long; one without an announced length is left to
    // read_capped_body.
    if (declared && *declared > presence_body_limit) return std::nullopt;
    const auto body = read_capped_body(*response);
    if (!body) return std::nullopt;
    // The strict reader caps the nesting depth, as for every outside input.
    const auto tree = support::read_strict_json(*body);
    if (!tree) return std::nullopt;
    return support::to_plain_json(*tree);
}

std::optional<std::string> find_game_name(std::string_view universe_id, const nlohmann::json& document) {
    const auto* element = first_element_with("id", universe_id, document);
    // A match without a usable name ends the search too; later elements with the same id are not
    // tried.
    if (element == nullptr) return std::nullopt;
    const auto* name = member(*element, "name");
    if (name == nullptr || !name->is_string()) return std::nullopt;
    std::string cleaned = sanitize_game_name(name->get_ref<const std::string&>());
    // Judged after the cleaning, because dropping control characters can leave nothing but spaces.
    if (support::is_blank(cleaned)) return std::nullopt;
    return cleaned;
}

std::optional<nlohmann::json> find_icon_entry(std::string_view universe_id, const nlohmann::json& document) {
    const auto* element = first_element_with("targetId", universe_id, document);
    if (element == nullptr) return std::nullopt;
    // Copied so that the entry can outlive the document it came from.
    return *element;
}

std::optional<std::string> completed_image_url(const nlohmann::json& entry) {
    const auto* state = member(entry, "state");
    const auto* image_url = member(entry, "imageUrl");
    // The comparison is case-sensitive, and any other state gives nothing even when an address is
    // present.
    if (state == nullptr || !state->is_string() || *state != "Completed") return std::nullopt;
    if (image_url == nullptr || !image_url->is_string()) return std::nullopt;
    // Returned as received; judging the scheme and host is the work of accept_icon_url.
    return image_url->get<std::string>();
}

}  // namespace qel::infra
