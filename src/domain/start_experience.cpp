#include "domain/start_experience.hpp"

#include "domain/official_web.hpp"
#include "support/form_urlencoded.hpp"
#include "support/url.hpp"

namespace qel::domain {

std::string official_start_url(std::string_view place_id) {
    const std::string base = start_experience_base_address();
    // The base address carries no query of its own, so the pair is the whole query.
    std::string pair = support::form_urlencoded_pair(place_id_query_key, place_id);
    auto url = support::parse_url(base);
    if (!url) return base + "?" + pair;  // the fixed base always parses; kept total all the same
    url->query = std::move(pair);
    return url->href();
}

}  // namespace qel::domain
