#pragma once
// What the key viewer asks of the desktop: whether a key or mouse button is held at this moment, and which
// process owns the window in front. Keys and buttons are named by Windows virtual-key codes, the codes the
// settings keep.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qel::platform {

class InputState {
public:
    virtual ~InputState() = default;
    // Whether the key or button is held now. A code the desktop has no key for is never held; so is every code
    // while the desktop cannot be asked.
    virtual bool is_held(std::uint16_t virtual_key) = 0;
    // The process id of the owner of the foreground (active) window; nothing when there is no such window or its
    // owner cannot be told.
    virtual std::optional<std::uint32_t> foreground_window_pid() = 0;
};

// One connection to the desktop named by `display` (DISPLAY when empty); nothing when there is no desktop.
std::unique_ptr<InputState> open_input_state(const std::string& display = {});

}  // namespace qel::platform
