#pragma once
// Where the key-viewer window goes and how large it is, from its settings and the monitor it is on. Pure
// arithmetic: the window requests themselves are made by the caller.

#include <cstdint>

#include "domain/settings.hpp"

namespace qel::infra {

// A monitor in physical pixels with its scale factor (physical pixels per logical one).
struct LayoutMonitor {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    double scale_factor = 1;
};

struct KeyViewerGeometry {
    std::uint32_t rows = 0;
    double logical_width = 0;  // what the window is sized to
    double logical_height = 0;
    std::uint32_t physical_width = 0;  // the same at the monitor's scale, to the nearest pixel
    std::uint32_t physical_height = 0;
    std::int32_t x = 0;  // top-left corner in physical pixels
    std::int32_t y = 0;

    bool operator==(const KeyViewerGeometry&) const = default;
};

// Rows of key tiles: a first row of 4, then rows of 5; one more for the mouse row.
std::uint32_t keyviewer_rows(std::size_t key_count, bool mouse);

KeyViewerGeometry layout_keyviewer_geometry(const domain::KeyViewerSettings& settings, const LayoutMonitor& monitor);

// Half away from zero, clamped to 0 ... 4294967295.
std::uint32_t to_physical_pixels(double logical, double scale_factor);

// Whether a window whose size the toolkit reports as `logical` (whole logical pixels, the only sizes it can take)
// already has the physical size `physical` at `scale_factor`: the nearest whole logical size to `physical` is
// the one the window reaches when asked for it, so comparing against that never resizes it on every answer.
bool reaches_physical_size(double logical, std::uint32_t physical, double scale_factor);

// The whole logical coordinate a window is placed at for the physical coordinate `physical`: the toolkit places
// windows at whole logical pixels, so at a scale factor of 2 an odd physical coordinate cannot be reached. The
// nearest one at or before it, so that a window placed against the monitor's right or bottom edge stays on it.
// Comparing the window's position with this (not with `physical`) is what keeps a steady window from being moved
// on every answer.
double reachable_logical_position(std::int32_t physical, double scale_factor);

}  // namespace qel::infra
