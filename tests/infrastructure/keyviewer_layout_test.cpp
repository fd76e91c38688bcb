#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "infrastructure/keyviewer/keyviewer_layout.hpp"

namespace qel::infra {
namespace {

domain::KeyViewerSettings settings_with(std::size_t keys, bool mouse, std::uint16_t scale, std::uint16_t x,
                                        std::uint16_t y) {
    domain::KeyViewerSettings settings;
    settings.enabled = true;
    settings.mouse = mouse;
    for (std::size_t i = 0; i < keys; ++i) settings.keys.push_back(static_cast<std::uint16_t>(65 + i));
    settings.scale = scale;
    settings.x = x;
    settings.y = y;
    return settings;
}

// Every combination of the sizes the settings allow against the formulas, worked out here independently: rows
// from a written-out table, the size from the base width, margin, row height and allowance, the place from the
// free space of the monitor.
TEST(KeyViewerLayout, SizeAndPlaceFollowKeysMouseScaleMonitorAndPercentages) {
    const std::map<std::size_t, std::uint32_t> key_rows{{1, 1},  {4, 1},  {5, 2},  {9, 2}, {10, 3},
                                                        {14, 3}, {15, 4}, {19, 4}, {20, 5}};
    const LayoutMonitor base{-1280, 40, 0, 0, 1};
    for (const auto& [keys, rows] : key_rows) {
        for (const bool mouse : {false, true}) {
            for (const std::uint16_t scale : {60, 100, 150}) {
                for (const double factor : {1.0, 1.25, 2.0}) {
                    for (const std::uint16_t percent : {0, 50, 100}) {
                        LayoutMonitor monitor = base;
                        monitor.width = static_cast<std::int32_t>(1920 * factor);
                        monitor.height = static_cast<std::int32_t>(1080 * factor);
                        monitor.scale_factor = factor;
                        const auto got = layout_keyviewer_geometry(
                            settings_with(keys, mouse, scale, percent, 100 - percent), monitor);
                        const std::string where = std::to_string(keys) + " keys, mouse " + std::to_string(mouse) +
                                                  ", scale " + std::to_string(scale) + ", factor " +
                                                  std::to_string(factor) + ", at " + std::to_string(percent);
                        const std::uint32_t all_rows = rows + (mouse ? 1 : 0);
                        const double s = scale / 100.0;
                        const double width = 400 * s + 32, height = (all_rows * 56 + 24) * s + 32;
                        const auto w = static_cast<std::uint32_t>(std::floor(width * factor + 0.5));
                        const auto h = static_cast<std::uint32_t>(std::floor(height * factor + 0.5));
                        EXPECT_EQ(got.rows, all_rows) << where;
                        EXPECT_DOUBLE_EQ(got.logical_width, width) << where;
                        EXPECT_DOUBLE_EQ(got.logical_height, height) << where;
                        EXPECT_EQ(got.physical_width, w) << where;
                        EXPECT_EQ(got.physical_height, h) << where;
                        EXPECT_EQ(got.x, monitor.x + (monitor.width - std::int32_t(w)) * percent / 100) << where;
                        EXPECT_EQ(got.y, monitor.y + (monitor.height - std::int32_t(h)) * (100 - percent) / 100)
                            << where;
                    }
                }
            }
        }
    }
}

TEST(KeyViewerLayout, WorkedExamples) {
    struct Case {
        std::size_t keys;
        bool mouse;
        std::uint16_t scale;
        double factor;
        std::uint32_t rows;
        double width, height;
        std::uint32_t w, h;
    };
    const Case cases[] = {
        {4, false, 100, 1.5, 1, 432, 112, 648, 168},
        {20, true, 150, 1, 6, 632, 572, 632, 572},
        {9, false, 60, 1, 2, 272, 113.6, 272, 114},  // the fraction is kept logically, rounded physically
    };
    for (const Case& c : cases) {
        const auto got = layout_keyviewer_geometry(settings_with(c.keys, c.mouse, c.scale, 0, 0),
                                                   LayoutMonitor{0, 0, 3840, 2160, c.factor});
        EXPECT_EQ(got.rows, c.rows) << c.keys;
        EXPECT_DOUBLE_EQ(got.logical_width, c.width) << c.keys;
        EXPECT_NEAR(got.logical_height, c.height, 1e-9) << c.keys;
        EXPECT_EQ(got.physical_width, c.w) << c.keys;
        EXPECT_EQ(got.physical_height, c.h) << c.keys;
    }
}

TEST(KeyViewerLayout, AWindowLargerThanItsMonitorSitsAtTheTopLeftCorner) {
    const auto got = layout_keyviewer_geometry(settings_with(20, true, 150, 100, 100), LayoutMonitor{300, 200, 500, 400, 1});
    EXPECT_EQ(got.x, 300);
    EXPECT_EQ(got.y, 200);
}

TEST(KeyViewerLayout, PhysicalPixelsRoundHalvesUpAndClamp) {
    EXPECT_EQ(to_physical_pixels(113.5, 1), 114u);
    EXPECT_EQ(to_physical_pixels(113.49, 1), 113u);
    EXPECT_EQ(to_physical_pixels(-3, 1), 0u);
    EXPECT_EQ(to_physical_pixels(1e12, 10), 4294967295u);
}

// The toolkit keeps whole logical sizes: a window asked for 113.6 reports 114 and must count as sized, or every
// answer would resize it again.
TEST(KeyViewerLayout, AReachableWholeSizeCountsAsTheTarget) {
    EXPECT_TRUE(reaches_physical_size(114, 114, 1));
    EXPECT_TRUE(reaches_physical_size(432, 540, 1.25));
    EXPECT_TRUE(reaches_physical_size(57, 114, 2));
    EXPECT_TRUE(reaches_physical_size(57, 113, 2));  // 56.5 is not reachable; 57 is the nearest
    EXPECT_FALSE(reaches_physical_size(113, 114, 1));
    EXPECT_FALSE(reaches_physical_size(400, 540, 1.25));
}

// The toolkit places windows at whole logical pixels: an odd physical place at factor 2 is reached one physical
// pixel before it, never past it (a window at the right or bottom edge stays on the monitor, also on a monitor
// left of the primary one), and a place that is whole comes out whole where the factor has no exact binary form.
TEST(KeyViewerLayout, APositionIsTheWholeLogicalPlaceAtOrBeforeIt) {
    struct Case {
        std::int32_t physical;
        double factor;
        double logical;
    };
    const Case cases[] = {{41, 2, 20},       {40, 2, 20},     {853, 2, 426},  {-3840, 2, -1920},
                          {-3839, 2, -1920}, {1380, 1.25, 1104}, {33, 1.1, 30}, {1523, 1, 1523}};
    for (const Case& c : cases)
        EXPECT_EQ(reachable_logical_position(c.physical, c.factor), c.logical) << c.physical << " at " << c.factor;
}

}  // namespace
}  // namespace qel::infra
