#pragma once
// One row of the launch history.

#include <string>
#include <string_view>

namespace qel::domain {

enum class LaunchStatus { opened, failed };

struct LaunchRequestRecord {
    std::string id;           // random UUID text
    std::string placeId;
    std::string requestedAt;  // RFC 3339 UTC text
    LaunchStatus status = LaunchStatus::failed;

    bool operator==(const LaunchRequestRecord&) const = default;
};

inline const char* launch_status_text(LaunchStatus status) {
    return status == LaunchStatus::opened ? "opened" : "failed";
}
// Exactly "opened" reads as opened; any other stored text reads as failed.
inline LaunchStatus launch_status_from_text(std::string_view text) {
    return text == "opened" ? LaunchStatus::opened : LaunchStatus::failed;
}

}  // namespace qel::domain
