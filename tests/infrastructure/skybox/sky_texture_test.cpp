// The sky texture file: the header against the format's table, the pixel order and conversions, the refusals,
// and ImageMagick reading the written file back.

#include "infrastructure/skybox/sky_texture.hpp"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/process_runner.hpp"
#include "common/temp_dir.hpp"
#include "infrastructure/skybox/png_codec.hpp"
#include "infrastructure/skybox/sky_image_helpers.hpp"

namespace qel::infra {
namespace {

namespace fs = std::filesystem;
using test::magick;
using test::read_bytes;
using test::TempDir;
using test::write_bytes;

// Reads a little-endian number by going from the highest byte down: 7C 00 00 00 gives 124. The
// cast to unsigned char keeps bytes from 0x80 up from being sign-extended into the result.
std::uint32_t u32_at(const std::string& bytes, std::size_t offset) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[offset + i]);
    return v;
}

// A face PNG (512 × 512 unless said otherwise) whose samples are set by `sample(x, y, channel)`.
template <class Sample>
std::string face_png(std::uint32_t channels, std::uint32_t depth, Sample sample, std::uint32_t w = 512,
                     std::uint32_t h = 512) {
    auto png = encode_png(test::picture_of(w, h, channels, depth, sample), 1);
    if (!png) throw std::runtime_error("encoding failed");
    return *png;
}

// The pixel (x, y) of a texture as blue, green, red, alpha.
std::vector<unsigned> texel(const std::string& dds, std::uint32_t x, std::uint32_t y) {
    // The row length of 512 is fixed here, so this works for full-size textures only. Pixel (0, 1)
    // starts 512 * 4 = 2048 bytes after the header.
    const std::size_t at = sky_texture_header_size + (std::size_t{y} * 512 + x) * 4;
    return {static_cast<unsigned char>(dds[at]), static_cast<unsigned char>(dds[at + 1]),
            static_cast<unsigned char>(dds[at + 2]), static_cast<unsigned char>(dds[at + 3])};
}

TEST(SkyTexture, HeaderIsExactlyTheTable) {
    const auto dds = encode_sky_texture(face_png(4, 8, [](auto, auto, auto) { return 1u; }));
    ASSERT_TRUE(dds);
    // 128 header bytes and 512 * 512 * 4 = 1,048,576 pixel bytes, with nothing after them.
    ASSERT_EQ(dds->size(), 1'048'704u);
    EXPECT_EQ(dds->substr(0, 4), "DDS ");
    // Offsets count from the start of the file, with the four magic bytes included. The 2048 at
    // offset 20 is one row, 512 * 4 bytes. The masks from 92 on, read little-endian, put blue in a
    // pixel's first byte and red in its third, which is the order `texel` reads.
    const std::vector<std::pair<std::size_t, std::uint32_t>> fields = {
        {4, 124}, {8, 0x100F}, {12, 512}, {16, 512}, {20, 2048}, {24, 0}, {28, 1},
        {76, 32}, {80, 0x41}, {84, 0}, {88, 32}, {92, 0x00FF0000}, {96, 0x0000FF00}, {100, 0x000000FF},
        {104, 0xFF000000}, {108, 0x1000}, {112, 0}, {116, 0}, {120, 0}, {124, 0},
    };
    for (const auto& [offset, value] : fields) EXPECT_EQ(u32_at(*dds, offset), value) << "offset " << offset;
    // The eleven words between the last size field and the pixel format block must stay zero.
    for (std::size_t offset = 32; offset < 76; offset += 4) EXPECT_EQ(u32_at(*dds, offset), 0u) << offset;
}

TEST(SkyTexture, PixelsAreBgraTopRowFirstWithoutOtherConversion) {
    // RGBA: one marked pixel at each corner, the rest a pattern.
    const auto rgba = face_png(4, 8, [](std::uint32_t x, std::uint32_t y, std::uint32_t c) -> unsigned {
        if (x == 0 && y == 0) return 10 + 10 * c;        // 10, 20, 30, 40
        if (x == 511 && y == 511) return 200 + c;        // 200, 201, 202, 203
        return (x + 3 * y + 50 * c) % 256;
    });
    const auto dds = encode_sky_texture(rgba);
    ASSERT_TRUE(dds);
    // Red went in as 10 and comes out third, behind blue and green; alpha keeps its place.
    EXPECT_EQ(texel(*dds, 0, 0), (std::vector<unsigned>{30, 20, 10, 40}));
    EXPECT_EQ(dds->substr(dds->size() - 4), std::string("\xca\xc9\xc8\xcb", 4))
        << "the bottom-right pixel ends the file";
    // Red is 907 % 256 = 139. Rows written bottom first would show row 211 here, with red 640 %
    // 256 = 128, so a flip cannot pass.
    EXPECT_EQ(texel(*dds, 7, 300), (std::vector<unsigned>{(7 + 900 + 100) % 256, (7 + 900 + 50) % 256, (7 + 900) % 256,
                                                          (7 + 900 + 150) % 256}));

    // Each source layout is checked at one pixel whose values need no wrapping: x + y = 14 and x *
    // y = 45. In the 16-bit case 0x1280 is 4736, and 4736 / 257 = 18.4 rounds to 0x12, while
    // adding 0x80 and dropping the low byte would give 0x13. Its alpha of 0 also shows that
    // colours are not multiplied by alpha.
    struct Case {
        std::string name;
        std::string png;
        std::vector<unsigned> at_5_9;  // B, G, R, A of pixel (5, 9)
    } cases[] = {
        {"rgb gets opaque alpha", face_png(3, 8, [](auto x, auto y, auto c) { return x + y + 60 * c; }),
         {5 + 9 + 120, 5 + 9 + 60, 5 + 9, 255}},
        {"grey spreads to all three", face_png(1, 8, [](auto x, auto y, auto) { return x * y; }), {45, 45, 45, 255}},
        {"grey + alpha", face_png(2, 8, [](auto, auto, auto c) { return c ? 77u : 130u; }), {130, 130, 130, 77}},
        {"16-bit rounded to 8",
         face_png(4, 16, [](auto, auto, auto c) { return std::vector<unsigned>{0x1280, 0x127F, 65535, 0}[c]; }),
         {255, 0x12, 0x12, 0}},
    };
    for (const auto& c : cases) {
        const auto out = encode_sky_texture(c.png);
        ASSERT_TRUE(out) << c.name;
        EXPECT_EQ(texel(*out, 5, 9), c.at_5_9) << c.name;
    }
}

TEST(SkyTexture, AnythingButA512SquarePngIsRefused) {
    const std::string good = face_png(3, 8, [](auto, auto, auto) { return 9u; });
    std::string damaged = good;
    // XOR with a non-zero value is sure to change the byte, whatever the encoder put there.
    damaged[good.size() / 2] ^= 0x5A;
    // The 8-byte PNG signature and the 25-byte IHDR chunk: the right size is announced, but no
    // pixel data follows.
    std::string announced_only = good.substr(0, 33);
    // Width and height fill bytes 16 to 23 of a PNG, so 23 bytes cut the height short by one. The
    // last case has 512 and 512 at exactly that place behind sixteen wrong bytes. Its explicit
    // length of 8 is needed because the literal contains zero bytes.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"512 x 511", face_png(3, 8, [](auto, auto, auto) { return 9u; }, 512, 511)},
        {"1024 x 1024", face_png(3, 8, [](auto, auto, auto) { return 9u; }, 1024, 1024)},
        {"23 bytes", good.substr(0, 23)},
        {"empty", ""},
        {"header alone", announced_only},
        {"damaged data", damaged},
        {"right size bytes, no PNG", std::string(16, 'x') + std::string("\0\0\2\0\0\0\2\0", 8) + "rest"},
    };
    for (const auto& [name, bytes] : cases) {
        const auto out = encode_sky_texture(bytes);
        ASSERT_FALSE(out) << name;
        EXPECT_EQ(out.error(), new_app_error("SKY_IMAGE_FORMAT")) << name;
    }
}

TEST(SkyTexture, ImageMagickReadsTheWrittenFileBack) {
    TempDir dir;
    // Alpha runs from 128 to 255, so no pixel is fully transparent. At (300, 77) the samples are
    // 44, 77, 121 and 211.
    const auto ramps = [](std::uint32_t x, std::uint32_t y, std::uint32_t c) -> unsigned {
        return std::vector<unsigned>{x % 256, y % 256, (x + y) % 256, 255 - (x % 128)}[c];
    };
    const auto dds = encode_sky_texture(face_png(4, 8, ramps));
    ASSERT_TRUE(dds);
    write_bytes(dir / "sky512_up.dds", *dds);
    const auto described = test::run_process({"/usr/bin/identify", "-format", "%m %w %h %[channels]",
                                              (dir / "sky512_up.dds").string()},
                                             test::minimal_environment(), std::chrono::seconds(60));
    EXPECT_EQ(described.exit_code, 0) << described.err;
    EXPECT_EQ(described.out, "DDS 512 512 srgba") << described.out;
    // The four corners and one inner point, enough to show a flip, a swapped axis or a shifted
    // row.
    for (const auto& [x, y] : {std::pair{0u, 0u}, {511u, 0u}, {0u, 511u}, {300u, 77u}, {511u, 511u}}) {
        const std::string crop = std::to_string(1) + "x1+" + std::to_string(x) + "+" + std::to_string(y);
        const std::string rgba = magick({(dir / "sky512_up.dds").string(), "-crop", crop, "-depth", "8", "rgba:-"});
        // The braces build the string from single characters, so zero bytes count: (0, 0) expects
        // 0, 0, 0, 255 at full length. The order is RGBA although the file stores BGRA, so
        // ImageMagick must have followed the header's masks.
        const std::string expected{static_cast<char>(x % 256), static_cast<char>(y % 256),
                                   static_cast<char>((x + y) % 256), static_cast<char>(255 - (x % 128))};
        EXPECT_EQ(rgba, expected) << x << "," << y;
    }
}

}  // namespace
}  // namespace qel::infra
