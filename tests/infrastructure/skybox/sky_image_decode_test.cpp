// Decoding picked pictures made by ImageMagick at test time: every colour type keeps its samples (checked against
// ImageMagick's own reading), and the size, memory and format limits refuse what they must.

#include "infrastructure/skybox/sky_image_decode.hpp"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/temp_dir.hpp"
#include "infrastructure/skybox/sky_image_helpers.hpp"

namespace qel::infra {
namespace {

namespace fs = std::filesystem;
using test::magick;
using test::make_picture;
using test::read_bytes;
using test::sample_of;
using test::TempDir;

// The decoded picture as RGBA at its own depth, the layout ImageMagick's "rgba" map gives.
std::vector<unsigned> as_rgba(const SkyImage& image) {
    // Four values are appended per pixel, row by row from the top, so pixel (x, y) starts at index
    // (y * width + x) * 4. The order has to match the raw dump, because the caller compares the
    // two lists index by index.
    std::vector<unsigned> out;
    // A picture without an alpha channel gets the largest sample of its own depth as alpha, so it
    // compares equal to an opaque pixel in ImageMagick's reading.
    const unsigned opaque = image.bit_depth == 16 ? 65535 : 255;
    for (std::uint32_t y = 0; y < image.height; ++y) {
        for (std::uint32_t x = 0; x < image.width; ++x) {
            // One or two channels mean grey, whose single sample is repeated for green and blue.
            // Channel 1 of a two-channel picture is alpha and must not be taken for green.
            const bool grey = image.channels <= 2;
            const unsigned r = sample_of(image, x, y, 0);
            out.push_back(r);
            out.push_back(grey ? r : sample_of(image, x, y, 1));
            out.push_back(grey ? r : sample_of(image, x, y, 2));
            // Alpha is the last channel where there is one: index 1 of two, index 3 of four.
            out.push_back(image.channels == 2 || image.channels == 4 ? sample_of(image, x, y, image.channels - 1)
                                                                     : opaque);
        }
    }
    return out;
}

// ImageMagick's reading of the file as one number per sample. `depth` must be 8 or 16, as it also
// sets the step through the bytes: at 16 each pair is joined high byte first, so 0x12, 0x34
// becomes 0x1234 = 4660.
std::vector<unsigned> magick_rgba(const fs::path& file, int depth) {
    const auto raw = test::magick_samples(file, "rgba", depth);
    std::vector<unsigned> out;
    for (std::size_t i = 0; i < raw.size(); i += depth / 8) {
        out.push_back(depth == 16 ? (raw[i] << 8 | raw[i + 1]) : raw[i]);
    }
    return out;
}

// One picture to make and what its decoding must give. The name is more than a label: the test
// looks up the expected PNG header by it, and the ending "with tRNS" asks for a further check, so
// renaming a case can silently drop its checks.
struct DecodeCase {
    std::string name;
    std::string file;  // the name it is written under (the extension says nothing to the decoder)
    std::string prefix;
    std::vector<std::string> options;
    std::uint32_t channels;
    // Depth of the decoded samples, not of the file: the 1-bit grey case expects 8. ImageMagick is
    // asked for the same depth, so both sides share one scale.
    std::uint32_t depth;
    unsigned tolerance;  // against ImageMagick's reading, per sample
    // Left empty, the file itself is read for the comparison.
    std::vector<std::string> oracle_options = {};  // how ImageMagick turns the file into RGB for the comparison
};

// Each case is written by ImageMagick, checked to be the intended kind of file, decoded, and
// compared with ImageMagick's own samples.
TEST(SkyImageDecode, EveryColourTypeKeepsItsSamples) {
    TempDir dir;
    const std::vector<DecodeCase> cases = {
        {"png grey", "grey.png", "", {"-colorspace", "Gray", "-define", "png:color-type=0", "-depth", "8"}, 1, 8, 0},
        {"png grey 1-bit", "bits.png", "",
         {"-colorspace", "Gray", "-threshold", "50%", "-define", "png:color-type=0", "-define", "png:bit-depth=1"},
         1, 8, 0},
        {"png grey + alpha", "ga.png", "",
         {"-colorspace", "Gray", "-alpha", "set", "-channel", "A", "-fx", "i/w", "+channel", "-define",
          "png:color-type=4", "-depth", "8"},
         2, 8, 0},
        {"png palette with tRNS", "palette.png", "PNG8:",
         {"-alpha", "set", "-channel", "A", "-fx", "i<10&&j<10?0:1", "+channel", "-colors", "16"}, 4, 8, 0},
        {"png rgb", "rgb.png", "PNG24:", {}, 3, 8, 0},
        // One colour marked transparent by a tRNS chunk: an alpha channel, as for a palette.
        {"png rgb with tRNS", "rgbt.png", "PNG24:", {"-fill", "blue", "-draw", "point 1,1", "-transparent", "blue"},
         4, 8, 0},
        {"png grey with tRNS", "greyt.png", "",
         {"-fill", "black", "-draw", "point 1,1", "-transparent", "black", "-colorspace", "Gray", "-define",
          "png:color-type=0", "-depth", "8"},
         2, 8, 0},
        {"png rgba", "rgba.png", "PNG32:", {"-alpha", "set", "-channel", "A", "-fx", "j/h", "+channel"}, 4, 8, 0},
        {"png 16-bit rgb", "deep.png", "PNG48:", {}, 3, 16, 0},
        {"png 16-bit grey", "deepgrey.png", "", {"-colorspace", "Gray", "-depth", "16"}, 1, 16, 0},
        {"png interlaced", "laced.png", "PNG24:", {"-interlace", "PNG"}, 3, 8, 0},
        {"jpeg rgb", "photo.jpg", "", {"-quality", "90"}, 3, 8, 1},
        {"jpeg grey", "grey.jpg", "", {"-colorspace", "Gray"}, 1, 8, 1},
        {"jpeg progressive", "prog.jpg", "", {"-interlace", "JPEG"}, 3, 8, 1},
        {"jpeg cmyk", "ink.jpg", "", {"-colorspace", "CMYK"}, 3, 8, 3, {"-colorspace", "sRGB"}},
        {"jpeg named .png", "photo-named.png", "JPEG:", {}, 3, 8, 1},
        {"png named .jpg", "png-named.jpg", "PNG24:", {}, 3, 8, 0},
    };
    for (const auto& c : cases) {
        const fs::path file = dir / c.file;
        // Unequal sides expose swapped dimensions, and 37 is no multiple of 8: a 1-bit row takes 5
        // bytes, the last 3 bits being padding that must not turn into pixels.
        make_picture(file, 37, 23, c.prefix, c.options);
        // The fixture must really be of the kind it stands for: bit depth and colour type of its PNG header.
        const std::map<std::string, std::pair<int, int>> png_kinds = {
            {"png grey", {8, 0}},       {"png grey 1-bit", {1, 0}}, {"png grey + alpha", {8, 4}},
            {"png palette with tRNS", {8, 3}}, {"png rgb", {8, 2}}, {"png rgba", {8, 6}},
            {"png 16-bit rgb", {16, 2}}, {"png rgb with tRNS", {8, 2}}, {"png grey with tRNS", {8, 0}},
            {"png 16-bit grey", {16, 0}}, {"png interlaced", {8, 2}},
        };
        // JPEGs and the two misnamed files have no entry and skip the header check.
        if (const auto kind = png_kinds.find(c.name); kind != png_kinds.end()) {
            // 29 bytes reach the end of the IHDR data: 8 of signature, 4 of length, 4 of type and
            // 13 of data. The data starts at 16 with two 4-byte sides, which puts bit depth at 24,
            // colour type at 25 and interlacing at 28.
            const std::string head = read_bytes(file).substr(0, 29);
            ASSERT_EQ(head.size(), 29u);
            EXPECT_EQ(static_cast<int>(head[24]), kind->second.first) << c.name;
            EXPECT_EQ(static_cast<int>(head[25]), kind->second.second) << c.name;
            EXPECT_EQ(static_cast<int>(head[28]), c.name == "png interlaced" ? 1 : 0) << c.name;
        }
        // The colour type does not tell whether a tRNS chunk is present, so the chunk's name is
        // searched for in the bytes.
        if (c.name.ends_with("with tRNS")) {
            EXPECT_NE(read_bytes(file).find("tRNS"), std::string::npos);
        }
        // Only the bytes are handed over, so the misnamed cases must be recognised by content.
        auto decoded = decode_sky_image(read_bytes(file));
        ASSERT_TRUE(decoded) << c.name << ": " << decoded.error().code;
        EXPECT_EQ(decoded->width, 37u) << c.name;
        EXPECT_EQ(decoded->height, 23u) << c.name;
        EXPECT_EQ(decoded->channels, c.channels) << c.name;
        EXPECT_EQ(decoded->bit_depth, c.depth) << c.name;

        fs::path oracle_file = file;
        // A picture that needs converting is first written as an 8-bit RGBA PNG, and that copy is
        // read in its place.
        if (!c.oracle_options.empty()) {
            oracle_file = dir / ("oracle-" + c.file + ".png");
            std::vector<std::string> args{file.string()};
            args.insert(args.end(), c.oracle_options.begin(), c.oracle_options.end());
            args.push_back("PNG32:" + oracle_file.string());
            magick(args);
        }
        const auto expected = magick_rgba(oracle_file, static_cast<int>(c.depth));
        const auto got = as_rgba(*decoded);
        // Guards the indexing below; both lists should hold 37 * 23 * 4 = 3404 samples.
        ASSERT_EQ(got.size(), expected.size()) << c.name;
        // Keeping only the largest difference gives one failure per case instead of one per
        // sample.
        unsigned worst = 0;
        for (std::size_t i = 0; i < got.size(); ++i) {
            // Signed before subtracting: 3 - 5 in unsigned would wrap to a huge number instead of
            // giving -2.
            const int difference = static_cast<int>(got[i]) - static_cast<int>(expected[i]);
            worst = std::max(worst, static_cast<unsigned>(std::abs(difference)));
        }
        EXPECT_LE(worst, c.tolerance) << c.name;
    }
}

TEST(SkyImageDecode, PaletteTransparencyBecomesAlpha) {
    TempDir dir;
    make_picture(dir / "p.png", 20, 20, "PNG8:",
                 {"-alpha", "set", "-channel", "A", "-fx", "i<5&&j<5?0:1", "+channel", "-colors", "8"});
    auto decoded = decode_sky_image(read_bytes(dir / "p.png"));
    ASSERT_TRUE(decoded);
    // Must hold before channel 3 is read below.
    ASSERT_EQ(decoded->channels, 4u);
    // (2, 2) lies in the 5 × 5 corner made transparent, (15, 15) well outside it.
    EXPECT_EQ(sample_of(*decoded, 2, 2, 3), 0u);
    EXPECT_EQ(sample_of(*decoded, 15, 15, 3), 255u);
}

struct LimitCase {
    std::string name;
    std::vector<std::string> make;  // convert arguments before the output file
    std::string file;
    bool accepted;
};

// Both sides of each limit are tried: 4096 against 4097 along either axis, and for memory 4096 ×
// 4000 × 8 bytes = 125 MiB against the full 128 MiB.
TEST(SkyImageDecode, SizeLimitsAcceptTheLargestPicturesAndRefuseOnePixelMore) {
    TempDir dir;
    const std::vector<LimitCase> cases = {
        {"jpeg 4096 x 4096", {"-size", "4096x4096", "xc:gray40"}, "big.jpg", true},
        {"png 4096 x 4096", {"-size", "4096x4096", "xc:gray40", "-depth", "8"}, "PNG24:big.png", true},
        // Four 16-bit channels at 4096 x 4096 are all of the 128 MiB the decoding may use, and libpng's own
        // buffers come on top; 96 rows fewer leave room for them.
        {"png rgba16 4096 x 4096", {"-size", "4096x4096", "xc:rgba(10,20,30,0.5)", "-depth", "16"},
         "PNG64:deep.png", false},
        {"png rgba16 4096 x 4000", {"-size", "4096x4000", "xc:rgba(10,20,30,0.5)", "-depth", "16"},
         "PNG64:deep.png", true},
        {"png 4097 x 10", {"-size", "4097x10", "xc:gray40"}, "PNG24:wide.png", false},
        {"png 10 x 4097", {"-size", "10x4097", "xc:gray40"}, "PNG24:tall.png", false},
        {"jpeg 4097 x 10", {"-size", "4097x10", "xc:gray40"}, "wide.jpg", false},
        {"jpeg 10 x 4097", {"-size", "10x4097", "xc:gray40"}, "tall.jpg", false},
        {"png 1 x 4096", {"-size", "1x4096", "gradient:"}, "PNG24:thin.png", true},
        {"png 4096 x 1", {"-size", "4096x1", "gradient:"}, "PNG24:flat.png", true},
    };
    for (const auto& c : cases) {
        std::string file = c.file;
        const auto colon = file.find(':');
        // "PNG24:big.png" splits into the format prefix "PNG24:" and the name "big.png". The
        // directory belongs between them, so the prefix is put back before the full path for
        // ImageMagick, while reading uses the path alone.
        const std::string prefix = colon == std::string::npos ? "" : file.substr(0, colon + 1);
        const fs::path path = dir / (colon == std::string::npos ? file : file.substr(colon + 1));
        auto args = c.make;
        args.push_back(prefix + path.string());
        magick(args);
        auto decoded = decode_sky_image(read_bytes(path));
        EXPECT_EQ(decoded.has_value(), c.accepted) << c.name;
        // A picture decoded against expectation has already failed above and holds no error to
        // look at.
        if (!c.accepted && !decoded) {
            EXPECT_EQ(decoded.error().code, "SKY_IMAGE_FORMAT") << c.name;
        }
    }
}

TEST(SkyImageDecode, BrokenOrForeignBytesAreRefused) {
    TempDir dir;
    make_picture(dir / "good.png", 64, 48, "PNG24:");
    make_picture(dir / "good.jpg", 64, 48);
    magick({"-size", "8x8", "xc:red", (dir / "pic.gif").string()});
    magick({"-size", "8x8", "xc:red", (dir / "pic.bmp").string()});
    const std::string png = read_bytes(dir / "good.png");
    const std::string jpeg = read_bytes(dir / "good.jpg");
    // The intact files must decode, or the refusals of their cut and damaged copies below would
    // prove nothing.
    ASSERT_TRUE(decode_sky_image(png));
    ASSERT_TRUE(decode_sky_image(jpeg));

    std::string damaged = png;
    damaged[png.size() / 2] ^= 0x55;  // inside the compressed data: the chunk's checksum no longer matches
    // The cuts fall at format boundaries as well as mid-data: 8 bytes are the PNG signature, and
    // the last 12 are the IEND chunk, which has length, type and checksum but no data. The GIF and
    // BMP are whole pictures, refused for their format alone.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"empty", ""},
        {"two bytes of a JPEG start", "\xff\xd8"},
        {"text", "this is not a picture, whatever its name says\n"},
        {"png signature alone", png.substr(0, 8)},
        {"png cut in half", png.substr(0, png.size() / 2)},
        {"png without its end chunk", png.substr(0, png.size() - 12)},
        {"png with damaged data", damaged},
        {"jpeg cut in half", jpeg.substr(0, jpeg.size() / 2)},
        {"jpeg header alone", jpeg.substr(0, 3)},
        {"gif", read_bytes(dir / "pic.gif")},
        {"bmp", read_bytes(dir / "pic.bmp")},
    };
    for (const auto& [name, bytes] : cases) {
        auto decoded = decode_sky_image(bytes);
        ASSERT_FALSE(decoded) << name;
        // Compared with a whole error built from the code, where the limits test looks at the code
        // alone.
        EXPECT_EQ(decoded.error(), new_app_error("SKY_IMAGE_FORMAT")) << name;
    }
}

}  // namespace
}  // namespace qel::infra
