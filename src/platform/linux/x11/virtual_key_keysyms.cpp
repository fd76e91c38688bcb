/*
 * Finds the X keysyms for a Windows virtual-key code. The irregular codes are searched in a fixed
 * table first; letters, digits, keypad digits and F-keys come from a second table computed at the
 * first such lookup. The returned spans point into these tables, so they stay valid and callers
 * own nothing.
 */
#include "platform/linux/x11/virtual_key_keysyms.hpp"

#include <X11/keysym.h>

#include <array>

namespace qel::platform::x11 {

namespace {

struct Entry {
    std::uint16_t virtual_key;
    // An entry with one keysym leaves the second at zero, which is NoSymbol.
    std::array<KeySym, 2> keysyms;  // NoSymbol pads
};

// Codes 16 to 18 stand for either side of a modifier, 160 to 165 for one side only.
constexpr Entry named_keys[] = {
    {8, {XK_BackSpace}},
    {9, {XK_Tab, XK_ISO_Left_Tab}},
    {13, {XK_Return, XK_KP_Enter}},
    {16, {XK_Shift_L, XK_Shift_R}},
    {17, {XK_Control_L, XK_Control_R}},
    {18, {XK_Alt_L, XK_Alt_R}},
    {19, {XK_Pause}},
    {20, {XK_Caps_Lock}},
    {27, {XK_Escape}},
    {32, {XK_space}},
    {33, {XK_Prior}},
    {34, {XK_Next}},
    {35, {XK_End}},
    {36, {XK_Home}},
    {37, {XK_Left}},
    {38, {XK_Up}},
    {39, {XK_Right}},
    {40, {XK_Down}},
    {45, {XK_Insert}},
    {46, {XK_Delete}},
    {106, {XK_KP_Multiply}},
    {107, {XK_KP_Add}},
    {109, {XK_KP_Subtract}},
    {110, {XK_KP_Decimal}},
    {111, {XK_KP_Divide}},
    {160, {XK_Shift_L}},
    {161, {XK_Shift_R}},
    {162, {XK_Control_L}},
    {163, {XK_Control_R}},
    {164, {XK_Alt_L}},
    {165, {XK_Alt_R}},
    {186, {XK_semicolon}},
    {187, {XK_equal}},
    {188, {XK_comma}},
    {189, {XK_minus}},
    {190, {XK_period}},
    {191, {XK_slash}},
    {192, {XK_grave}},
    {219, {XK_bracketleft}},
    {220, {XK_backslash}},
    {221, {XK_bracketright}},
    {222, {XK_apostrophe}},
};

// Letters, digits, keypad digits and F-keys run in step with their keysyms.
KeySym ranged_keysym(std::uint16_t code) {
    // Letters map to the lower-case keysyms: code 67, the letter C, gives XK_c.
    if (code >= 'A' && code <= 'Z') return XK_a + KeySym(code - 'A');
    if (code >= '0' && code <= '9') return XK_0 + KeySym(code - '0');
    if (code >= 96 && code <= 105) return XK_KP_0 + KeySym(code - 96);
    if (code >= 112 && code <= 123) return XK_F1 + KeySym(code - 112);
    return NoSymbol;
}

// One slot per code below 124, so that a span can point at it.
struct RangedTable {
    std::array<KeySym, 124> slots{};
    RangedTable() {
        for (std::uint16_t code = 0; code < slots.size(); ++code) slots[code] = ranged_keysym(code);
    }
};

}  // namespace

std::span<const KeySym> keysyms_for_virtual_key(std::uint16_t virtual_key) {
    for (const Entry& entry : named_keys) {
        if (entry.virtual_key != virtual_key) continue;
        const std::size_t count = entry.keysyms[1] == NoSymbol ? 1 : 2;
        return std::span<const KeySym>(entry.keysyms.data(), count);
    }
    static const RangedTable ranged;
    // The size test comes first, as codes from 124 up have no slot.
    if (virtual_key < ranged.slots.size() && ranged.slots[virtual_key] != NoSymbol)
        return std::span<const KeySym>(&ranged.slots[virtual_key], 1);
    return {};
}

}  // namespace qel::platform::x11
