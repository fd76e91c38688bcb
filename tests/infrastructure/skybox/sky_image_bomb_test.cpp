// Pictures built to cost far more than their file size: compressed text chunks in a PNG that unpack to megabytes
// each, and progressive JPEGs with thousands of scans or with more coefficient memory than the decoding may use.
// Each runs in a child of its own, whose time and peak memory are its alone; the bounds are generous, the bombs
// they catch far beyond them.

#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/measured_child.hpp"
#include "common/temp_dir.hpp"
#include "infrastructure/skybox/jpeg_codec.hpp"
#include "infrastructure/skybox/sky_face_image.hpp"
#include "infrastructure/skybox/sky_faces.hpp"
#include "infrastructure/skybox/sky_image_decode.hpp"
#include "infrastructure/skybox/sky_image_helpers.hpp"

namespace qel::infra {
namespace {

namespace fs = std::filesystem;
using test::magick;
using test::read_bytes;
using test::run_in_measured_child;
using test::TempDir;
using test::write_bytes;

constexpr std::uint64_t mib = 1024 * 1024;
// What a child may map beyond its start: far more than any sound decoding, far less than a bomb.
constexpr std::uint64_t child_headroom = 1024 * mib;
// The decoding's bound, plus room for the file's bytes, the small face and the libraries' code pages.
constexpr std::uint64_t peak_bound = sky_image_max_decoded_bytes + 24 * mib;
constexpr double seconds_bound = 10;

void put_be32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(value >> shift & 0xff);
}

std::string png_chunk(std::string_view type, std::string_view data) {
    std::string out;
    put_be32(out, static_cast<std::uint32_t>(data.size()));
    const std::string body = std::string(type) + std::string(data);
    out += body;
    put_be32(out, static_cast<std::uint32_t>(
                      crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
    return out;
}

std::string deflated(std::string_view raw) {
    uLongf size = compressBound(raw.size());
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                  raw.size(), 9) != Z_OK) {
        throw std::runtime_error("zlib failed");
    }
    out.resize(size);
    return out;
}

enum class TextChunk { ztxt, itxt };

// An 8 × 8 RGB picture with `count` compressed text chunks, each unpacking to just under libpng's default cap
// for one chunk, before or after the image data.
std::string png_with_text_bomb(TextChunk kind, bool after_data, int count) {
    std::string ihdr;
    put_be32(ihdr, 8);
    put_be32(ihdr, 8);
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);
    std::string rows;
    for (int y = 0; y < 8; ++y) {
        rows += '\0';
        for (int x = 0; x < 8; ++x) rows += {static_cast<char>(x * 30), static_cast<char>(y * 30), '\x80'};
    }
    // Letters, not zeros: libpng keeps a text up to its first NUL.
    const std::string packed = deflated(std::string(7'900'000, 'a'));
    const std::string text = kind == TextChunk::ztxt ? png_chunk("zTXt", std::string("Comment\0\0", 9) + packed)
                                                     : png_chunk("iTXt", std::string("Comment\0\1\0\0\0", 12) + packed);
    std::string texts;
    for (int i = 0; i < count; ++i) texts += text;
    std::string png = "\x89PNG\r\n\x1a\n" + png_chunk("IHDR", ihdr);
    if (!after_data) png += texts;
    png += png_chunk("IDAT", deflated(rows));
    if (after_data) png += texts;
    return png + png_chunk("IEND", "");
}

TEST(SkyImageBomb, PngTextChunksAreSkippedWithoutTheirMemoryOrTime) {
    struct Case {
        const char* name;
        TextChunk kind;
        bool after_data;
    };
    const Case cases[] = {
        {"zTXt before the image data", TextChunk::ztxt, false},
        {"zTXt after the image data", TextChunk::ztxt, true},
        {"compressed iTXt", TextChunk::itxt, false},
    };
    for (const auto& c : cases) {
        const TempDir dir;
        const std::string png = png_with_text_bomb(c.kind, c.after_data, 999);
        // Almost 8 GB of text in a file that a pick accepts.
        ASSERT_LE(png.size(), picked_image_cap) << c.name;
        write_bytes(dir / "bomb.png", png);
        const auto data = dir / "data";
        const auto run = run_in_measured_child(
            [&] { return prepare_sky_face_image(data, "ft", dir / "bomb.png") ? 0 : 1; }, child_headroom);
        ASSERT_TRUE(run.finished) << c.name;
        // The picture itself is sound: it becomes the face, its text is never looked at.
        EXPECT_EQ(run.answer, 0) << c.name;
        EXPECT_TRUE(fs::exists(sky_face_image_path(data, "ft"))) << c.name;
        EXPECT_LT(run.peak_growth_bytes, peak_bound) << c.name << ": " << run.peak_growth_bytes / mib << " MiB";
        EXPECT_LT(run.seconds, seconds_bound) << c.name;
    }
}

// Where the frame header (SOF0 to SOF2) starts, walking the marker segments from the start.
std::size_t frame_header_at(std::string_view jpeg) {
    std::size_t at = 2;  // after SOI
    while (at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xff) {
        const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
        if (marker >= 0xc0 && marker <= 0xc2) return at;
        at += 2 + (static_cast<unsigned char>(jpeg[at + 2]) << 8 | static_cast<unsigned char>(jpeg[at + 3]));
    }
    throw std::runtime_error("no frame header");
}

// The frame header's component count and its first component's id.
int component_count(std::string_view jpeg) { return static_cast<unsigned char>(jpeg.at(frame_header_at(jpeg) + 9)); }
char first_component_id(std::string_view jpeg) { return jpeg.at(frame_header_at(jpeg) + 10); }

std::size_t scan_count(std::string_view jpeg) {
    std::size_t count = 0;
    for (std::size_t at = jpeg.find("\xff\xda"); at != std::string_view::npos; at = jpeg.find("\xff\xda", at + 2))
        ++count;
    return count;
}

// The JPEG with `extra` more scans before its end marker: each only a scan header (an AC scan of the first
// component, no data), which the library takes as a scan over every block of that component.
std::string with_empty_scans(std::string jpeg, std::size_t extra) {
    if (!jpeg.ends_with("\xff\xd9")) throw std::runtime_error("no end marker");
    const char id = first_component_id(jpeg);
    const std::string scan = std::string("\xff\xda\x00\x08\x01", 5) + id + std::string("\x00\x01\x3f\x00", 4);
    std::string scans;
    scans.reserve(scan.size() * extra);
    for (std::size_t i = 0; i < extra; ++i) scans += scan;
    jpeg.insert(jpeg.size() - 2, scans);
    return jpeg;
}

std::string progressive_jpeg(const TempDir& dir, const std::string& size, const std::vector<std::string>& options) {
    std::vector<std::string> args{"-size", size, "xc:gray40"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"-interlace", "JPEG", (dir / "in.jpg").string()});
    magick(args);
    return read_bytes(dir / "in.jpg");
}

TEST(SkyImageBomb, AJpegOfMoreScansThanTheBoundIsRefused) {
    const TempDir dir;
    const std::string jpeg = progressive_jpeg(dir, "64x48", {});
    const std::size_t own = scan_count(jpeg);
    ASSERT_GT(own, 1u);
    ASSERT_LT(own, jpeg_max_scans);
    const auto at_bound = decode_sky_image(with_empty_scans(jpeg, jpeg_max_scans - own));
    ASSERT_TRUE(at_bound) << at_bound.error().code;
    EXPECT_EQ(at_bound->width, 64u);
    const auto past_bound = decode_sky_image(with_empty_scans(jpeg, jpeg_max_scans - own + 1));
    ASSERT_FALSE(past_bound);
    EXPECT_EQ(past_bound.error().code, "SKY_IMAGE_FORMAT");
}

TEST(SkyImageBomb, AJpegOfThousandsOfScansIsRefusedWithinMoments) {
    const TempDir dir;
    const std::string bomb = with_empty_scans(progressive_jpeg(dir, "4096x4096", {"-colorspace", "Gray"}), 20'000);
    ASSERT_LE(bomb.size(), picked_image_cap);
    const auto run = run_in_measured_child([&] { return decode_sky_image(bomb) ? 0 : 1; }, child_headroom);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.answer, 1);
    EXPECT_LT(run.seconds, seconds_bound);
}

// A progressive JPEG keeps two bytes for each coefficient of every block until its last scan: at 4096 × 4096 that
// is 32 MiB a full-size component, beside the decoded pixels.
TEST(SkyImageBomb, AProgressiveJpegCountsTheLibrarysCoefficientsAgainstTheBound) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        bool progressive;
        bool cmyk;
        bool accepted;
    };
    const std::vector<Case> cases = {
        // 128 MiB of coefficients and 48 MiB of pixels.
        {"progressive CMYK", {"-colorspace", "CMYK", "-sampling-factor", "1x1"}, true, true, false},
        // 96 MiB of coefficients and 48 MiB of pixels.
        {"progressive RGB 4:4:4", {"-sampling-factor", "1x1"}, true, false, false},
        // 48 MiB of coefficients and 48 MiB of pixels.
        {"progressive RGB 4:2:0", {"-sampling-factor", "2x2"}, true, false, true},
        // Decoded a few rows at a time: the pixels alone.
        {"baseline CMYK", {"-colorspace", "CMYK", "-sampling-factor", "1x1"}, false, true, true},
    };
    for (const auto& c : cases) {
        const TempDir dir;
        // A colour, not a grey: ImageMagick writes a grey picture as a one-component JPEG.
        std::vector<std::string> args{"-size", "4096x4096", "xc:#336699"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"-interlace", c.progressive ? "JPEG" : "None", (dir / "in.jpg").string()});
        magick(args);
        const std::string jpeg = read_bytes(dir / "in.jpg");
        ASSERT_EQ(scan_count(jpeg) > 1, c.progressive) << c.name;
        ASSERT_EQ(component_count(jpeg), c.cmyk ? 4 : 3) << c.name;
        const auto run = run_in_measured_child([&] { return decode_sky_image(jpeg) ? 0 : 1; }, child_headroom);
        ASSERT_TRUE(run.finished) << c.name;
        EXPECT_EQ(run.answer, c.accepted ? 0 : 1) << c.name;
        EXPECT_LT(run.peak_growth_bytes, sky_image_max_decoded_bytes + 8 * mib)
            << c.name << ": " << run.peak_growth_bytes / mib << " MiB";
    }
}

}  // namespace
}  // namespace qel::infra
