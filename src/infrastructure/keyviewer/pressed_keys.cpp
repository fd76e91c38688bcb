/*
 * Reports held keys only if the foreground check passes on both sides of the reading. That check
 * finds the window owner's pid among the sampled processes, then compares creation times; a
 * missing port, window or start time counts as not in front.
 */
#include "infrastructure/keyviewer/pressed_keys.hpp"

#include "platform/process_creation_time.hpp"

namespace qel::infra {

std::vector<std::uint16_t> collect_pressed_keys(platform::InputState& input, std::span<const std::uint16_t> sequence) {
    std::vector<std::uint16_t> held;
    for (const std::uint16_t code : sequence) {
        if (input.is_held(code)) held.push_back(code);
    }
    return held;
}

bool is_roblox_foreground(const KeyReadPorts& ports, std::span<const PlayerProcess> processes) {
    if (!ports.input) return false;
    const auto pid = ports.input->foreground_window_pid();
    if (!pid) return false;
    const PlayerProcess* match = nullptr;
    for (const PlayerProcess& process : processes) {
        if (process.pid == *pid) {
            match = &process;
            break;
        }
    }
    if (!match) return false;
    const auto started = ports.started_at ? ports.started_at(*pid) : platform::process_started_at_unix_ms(*pid);
    return started && *started == match->startedAtUnixMs;
}

PressedKeys read_pressed_keys(const KeyReadPorts& ports, std::span<const std::uint16_t> keys, bool mouse,
                              std::span<const PlayerProcess> processes) {
    // Passing this check also guarantees that the input port is set, which the dereference below
    // relies on.
    if (!is_roblox_foreground(ports, processes)) return {};
    std::vector<std::uint16_t> sequence(keys.begin(), keys.end());
    // Keys {65} with the mouse become {65, 1, 2, 4}, and the result keeps that order.
    if (mouse) sequence.insert(sequence.end(), std::begin(keyviewer_mouse_buttons), std::end(keyviewer_mouse_buttons));
    auto pressed = collect_pressed_keys(*ports.input, sequence);
    // What was read while the player lost the front is not the player's: it is dropped.
    if (!is_roblox_foreground(ports, processes)) return {};
    // With the player in front and nothing held, the result is active with an empty list.
    return PressedKeys{true, std::move(pressed)};
}

}  // namespace qel::infra
