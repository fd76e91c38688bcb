#pragma once
// The JSON form of a launch-history record: id, placeId, requestedAt, status.

#include <nlohmann/json.hpp>

#include "domain/launch_request.hpp"

namespace qel::domain {

nlohmann::ordered_json launch_request_to_value(const LaunchRequestRecord& record);

}  // namespace qel::domain
