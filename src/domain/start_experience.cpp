#include "domain/start_experience.hpp"

#include "domain/official_web.hpp"
#include "support/form_urlencoded.hpp"

namespace qel::domain {

std::string official_start_url(std::string_view place_id) {
    // The base address carries no query of its own, so the pair is the whole query.
    return start_experience_base_address() + "?" + support::form_urlencoded_pair(place_id_query_key, place_id);
}

}  // namespace qel::domain
