#pragma once
// The argument of an experience launch and the answer of a successful one.

#include <string>

#include <nlohmann/json.hpp>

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

const support::RecordDecoder<LaunchInput>& launch_input_decoder();
// The object form: exactly the key placeId holding a JSON string.
support::Decoded<LaunchInput> launch_input_from_map(const nlohmann::json& value);
// The array form: exactly one element, a JSON string.
support::Decoded<LaunchInput> launch_input_from_seq(const nlohmann::json& value);

}  // namespace qel::domain
