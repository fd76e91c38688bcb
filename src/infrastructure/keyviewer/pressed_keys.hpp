#pragma once
// Which of the watched keys and mouse buttons are held, read only while a sampled player process owns the
// foreground window, checked before and after the reading, so that keys typed into another program are never
// reported.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "infrastructure/performance/performance_snapshot.hpp"
#include "platform/input_state.hpp"

namespace qel::infra {

// The mouse buttons watched with `mouse`, in this order: left, right, middle.
inline constexpr std::uint16_t keyviewer_mouse_buttons[] = {1, 2, 4};

// Unix milliseconds at which a live process was created; nothing when it is gone or cannot be read.
using ProcessStartTime = std::function<std::optional<std::uint64_t>(std::uint32_t pid)>;

struct KeyReadPorts {
    platform::InputState* input = nullptr;  // none: nothing is in front, nothing is held
    ProcessStartTime started_at;            // empty: platform::process_started_at_unix_ms
};

struct PressedKeys {
    bool active = false;
    std::vector<std::uint16_t> pressed;

    bool operator==(const PressedKeys&) const = default;
};

// The codes of `sequence` that are held, in sequence order.
std::vector<std::uint16_t> collect_pressed_keys(platform::InputState& input, std::span<const std::uint16_t> sequence);

// Whether the foreground window's owner is the first sampled player process with its pid and that process is
// still the same instance (its creation time equals `startedAtUnixMs`), so a reused pid never passes.
bool is_roblox_foreground(const KeyReadPorts& ports, std::span<const PlayerProcess> processes);

// The keys in their order, then the mouse buttons when `mouse`; `active` only when the player was in front both
// before and after, and nothing pressed otherwise.
PressedKeys read_pressed_keys(const KeyReadPorts& ports, std::span<const std::uint16_t> keys, bool mouse,
                              std::span<const PlayerProcess> processes);

}  // namespace qel::infra
