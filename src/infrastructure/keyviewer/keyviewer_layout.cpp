/*
 * Derives the window geometry in steps that build on each other: rows from the key count, logical
 * size from the rows and the scale setting, physical size from the monitor's scale factor, and
 * position from the space the physical size leaves free. The remaining two functions convert
 * physical values back to whole logical ones for comparison with a real window.
 */
#include "infrastructure/keyviewer/keyviewer_layout.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qel::infra {

namespace {

constexpr double base_width = 400;
constexpr double margin = 32;
constexpr double row_height = 56;
constexpr double height_allowance = 24;
constexpr std::int64_t percent = 100;

std::int32_t place_on(std::int32_t edge, std::int32_t monitor_extent, std::uint32_t window_extent,
                      std::uint16_t percentage) {
    // A window larger than the monitor sits at its edge; 64-bit steps so that no product can overflow.
    const auto window = static_cast<std::int32_t>(std::min<std::uint32_t>(window_extent, INT32_MAX));
    // The percentage divides the free space, not the monitor: 1920 pixels with a 432 pixel window
    // leave 1488, so 50 gives an offset of 744 and 100 puts the window flush with the far edge.
    const std::int64_t free = std::max<std::int64_t>(0, std::int64_t{monitor_extent} - window);
    const auto offset = free * percentage / percent;
    return static_cast<std::int32_t>(static_cast<std::int64_t>(edge) + offset);
}

}  // namespace

std::uint32_t keyviewer_rows(std::size_t key_count, bool mouse) {
    std::uint32_t rows = 0;
    if (key_count <= 4) rows = 1;
    else if (key_count <= 9) rows = 2;
    else rows = static_cast<std::uint32_t>(2 + (key_count - 9 + 4) / 5);
    return rows + (mouse ? 1 : 0);
}

std::uint32_t to_physical_pixels(double logical, double scale_factor) {
    const double value = std::round(logical * scale_factor);  // std::round takes halves away from zero
    // Written as a negation so that NaN also ends here, because converting it to an integer is
    // undefined.
    if (!(value > 0)) return 0;
    if (value >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(value);
}

bool reaches_physical_size(double logical, std::uint32_t physical, double scale_factor) {
    if (!(scale_factor > 0)) return false;
    return std::round(logical) == std::round(static_cast<double>(physical) / scale_factor);
}

double reachable_logical_position(std::int32_t physical, double scale_factor) {
    if (!(scale_factor > 0)) return physical;
    // A quotient that should be whole may come out a hair below it (1.1 is not exact in binary).
    return std::floor(static_cast<double>(physical) / scale_factor + 1e-9);
}

KeyViewerGeometry layout_keyviewer_geometry(const domain::KeyViewerSettings& settings, const LayoutMonitor& monitor) {
    KeyViewerGeometry geometry;
    geometry.rows = keyviewer_rows(settings.keys.size(), settings.mouse);
    const double s = settings.scale / 100.0;
    // The margin is added after scaling and stays 32: a scale of 150 gives a width of 632, not
    // 648.
    geometry.logical_width = base_width * s + margin;
    geometry.logical_height = (geometry.rows * row_height + height_allowance) * s + margin;
    geometry.physical_width = to_physical_pixels(geometry.logical_width, monitor.scale_factor);
    geometry.physical_height = to_physical_pixels(geometry.logical_height, monitor.scale_factor);
    geometry.x = place_on(monitor.x, monitor.width, geometry.physical_width, settings.x);
    geometry.y = place_on(monitor.y, monitor.height, geometry.physical_height, settings.y);
    return geometry;
}

}  // namespace qel::infra
