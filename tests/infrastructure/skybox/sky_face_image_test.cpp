// Preparing and storing faces from picked files, and the status built from the stored faces: real files in a
// fresh data folder, pictures made by ImageMagick, and ImageMagick's own triangle resize as a sanity oracle.

#include "infrastructure/skybox/sky_face_image.hpp"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/temp_dir.hpp"
#include "infrastructure/skybox/png_codec.hpp"
#include "infrastructure/skybox/sky_faces.hpp"
#include "infrastructure/skybox/sky_image_helpers.hpp"
#include "support/base64.hpp"

namespace qel::infra {
namespace {

namespace fs = std::filesystem;
using test::magick;
using test::make_picture;
using test::read_bytes;
using test::sample_of;
using test::TempDir;
using test::write_bytes;

std::string code_of(const Result<SkyState>& result) { return result ? "ok" : result.error().code; }

// Gives each test its own folder with pictures to pick from under "picked" and the application's
// data under "data". SetUp creates only the first, so tests start without a data folder and
// preparing a face has to create it.
class SkyFaceFixture : public ::testing::Test {
protected:
    fs::path data() const { return dir_ / "data"; }
    fs::path face(std::string_view id) const { return sky_face_image_path(data(), id); }
    fs::path picked(std::string_view name) const { return dir_ / "picked" / name; }
    void SetUp() override { fs::create_directories(dir_ / "picked"); }

    // Reads a face back through the project's own decoder. It throws when the file does not
    // decode, which the test framework reports as a failure of the running test.
    SkyImage stored(std::string_view id) const {
        auto image = decode_png(read_bytes(face(id)));
        if (!image) throw std::runtime_error("stored face is no PNG");
        return std::move(*image);
    }

    TempDir dir_;
};

// The stored size is fixed, but the kind follows the picture: grey stays grey (colour type 0),
// alpha is kept (4 and 6), and a 16-bit picture keeps its depth. The two last rows are 1 by 4096
// and 4096 by 1, the longest side that is still accepted; 4097 is refused in a test further down.
TEST_F(SkyFaceFixture, StoredFaceIsA512SquarePngOfThePicturesOwnKind) {
    struct Case {
        std::string name;
        std::uint32_t w, h;
        std::string prefix;
        std::vector<std::string> options;
        int depth, colour_type;  // of the stored PNG's header
    } cases[] = {
        {"p.png", 1000, 600, "PNG24:", {}, 8, 2},
        {"p.jpg", 600, 1000, "", {}, 8, 2},
        {"g.jpg", 300, 200, "", {"-colorspace", "Gray"}, 8, 0},
        {"a.png", 700, 700, "PNG32:", {}, 8, 6},
        {"d.png", 520, 800, "PNG64:", {}, 16, 6},
        {"ga.png", 64, 64, "",
         {"-colorspace", "Gray", "-alpha", "set", "-define", "png:color-type=4", "-depth", "8"}, 8, 4},
        {"pal.png", 90, 60, "PNG8:", {"-colors", "8"}, 8, 2},  // palette without tRNS: RGB
        {"thin.png", 1, 4096, "PNG24:", {}, 8, 2},
        {"flat.png", 4096, 1, "PNG24:", {}, 8, 2},
    };
    for (const auto& c : cases) {
        make_picture(picked(c.name), c.w, c.h, c.prefix, c.options);
        // Each row stores into the same face, so each success also shows that an existing face is
        // replaced.
        auto state = prepare_sky_face_image(data(), "ft", picked(c.name));
        ASSERT_TRUE(state) << c.name << ": " << state.error().code;
        const std::string png = read_bytes(face("ft"));
        // A PNG starts with an 8-byte signature and a 25-byte header chunk, 33 bytes together. The
        // fixed offsets below are valid only past that size.
        ASSERT_GT(png.size(), 33u);
        EXPECT_EQ(png.substr(12, 4), "IHDR") << "the header chunk comes first";
        // Width and height are big-endian 32-bit numbers, and 0 0 2 0 is 2 * 256 = 512. The length
        // of 8 is given because the text holds zero bytes and would otherwise end at the first.
        EXPECT_EQ(png.substr(16, 8), std::string("\0\0\2\0\0\0\2\0", 8)) << c.name;
        EXPECT_EQ(static_cast<int>(png[24]), c.depth) << c.name;
        EXPECT_EQ(static_cast<int>(png[25]), c.colour_type) << c.name;
        // Slot 2 belongs to "ft". The returned state must already show the face just stored,
        // encoded from the very bytes on disk.
        EXPECT_EQ(state->faces[2], "data:image/png;base64," + support::base64_encode(png)) << c.name;
    }
}

TEST_F(SkyFaceFixture, UnscaledPictureKeepsItsCentreExactly) {
    // The shorter side is already 512, so the scale is 1 and only the crop acts: (1024 - 512) / 2
    // = 256 columns go on each side.
    make_picture(picked("wide.png"), 1024, 512, "PNG24:");
    ASSERT_TRUE(prepare_sky_face_image(data(), "up", picked("wide.png")));
    const auto source = decode_png(read_bytes(picked("wide.png")));
    ASSERT_TRUE(source);
    const SkyImage face = stored("up");
    // Gathered into one flag, since a check per sample would mean 512 * 512 * 3 = 786,432
    // assertions and as many messages on a mismatch.
    bool same = true;
    for (std::uint32_t y = 0; y < 512; ++y)
        for (std::uint32_t x = 0; x < 512; ++x)
            for (std::uint32_t c = 0; c < 3; ++c)
                same = same && sample_of(face, x, y, c) == sample_of(*source, x + 256, y, c);
    EXPECT_TRUE(same) << "columns 256 to 767, unchanged";
}

// ImageMagick's own "-filter Triangle -resize 512x512^" centred crop, compared sample by sample. Both use the same
// filter, but ImageMagick lands on the lower of two levels where the exact value lies between (a 2-pixel ramp 0,
// 200 enlarged gives it 99 where the sum is 99.6), so about half the samples differ by one level, none by more.
TEST_F(SkyFaceFixture, FaceAgreesWithImageMagicksTriangleResize) {
    constexpr int max_difference = 1;
    // With about half of the samples off by one level the mean is near 0.5, so this leaves a
    // little room. It catches a general drift that the limit for single samples would let through.
    constexpr double max_mean_difference = 0.6;
    // Covers shrinking and enlarging, wide, tall and square: 1200x600 is scaled to 1024x512 before
    // the crop, 200x300 to 512x768.
    for (const auto& [w, h] : {std::pair{1200u, 600u}, {640u, 1000u}, {200u, 300u}, {2048u, 2048u}}) {
        const std::string name = "o" + std::to_string(w) + "x" + std::to_string(h) + ".png";
        make_picture(picked(name), w, h, "PNG24:");
        ASSERT_TRUE(prepare_sky_face_image(data(), "bk", picked(name)));
        const fs::path oracle = dir_ / ("im-" + name);
        magick({picked(name).string(), "-filter", "Triangle", "-resize", "512x512^", "-gravity", "center", "-extent",
                "512x512", "PNG24:" + oracle.string()});
        const auto expected = test::magick_samples(oracle, "rgb");
        const SkyImage face = stored("bk");
        // Both sides must hold three samples per pixel in the same order. The loop indexes both by
        // one counter, so unequal sizes have to stop the test here.
        ASSERT_EQ(expected.size(), face.pixels.size()) << name;
        int worst = 0;
        double total = 0;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const int d = std::abs(int{expected[i]} - int{face.pixels[i]});
            worst = std::max(worst, d);
            total += d;
        }
        EXPECT_LE(worst, max_difference) << name;
        EXPECT_LE(total / static_cast<double>(expected.size()), max_mean_difference) << name;
    }
}

TEST_F(SkyFaceFixture, RefusalsAnswerTheirCodeAndLeaveThePreviousFace) {
    make_picture(picked("good.png"), 600, 600, "PNG24:");
    ASSERT_TRUE(prepare_sky_face_image(data(), "rt", picked("good.png")));
    // The face that has to survive every refusal below, kept as bytes so that any rewrite with
    // other content shows.
    const std::string before = read_bytes(face("rt"));

    make_picture(picked("other.jpg"), 64, 64);
    const std::string jpeg = read_bytes(picked("other.jpg"));
    write_bytes(picked("empty.png"), "");
    write_bytes(picked("text.png"), "not a picture\n");
    write_bytes(picked("half.jpg"), jpeg.substr(0, jpeg.size() / 2));
    // Only the two-byte marker that opens a JPEG: enough to look like one by its start, with no
    // picture behind it.
    write_bytes(picked("two.jpg"), "\xff\xd8");
    // One pixel wider than the 4096 accepted as a longest side, while its height and file size are
    // small, so only the width can cause the refusal.
    magick({"-size", "4097x10", "xc:blue", "PNG24:" + picked("wide.png").string()});
    fs::create_directories(dir_ / "real");
    fs::copy_file(picked("other.jpg"), dir_ / "real" / "linked.jpg");
    fs::create_symlink(dir_ / "real" / "linked.jpg", picked("link.jpg"));
    // A link to the folder, not to the file. It is used at the end, where the same picture is
    // reached through it and accepted.
    fs::create_directory_symlink(dir_ / "real", dir_ / "via");
    // Exactly the cap is read (a valid PNG followed by padding that the decoder never looks at); a byte more is not.
    std::string padded = read_bytes(picked("good.png"));
    padded.resize(picked_image_cap, '\0');
    write_bytes(picked("cap.png"), padded);
    padded.push_back('\0');
    write_bytes(picked("over.png"), padded);

    // The face name is matched exactly, so "RT", "right" and an empty name are refused even with a
    // good picture. A folder and a missing file share one code, while a picked path that is itself
    // a link has its own.
    struct Case {
        std::string face_id;
        fs::path path;
        std::string code;
    } cases[] = {
        {"rt", picked("empty.png"), "SKY_IMAGE_FORMAT"},
        {"rt", picked("text.png"), "SKY_IMAGE_FORMAT"},
        {"rt", picked("half.jpg"), "SKY_IMAGE_FORMAT"},
        {"rt", picked("two.jpg"), "SKY_IMAGE_FORMAT"},
        {"rt", picked("wide.png"), "SKY_IMAGE_FORMAT"},
        {"rt", picked("over.png"), "SKY_IMAGE_TOO_LARGE"},
        {"rt", picked("missing.png"), "SKY_FILE_UNAVAILABLE"},
        {"rt", dir_ / "picked", "SKY_FILE_UNAVAILABLE"},
        {"rt", picked("link.jpg"), "SKY_PATH_UNSAFE"},
        {"RT", picked("good.png"), "INVALID_SKY_FACE"},
        {"right", picked("good.png"), "INVALID_SKY_FACE"},
        {"", picked("good.png"), "INVALID_SKY_FACE"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(code_of(prepare_sky_face_image(data(), c.face_id, c.path)), c.code) << c.path;
        EXPECT_EQ(read_bytes(face("rt")), before) << c.path;
    }
    // Comes before the accepted pictures below, and counts over all the refusals together: none
    // may have left a temporary file or a second face.
    EXPECT_EQ(test::entry_names(sky_folder(data())), std::vector<std::string>{"rt.png"})
        << "no other file, no leftovers";
    EXPECT_EQ(code_of(prepare_sky_face_image(data(), "rt", picked("cap.png"))), "ok");
    // The folders above the picked file are the user's own layout: a linked folder on its way is followed.
    EXPECT_EQ(code_of(prepare_sky_face_image(data(), "rt", dir_ / "via" / "linked.jpg")), "ok");
}

TEST_F(SkyFaceFixture, FaceTargetBehindALinkIsRefused) {
    make_picture(picked("p.png"), 100, 100, "PNG24:");
    fs::create_directories(dir_ / "elsewhere");
    // Start-up of the data folder is done by hand here, because the link for the sky folder needs
    // an existing parent.
    fs::create_directories(data());
    fs::create_directory_symlink(dir_ / "elsewhere", sky_folder(data()));
    EXPECT_EQ(code_of(prepare_sky_face_image(data(), "lf", picked("p.png"))), "SKY_PATH_UNSAFE");
    // The refusal must come before anything is written, as a file made through the link would land
    // in this folder.
    EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));
}

// The data folder itself and everything in it may hold no link; the folders above it (a linked home, a data
// folder moved to another disk and linked back) are followed.
TEST_F(SkyFaceFixture, LinksAboveTheDataFolderAreFollowedAndTheDataFolderItselfMayNotBeOne) {
    make_picture(picked("p.png"), 100, 100, "PNG24:");
    fs::create_directories(dir_ / "disk" / "share" / "qel");
    fs::create_directory_symlink(dir_ / "disk" / "share", dir_ / "share");
    // The link is the parent, and the last part of the path is a real folder, so this data folder
    // is accepted.
    const fs::path under_link = dir_ / "share" / "qel";
    EXPECT_EQ(code_of(prepare_sky_face_image(under_link, "lf", picked("p.png"))), "ok");
    // Looked up by the real path, which proves that the write went through the link to the folder
    // behind it.
    EXPECT_TRUE(fs::exists(dir_ / "disk" / "share" / "qel" / "skybox" / "lf.png"));
    EXPECT_EQ(code_of(read_skybox_status(under_link)), "ok");

    // The same folder again, now with the link as the last part of the path. That alone changes
    // the answer, for reading as well as for storing.
    fs::create_directory_symlink(dir_ / "disk" / "share" / "qel", dir_ / "qel-link");
    EXPECT_EQ(code_of(prepare_sky_face_image(dir_ / "qel-link", "up", picked("p.png"))), "SKY_PATH_UNSAFE");
    EXPECT_EQ(code_of(read_skybox_status(dir_ / "qel-link")), "SKY_PATH_UNSAFE");
    EXPECT_FALSE(fs::exists(dir_ / "disk" / "share" / "qel" / "skybox" / "up.png"));
}

TEST_F(SkyFaceFixture, StatusListsTheStoredFacesInOrder) {
    // The data folder does not exist yet. This is a normal state with six empty slots, not an
    // error.
    auto empty = read_skybox_status(data());
    ASSERT_TRUE(empty);
    EXPECT_EQ(sky_state_to_json(*empty),
              R"({"faces":[null,null,null,null,null,null],"applied":false,)"
              R"("scope":"default_sky_only_not_all_experiences"})");

    make_picture(picked("p.jpg"), 640, 480);
    auto after = prepare_sky_face_image(data(), "ft", picked("p.jpg"));
    ASSERT_TRUE(after);
    const auto value = nlohmann::json::parse(sky_state_to_json(*after));
    // Only slot 2 may be filled. Together with the checks below this fixes the start of the order:
    // "up" is 0, "dn" is 1 and "ft" is 2.
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(value["faces"][i].is_string(), i == 2) << i;
    EXPECT_EQ(value["faces"][2], "data:image/png;base64," + support::base64_encode(read_bytes(face("ft"))));
    EXPECT_FALSE(value["applied"]);

    // Any file at applied.json counts; the faces' contents are not looked at.
    write_bytes(sky_manifest_path(data()), "{}");
    write_bytes(face("up"), "abc");
    auto applied = read_skybox_status(data());
    ASSERT_TRUE(applied);
    EXPECT_TRUE(applied->applied);
    // YWJj is the Base64 form of the three bytes "abc", which pass through as they are.
    EXPECT_EQ(applied->faces[0], "data:image/png;base64,YWJj");

    // A stored face beyond 4 MiB fails the whole reading; exactly 4 MiB is read.
    write_bytes(face("dn"), std::string(stored_face_cap, 'x'));
    EXPECT_TRUE(read_skybox_status(data()));
    write_bytes(face("dn"), std::string(stored_face_cap + 1, 'x'));
    EXPECT_EQ(code_of(read_skybox_status(data())), "SKY_IMAGE_TOO_LARGE");
    // So does a face behind a link; a dangling link is a face that cannot be reached.
    fs::remove(face("dn"));
    // The target is a good face in the same folder, so it is the link itself that is refused and
    // not the place it leads to.
    fs::create_symlink(face("ft"), face("dn"));
    EXPECT_EQ(code_of(read_skybox_status(data())), "SKY_PATH_UNSAFE");
    fs::remove(face("dn"));
    fs::create_symlink(dir_ / "nowhere", face("dn"));
    auto dangling = read_skybox_status(data());
    ASSERT_TRUE(dangling);
    // The reading as a whole succeeds and leaves slot 1 empty, as for a face that was never
    // stored.
    EXPECT_FALSE(dangling->faces[1]);
}

TEST_F(SkyFaceFixture, PoisonedSkyLockAnswersBusyAndWritesNothing) {
    make_picture(picked("p.png"), 64, 64, "PNG24:");
    // A lock of this test's own, handed to the call below, so its poisoned state ends with the
    // test.
    SkyLock lock;
    try {
        auto guard = lock.lock();
        // The exception leaves the block while the guard is still held. Its release during
        // unwinding is what poisons the lock; a guard released before the throw would leave it
        // usable.
        throw std::runtime_error("a holder fails");
    } catch (const std::runtime_error&) {
    }
    ASSERT_TRUE(lock.is_poisoned());
    EXPECT_EQ(code_of(prepare_sky_face_image(data(), "up", picked("p.png"), lock)), "SKY_BUSY");
    // The lock has to be taken before the face is written, so a busy answer leaves no file.
    EXPECT_FALSE(fs::exists(face("up")));
}

TEST_F(SkyFaceFixture, AReaderDuringPreparationSeesAWholeFace) {
    make_picture(picked("a.png"), 800, 800, "PNG24:");
    make_picture(picked("b.jpg"), 900, 700);
    // A face exists before the writer starts, so from here on a reader that finds the slot empty
    // has seen a gap in the replacement.
    ASSERT_TRUE(prepare_sky_face_image(data(), "up", picked("a.png")));
    std::atomic<bool> done{false};
    std::thread writer([&] {
        // Even rounds store the JPEG and odd ones the PNG, so each of the six rounds replaces the
        // face with a different picture. The result is dropped here, and the last face is decoded
        // after the loop.
        for (int i = 0; i < 6; ++i) (void)prepare_sky_face_image(data(), "up", picked(i % 2 ? "a.png" : "b.jpg"));
        done = true;
    });
    int broken = 0;
    while (!done) {
        auto state = read_skybox_status(data());
        // Problems are only counted while the writer runs. A fatal assertion here would leave the
        // test with the thread not joined, which ends the whole program.
        if (!state || !state->faces[0]) {
            ++broken;
            continue;
        }
    }
    writer.join();
    EXPECT_EQ(broken, 0);
    // Read after the join, so this is the face of the last round, complete and no longer changing.
    EXPECT_TRUE(decode_png(read_bytes(face("up"))));
}

}  // namespace
}  // namespace qel::infra
