// The scaling to a 512 × 512 face on pictures made in memory: the geometry table, hand-worked pixels, and the
// filter's formula checked directly (in double, over the whole 2-D sum) at pixels spread over the face.

#include "infrastructure/skybox/sky_face_resize.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "infrastructure/skybox/sky_image_helpers.hpp"

namespace qel::infra {
namespace {

using test::sample_of;

// A w × h picture whose samples follow a fixed pattern; 16-bit ones span the whole range.
SkyImage pattern(std::uint32_t width, std::uint32_t height, std::uint32_t channels, std::uint32_t depth = 8) {
    const unsigned levels = depth == 16 ? 65536 : 256;
    return test::picture_of(width, height, channels, depth, [&](std::uint32_t x, std::uint32_t y, std::uint32_t c) {
        return (x * 37u + y * 11u + c * 101u + (x * y) % 53u) * 977u % levels;
    });
}

TEST(SkyFaceGeometry, ScaleCoversTheSquareAndTheCropIsCentredWithTheOddPixelCutLast) {
    struct Case {
        std::uint32_t w, h;
        std::uint64_t W, H, column, row;
    } cases[] = {
        {1024, 512, 1024, 512, 256, 0},  // s = 1: no scaling, columns 256 to 767
        {512, 1024, 512, 1024, 0, 256},
        {512, 512, 512, 512, 0, 0},
        {1000, 600, 853, 512, 170, 0},   // 853.33 rounds down; the odd excess leaves column 170
        {600, 1000, 512, 853, 0, 170},
        {1, 1, 512, 512, 0, 0},
        {1, 4096, 512, 2'097'152, 0, 1'048'320},
        {4096, 1, 2'097'152, 512, 1'048'320, 0},
        {4096, 4096, 512, 512, 0, 0},
        {3, 2, 768, 512, 128, 0},
        {1023, 1024, 512, 513, 0, 0},    // 512.5 rounds away from zero; the odd row is cut at the bottom
    };
    for (const auto& c : cases) {
        const auto g = sky_face_geometry(c.w, c.h);
        EXPECT_EQ(g.scaled_width, c.W) << c.w << "x" << c.h;
        EXPECT_EQ(g.scaled_height, c.H) << c.w << "x" << c.h;
        EXPECT_EQ(g.first_column, c.column) << c.w << "x" << c.h;
        EXPECT_EQ(g.first_row, c.row) << c.w << "x" << c.h;
    }
}

TEST(SkyFaceResize, UnscaledPicturesAreCutNotResampled) {
    for (const auto& [w, h, depth] : {std::tuple{1024u, 512u, 8u}, {512u, 1024u, 16u}, {512u, 512u, 8u}}) {
        const SkyImage source = pattern(w, h, 3, depth);
        const SkyImage face = resize_to_sky_face(source);
        ASSERT_EQ(face.width, 512u);
        ASSERT_EQ(face.height, 512u);
        ASSERT_EQ(face.bit_depth, depth);
        const std::uint32_t dx = (w - 512) / 2, dy = (h - 512) / 2;
        bool same = true;
        for (std::uint32_t y = 0; y < 512 && same; ++y)
            for (std::uint32_t x = 0; x < 512 && same; ++x)
                for (std::uint32_t c = 0; c < 3; ++c)
                    same = same && sample_of(face, x, y, c) == sample_of(source, x + dx, y + dy, c);
        EXPECT_TRUE(same) << w << "x" << h;
    }
}

TEST(SkyFaceResize, HandWorkedPixelsOfAnEnlargement) {
    // 2 × 2 grey, left column 0, right column 200: enlarged 256 times. Output column 0 samples at 0.5 / 256,
    // inside the first pixel's half: only pixel 0 is in reach. Column 256 samples at 256.5 / 256 = 1.00195:
    // weights 1 - |0.5 - 1.00195| = 0.49805 and 1 - |1.5 - 1.00195| = 0.50195, already summing to 1.
    SkyImage source{2, 2, 1, 8, {0, 200, 0, 200}};
    const SkyImage face = resize_to_sky_face(source);
    EXPECT_EQ(sample_of(face, 0, 0, 0), 0u);
    EXPECT_EQ(sample_of(face, 511, 511, 0), 200u);
    EXPECT_EQ(sample_of(face, 256, 100, 0), 100u);  // 200 × 0.50195 = 100.39
    EXPECT_EQ(sample_of(face, 255, 100, 0), 100u);  // centre 255.5 / 256: 200 × 0.49805 = 99.6
    EXPECT_EQ(sample_of(face, 320, 0, 0), 150u);     // centre 1.252: 200 × 0.752 = 150.4

    // A single pixel fills the whole face.
    SkyImage dot{1, 1, 4, 8, {9, 99, 199, 250}};
    const SkyImage filled = resize_to_sky_face(dot);
    for (const auto& [x, y] : {std::pair{0u, 0u}, {511u, 0u}, {300u, 511u}})
        for (std::uint32_t c = 0; c < 4; ++c) EXPECT_EQ(sample_of(filled, x, y, c), dot.pixels[c]);
}

// The filter as written down, one axis: the normalised weights of the source pixels for output index `i`.
std::vector<std::pair<std::uint32_t, double>> formula_weights(std::uint32_t length, std::uint64_t scaled,
                                                               std::uint64_t i) {
    const double factor = static_cast<double>(scaled) / length;
    const double width = std::max(1.0, 1.0 / factor);  // support 1, widened when shrinking
    const double centre = (static_cast<double>(i) + 0.5) / factor;
    std::vector<std::pair<std::uint32_t, double>> weights;
    double sum = 0;
    for (std::uint32_t j = 0; j < length; ++j) {
        const double w = std::max(0.0, 1.0 - std::fabs((j + 0.5 - centre) / width));
        if (w > 0) {
            weights.emplace_back(j, w);
            sum += w;
        }
    }
    for (auto& [j, w] : weights) w /= sum;
    return weights;
}

double formula_sample(const SkyImage& source, std::uint64_t sx, std::uint64_t sy, std::uint32_t c) {
    const auto g = sky_face_geometry(source.width, source.height);
    double value = 0;
    for (const auto& [row, wy] : formula_weights(source.height, g.scaled_height, sy))
        for (const auto& [column, wx] : formula_weights(source.width, g.scaled_width, sx))
            value += wx * wy * sample_of(source, column, row, c);
    return value;
}

TEST(SkyFaceResize, ScaledFacesFollowTheTriangleFilterFormula) {
    struct Case {
        std::uint32_t w, h, channels, depth;
    } cases[] = {
        {1000, 600, 3, 8},  // shrinking along both axes, cropped left and right
        {600, 1000, 2, 8},  // cropped top and bottom
        {300, 200, 4, 8},   // enlarging
        {700, 520, 3, 16},  // 16-bit samples stay 16-bit
        {1, 4096, 1, 8},    // a huge scaled height of which only the window is made
        {4096, 1, 3, 8},
        {4096, 37, 1, 16},
    };
    const std::pair<std::uint32_t, std::uint32_t> probes[] = {{0, 0}, {511, 511}, {0, 511}, {511, 0}, {256, 256},
                                                              {17, 400}, {333, 3}, {128, 129}};
    for (const auto& c : cases) {
        const SkyImage source = pattern(c.w, c.h, c.channels, c.depth);
        const SkyImage face = resize_to_sky_face(source);
        ASSERT_EQ(face.width, 512u);
        ASSERT_EQ(face.height, 512u);
        ASSERT_EQ(face.channels, c.channels);
        ASSERT_EQ(face.bit_depth, c.depth);
        const auto g = sky_face_geometry(c.w, c.h);
        for (const auto& [x, y] : probes) {
            for (std::uint32_t ch = 0; ch < c.channels; ++ch) {
                const double expected = formula_sample(source, g.first_column + x, g.first_row + y, ch);
                // The face sums in float: within one level of the rounded double sum.
                EXPECT_NEAR(static_cast<double>(sample_of(face, x, y, ch)), std::round(expected), 1.0)
                    << c.w << "x" << c.h << " at " << x << "," << y << " channel " << ch;
            }
        }
    }
}

}  // namespace
}  // namespace qel::infra
