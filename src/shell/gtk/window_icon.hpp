#pragma once
// The windows' default icon: the application's logo rendered at the sizes window managers and task bars pick
// from, set once before any window opens so that every window (main, monitor, key viewer) carries it.

#include <span>
#include <vector>

namespace qel::shell {

// The square sizes the icon is rendered at, smallest first.
inline constexpr int kWindowIconSizes[] = {16, 24, 32, 48, 64, 256};

// Renders `svg` at each size and makes the list the toolkit's default window icon. Answers the sizes set; none
// (and no default icon) when the image cannot be rendered, which leaves start-up going on without one.
// Main thread, after the toolkit is initialised.
std::vector<int> set_default_window_icon(std::span<const unsigned char> svg);

}  // namespace qel::shell
