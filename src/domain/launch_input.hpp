#pragma once
// The argument of an experience launch and the answer of a successful one.

#include <string>

#include "support/json_record.hpp"

namespace qel::domain {

// The place to launch, as the page sent it; only the launch itself checks it.
struct LaunchInput {
    std::string placeId;

    bool operator==(const LaunchInput&) const = default;
};

// The answer of a launch whose page was opened; `status` is always "opened".
struct LaunchResponse {
    std::string requestId;
    std::string placeId;
    std::string launchUrl;
    std::string status;

    bool operator==(const LaunchResponse&) const = default;
};

// The object form: exactly the key placeId, once, holding a JSON string; the array form: exactly one element,
// a JSON string.
const support::RecordDecoder<LaunchInput>& launch_input_decoder();

}  // namespace qel::domain
