/*
 * Builds the key viewer's answer in two steps, gathering copies under locks and then reading the
 * keys, and writes it as JSON.
 */
#include "app/commands/keyviewer/keyviewer_state.hpp"

#include "domain/settings_json.hpp"

namespace qel::app {

std::string keyviewer_state_to_json(const KeyViewerState& state) {
    // ordered_json keeps insertion order; plain nlohmann::json would sort the keys and put
    // "active" first.
    auto value = nlohmann::ordered_json::object();
    value["settings"] = domain::key_viewer_settings_to_value(state.settings);
    value["active"] = state.active;
    value["pressed"] = state.pressed;
    return value.dump();
}

Result<KeyViewerState> keyviewer_read_body(RuntimeShared& shared, const infra::KeyReadPorts& ports) {
    KeyViewerState state;
    std::vector<infra::PlayerProcess> processes;
    // The inner blocks end each guard before the next lock is taken. Copying the settings or the
    // process list can throw, and that gives the same error code as a poisoned lock.
    try {
        {
            auto settings = shared.settings.lock_or_unavailable();
            if (!settings) return std::unexpected(settings.error());
            state.settings = (*settings)->tools.keyviewer;
        }
        {
            auto snapshot = shared.performance.lock_or_unavailable();
            if (!snapshot) return std::unexpected(snapshot.error());
            processes = (*snapshot)->processes;
        }
    } catch (...) {
        return fail("APPLICATION_STATE_UNAVAILABLE");
    }
    // Returns the copied settings with active false and no pressed codes. Both locks were already
    // taken, so a poisoned one fails the call even when the viewer is disabled.
    if (!state.settings.enabled) return state;
    auto read = infra::read_pressed_keys(ports, state.settings.keys, state.settings.mouse, processes);
    state.active = read.active;
    state.pressed = std::move(read.pressed);
    return state;
}

}  // namespace qel::app
