#pragma once
// The one table from Windows virtual-key codes (the codes the settings keep) to X keysyms. A code stands for
// every keysym listed for it: Shift is held when either Shift key is. Mouse buttons are not keys and are absent.

#include <X11/X.h>

#include <cstdint>
#include <span>

namespace qel::platform::x11 {

// The keysyms of `virtual_key`, empty when the code has none.
std::span<const KeySym> keysyms_for_virtual_key(std::uint16_t virtual_key);

}  // namespace qel::platform::x11
