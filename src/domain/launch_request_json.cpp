/*
 * Turns a history record into a JSON object whose members are written in the order assigned here,
 * because ordered_json keeps insertion order.
 */
#include "domain/launch_request_json.hpp"

namespace qel::domain {

nlohmann::ordered_json launch_request_to_value(const LaunchRequestRecord& record) {
    nlohmann::ordered_json value = nlohmann::ordered_json::object();
    value["id"] = record.id;
    value["placeId"] = record.placeId;
    value["requestedAt"] = record.requestedAt;
    value["status"] = launch_status_text(record.status);
    return value;
}

}  // namespace qel::domain
