/*
 * Describes how a LaunchInput is read from JSON; the decoder is built on the first call and that
 * same instance is returned ever after.
 */
#include "domain/launch_input.hpp"

namespace qel::domain {

const support::RecordDecoder<LaunchInput>& launch_input_decoder() {
    static const support::RecordDecoder<LaunchInput> decoder = support::RecordDecoder<LaunchInput>("LaunchInput")
                                                                    .field("placeId", &LaunchInput::placeId,
                                                                           support::decode_text);
    return decoder;
}

}  // namespace qel::domain
