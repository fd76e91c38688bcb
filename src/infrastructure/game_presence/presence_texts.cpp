#include "infrastructure/game_presence/presence_texts.hpp"

#include "domain/official_web.hpp"
#include "support/text_rules.hpp"
#include "support/url.hpp"

namespace qel::infra {

std::string sanitize_game_name(std::string_view name) {
    // Names come from parsed JSON and are well-formed; anything else is first made text the same way logs are.
    const auto decoded = support::decode_utf8(name);
    const auto code_points = decoded ? *decoded : *support::decode_utf8(support::to_utf8_lossy(name));
    std::string kept;
    std::string one;
    for (const char32_t c : code_points) {
        if (support::is_control_character(c)) continue;
        one.clear();
        support::append_utf8(one, c);
        if (kept.size() + one.size() > game_name_byte_limit) break;
        kept += one;
    }
    return kept;
}

std::optional<std::string> accept_icon_url(const std::optional<std::string>& address) {
    if (!address) return std::nullopt;
    const auto url = support::parse_url(*address);
    if (!url) return std::nullopt;
    // The parser drops a port equal to the scheme's default, so "no port" includes an explicit ":443".
    if (url->scheme != "https" || !url->username.empty() || !url->password.empty() || url->port) return std::nullopt;
    if (!url->host.ends_with(domain::image_cdn_domain_suffix)) return std::nullopt;
    return address;
}

}  // namespace qel::infra
