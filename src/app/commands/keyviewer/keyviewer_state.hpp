#pragma once
// What keyviewer_read answers its page: the settings as read, whether the player is in front, and the held codes.

#include <cstdint>
#include <string>
#include <vector>

#include "app/state/runtime_shared.hpp"
#include "domain/settings.hpp"
#include "infrastructure/keyviewer/pressed_keys.hpp"
#include "support/app_error.hpp"

namespace qel::app {

struct KeyViewerState {
    domain::KeyViewerSettings settings;
    bool active = false;
    std::vector<std::uint16_t> pressed;  // empty whenever `active` is false

    bool operator==(const KeyViewerState&) const = default;
};

// One compact object: "settings", "active", "pressed" in this order.
std::string keyviewer_state_to_json(const KeyViewerState& state);

// Copies the key-viewer settings from the workers' settings copy, then the sampled player processes from the
// snapshot slot (one lock at a time; a poisoned one: "APPLICATION_STATE_UNAVAILABLE"), and reads the keys without
// any lock held, only while the key viewer is enabled.
Result<KeyViewerState> keyviewer_read_body(RuntimeShared& shared, const infra::KeyReadPorts& ports);

}  // namespace qel::app
