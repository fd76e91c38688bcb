#include "domain/launch_input.hpp"

namespace qel::domain {

const support::RecordDecoder<LaunchInput>& launch_input_decoder() {
    static const support::RecordDecoder<LaunchInput> decoder = support::RecordDecoder<LaunchInput>("LaunchInput")
                                                                    .field("placeId", &LaunchInput::placeId,
                                                                           support::decode_text);
    return decoder;
}

support::Decoded<LaunchInput> launch_input_from_map(const nlohmann::json& value) {
    return support::decode_parsed_object(value, launch_input_decoder());
}

support::Decoded<LaunchInput> launch_input_from_seq(const nlohmann::json& value) {
    return support::decode_parsed_array(value, launch_input_decoder());
}

}  // namespace qel::domain
