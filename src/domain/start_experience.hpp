#pragma once
// The official start-experience address of one place: the official website, "/games/start" and exactly one
// query pair, placeId. The page behind it starts the installed player through its protocol handler.

#include <string>
#include <string_view>

namespace qel::domain {

// The base address with "?placeId=" and the form-encoded place id; a valid place id (digits only) is written
// unchanged, so the result is exactly the form the platform object's allow-list accepts.
std::string official_start_url(std::string_view place_id);

}  // namespace qel::domain
