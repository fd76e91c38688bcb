#pragma once
// The application's logo as the executable carries it: the same SVG file the page draws its mark from, from which
// the shell renders the windows' default icon.

#include <span>

namespace qel::config {

// The SVG document's bytes (generated at build time from web/src/assets/qel-mark.svg).
std::span<const unsigned char> app_icon_svg();

}  // namespace qel::config
