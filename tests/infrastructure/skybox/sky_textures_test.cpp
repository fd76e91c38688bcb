// Applying and restoring the player's sky textures on real files: the outcomes by the record found at the start,
// the refusals that leave everything untouched, the backups, and the rollback when a write fails.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/temp_dir.hpp"
#include "infrastructure/skybox/sky_change.hpp"
#include "infrastructure/skybox/sky_faces.hpp"
#include "infrastructure/skybox/sky_manifest.hpp"
#include "infrastructure/skybox/sky_textures.hpp"
#include "support/digest.hpp"
#include "sky_textures_helpers.hpp"

namespace qel {
namespace {

namespace fs = std::filesystem;
using infra::sky_face_ids;

// Keeps the face order, so the result compares directly with the `original`, `written` and
// `before` lists of a record.
std::vector<std::string> digests(const std::array<std::string, 6>& contents) {
    std::vector<std::string> out;
    for (const auto& content : contents) out.push_back(support::sha256_hex(content));
    return out;
}

// Each test gets fresh files and a fresh lock, and all changes within a test share that lock, so a
// lock left unusable stays so for the rest of the test.
class SkyTextures : public ::testing::Test {
protected:
    Result<infra::SkyState> change(bool restore, std::string state = "not_running") {
        // The environment is made anew for each call, so a `switch_to` between two changes takes
        // effect.
        return infra::change_skybox(files_.data_dir(), restore, files_.environment(std::move(state)), lock_);
    }
    Result<infra::SkyState> apply() { return change(false); }
    Result<infra::SkyState> restore() { return change(true); }

    // Success becomes "ok", which lets one comparison check for success and for a given refusal
    // alike.
    static std::string code(const Result<infra::SkyState>& result) {
        return result ? std::string("ok") : result.error().code;
    }

    // Built from the texts and not read from disk, so it stays the reference after an apply has
    // overwritten the textures. It describes the first version only, whose tag is the default one.
    std::array<std::string, 6> own() const {
        std::array<std::string, 6> out;
        for (std::size_t i = 0; i < 6; ++i) out[i] = files_.own_texture(sky_face_ids[i]);
        return out;
    }

    test::SkyPlayerFiles files_;
    infra::SkyLock lock_;
};

// Failure-injecting file operations: the rename onto a chosen file fails, once or every time.
class FailingRename : public support::FileOps {
public:
    FailingRename(std::string target, int failures) : target_(std::move(target)), failures_(failures) {}
    int rename_over(const fs::path& from, const fs::path& to) override {
        // Only the file name is compared, so the folder does not matter. With a count of 1 the
        // first rename fails and a later one onto the same file, as in a rollback, goes through; a
        // negative count never reaches zero and keeps failing.
        if (to.filename() == target_ && failures_ != 0) {
            if (failures_ > 0) --failures_;
            // Fails the way the system call does: -1, with the reason in errno.
            errno = EIO;
            return -1;
        }
        return FileOps::rename_over(from, to);
    }

private:
    std::string target_;
    int failures_;  // negative: for ever
};

TEST_F(SkyTextures, FirstApplyKeepsBackupsWritesTheFacesAndCommitsTheRecord) {
    auto state = apply();
    ASSERT_TRUE(state) << state.error().code;
    EXPECT_TRUE(state->applied);
    for (std::size_t i = 0; i < 6; ++i) EXPECT_TRUE(state->faces[i].has_value());

    const auto converted = files_.converted_faces();
    EXPECT_EQ(files_.textures(), converted);
    // The backups hold the bytes from before the apply, not the converted faces.
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(test::read_bytes(files_.backup(sky_face_ids[i])), own()[i]);

    // The record is compared as text, so key order, the absence of spaces and the empty `before`
    // list all count. The separator closes one string and opens the next: two hashes a and b join
    // to a","b, and the surrounding pieces supply the outer quotes.
    const std::string expected = "{\"version\":\"version-0123abcd\",\"original\":[\"" +
                                 [&] {
                                     std::string joined;
                                     for (const auto& d : digests(own())) joined += (joined.empty() ? "" : "\",\"") + d;
                                     return joined;
                                 }() +
                                 "\"],\"written\":[\"" +
                                 [&] {
                                     std::string joined;
                                     for (const auto& d : digests(converted))
                                         joined += (joined.empty() ? "" : "\",\"") + d;
                                     return joined;
                                 }() +
                                 "\"],\"pending\":false,\"before\":[]}";
    EXPECT_EQ(test::read_bytes(files_.manifest_path()), expected);
}

TEST_F(SkyTextures, ApplyAgainKeepsTheOriginalAndRecordsTheNewFaces) {
    ASSERT_TRUE(apply());
    const auto first = files_.manifest();
    // Another shade gives other pixels; with the same faces `written` would not change and the
    // comparison below would fail.
    files_.make_faces(99);
    ASSERT_TRUE(apply());
    const auto second = files_.manifest();
    // At the second apply the textures on disk are converted faces. Taking their hashes as
    // `original` would lose the way back to the player's own.
    EXPECT_EQ(second.original, first.original);
    EXPECT_NE(second.written, first.written);
    EXPECT_EQ(second.written, digests(files_.converted_faces()));
    EXPECT_EQ(files_.textures(), files_.converted_faces());
}

TEST_F(SkyTextures, RestorePutsTheBackupsBackAndDropsTheRecordOnly) {
    ASSERT_TRUE(apply());
    auto state = restore();
    ASSERT_TRUE(state) << state.error().code;
    EXPECT_FALSE(state->applied);
    EXPECT_EQ(files_.textures(), own());
    EXPECT_FALSE(files_.has_manifest());
    // Backups and prepared faces outlive the restore, so a later apply can use both again.
    for (const auto face : sky_face_ids) {
        EXPECT_TRUE(fs::exists(files_.backup(face)));
        EXPECT_TRUE(fs::exists(infra::sky_face_image_path(files_.data_dir(), face)));
    }
    // The record decides, not the files: the backups still exist, but without a record there is
    // nothing to restore.
    EXPECT_EQ(code(restore()), "SKY_BACKUP_MISSING");

    // The kept backups are compared, not taken again; a texture the player changed meanwhile refuses.
    ASSERT_TRUE(apply());
    ASSERT_TRUE(restore());
    // No record is left at this point, so the next apply is a first one and compares each texture
    // with the backup already there. Overwriting that backup would lose the original, and keeping
    // it would make a later restore bring back an outdated texture, so the apply refuses.
    test::write_bytes(files_.texture("bk"), "DDS updated by the player");
    EXPECT_EQ(code(apply()), "SKY_BACKUP_INVALID");
    // "bk" is the fourth face, index 3.
    EXPECT_EQ(test::read_bytes(files_.backup("bk")), own()[3]);
    EXPECT_FALSE(files_.has_manifest());
}

TEST_F(SkyTextures, PendingRecordRefusesApplyAndRestoreRepairsMixedTextures) {
    ASSERT_TRUE(apply());
    // Builds by hand what a restore interrupted half way leaves: the record marked pending, and
    // textures of both kinds.
    auto pending = files_.manifest();
    pending.pending = true;
    pending.before = digests(own());
    files_.write_manifest(pending);
    // Half way back: the first three faces hold their own textures again, the rest the converted faces.
    for (std::size_t i = 0; i < 3; ++i) test::write_bytes(files_.texture(sky_face_ids[i]), own()[i]);
    const auto mixed = files_.textures();

    EXPECT_EQ(code(apply()), "SKY_RECOVERY_REQUIRED");
    // The refusal must not touch the mixed textures, since the restore below still has to
    // recognise each of them as original or written.
    EXPECT_EQ(files_.textures(), mixed);
    EXPECT_TRUE(files_.manifest().pending);

    // Restore accepts the mix because each texture matches one of the hashes in the record, and it
    // ends with all six originals.
    ASSERT_TRUE(restore());
    EXPECT_EQ(files_.textures(), own());
    EXPECT_FALSE(files_.has_manifest());
}

TEST_F(SkyTextures, RecordOfAnotherVersionFollowsItsFolder) {
    ASSERT_TRUE(apply());
    const auto old_converted = files_.textures();
    files_.switch_to("version-new");
    // Taken before any change in the new version, as the reference for "untouched" further down.
    const auto new_own = files_.textures("version-new");

    // Applying here would replace the record that leads back to the older folder, so that folder
    // has to be restored first.
    EXPECT_EQ(code(apply()), "SKY_VERSION_CHANGED_RESTORE_OLD_FIRST");
    EXPECT_EQ(files_.textures("version-new"), new_own);

    // The older folder without a signed player keeps the record.
    test::write_bytes(files_.versions() / test::sky_version / "RobloxPlayerBeta.exe", "tampered");
    EXPECT_EQ(code(restore()), "OFFICIAL_SIGNATURE_UNAVAILABLE");
    // The record has to survive the refusal, or the restore that succeeds later in this test would
    // have nothing to go by.
    EXPECT_TRUE(files_.has_manifest());
    fs::remove(files_.versions() / test::sky_version / "RobloxPlayerBeta.exe");
    EXPECT_EQ(code(restore()), "OFFICIAL_SIGNATURE_UNAVAILABLE");

    test::write_bytes(files_.versions() / test::sky_version / "RobloxPlayerBeta.exe", "signed");
    // The restore writes to the folder named in the record, although the player search now finds
    // the newer one.
    ASSERT_TRUE(restore());
    EXPECT_EQ(files_.textures(), own());
    EXPECT_EQ(files_.textures("version-new"), new_own);
    EXPECT_FALSE(files_.has_manifest());

    // A fresh start in the new version takes its own backups.
    ASSERT_TRUE(apply());
    // "up" is the first face, index 0.
    EXPECT_EQ(test::read_bytes(files_.backup("up", "version-new")), new_own[0]);
    EXPECT_EQ(files_.manifest().version, "version-new");
}

TEST_F(SkyTextures, RecordOfAVersionThatIsGoneIsDroppedOnRestore) {
    ASSERT_TRUE(apply());
    files_.switch_to("version-new");
    const auto new_own = files_.textures("version-new");
    // Without the old folder there are no textures to put back. The restore then only drops the
    // record, and the next apply is free to start in the new version.
    fs::remove_all(files_.versions() / test::sky_version);

    auto state = restore();
    ASSERT_TRUE(state) << state.error().code;
    EXPECT_FALSE(state->applied);
    EXPECT_FALSE(files_.has_manifest());
    EXPECT_EQ(files_.textures("version-new"), new_own);
    // The backups of the vanished version are kept.
    EXPECT_TRUE(fs::exists(files_.backup("up")));
}

TEST_F(SkyTextures, TextureChangedFromOutsideRefusesBothDirections) {
    ASSERT_TRUE(apply());
    // This content matches neither the original nor the written hash, unlike the mixed textures of
    // an interrupted change, so neither direction may overwrite it.
    test::write_bytes(files_.texture("rt"), "DDS someone else's sky");
    const auto record = test::read_bytes(files_.manifest_path());
    const auto textures = files_.textures();
    EXPECT_EQ(code(apply()), "SKY_TEXTURE_CHANGED_EXTERNALLY");
    EXPECT_EQ(code(restore()), "SKY_TEXTURE_CHANGED_EXTERNALLY");
    EXPECT_EQ(files_.textures(), textures);
    // Byte for byte the same record, so it was not even marked pending on the way to the refusal.
    EXPECT_EQ(test::read_bytes(files_.manifest_path()), record);
}

TEST_F(SkyTextures, AnyPlayerStateButNotRunningRefusesBeforeAnyFileIsLookedAt) {
    // With the folder gone, a change that looked at the files first would report another code or
    // create the folder again.
    fs::remove_all(files_.sky());
    // The empty state counts as not known to be closed and refuses like the others.
    for (const char* state : {"running", "unavailable", ""}) {
        for (bool restoring : {false, true}) {
            EXPECT_EQ(code(change(restoring, state)), "CLOSE_ROBLOX_FIRST") << state;
        }
    }
    EXPECT_FALSE(fs::exists(files_.sky()));
    EXPECT_EQ(files_.textures(), own());
}

TEST_F(SkyTextures, RefusalsBeforeTheSearchAndTheLock) {
    auto environment = files_.environment();
    // An empty result means that no player was found. An error from the search is a different case
    // and is passed on with its own code, as the next step shows.
    environment.find_player_directory = []() -> Result<std::optional<fs::path>> { return std::nullopt; };
    auto missing = infra::change_skybox(files_.data_dir(), false, environment, lock_);
    EXPECT_EQ(code(missing), "ROBLOX_NOT_INSTALLED");
    environment.find_player_directory = []() -> Result<std::optional<fs::path>> {
        return fail("OFFICIAL_PLAYER_UNVERIFIED");
    };
    EXPECT_EQ(code(infra::change_skybox(files_.data_dir(), false, environment, lock_)), "OFFICIAL_PLAYER_UNVERIFIED");

    // The guard is released while an exception unwinds. The lock treats this as a holder that
    // failed midway and answers busy from then on, even though nobody holds it.
    try {
        auto guard = lock_.lock();
        throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(code(apply()), "SKY_BUSY");
    EXPECT_EQ(files_.textures(), own());
}

// Records and files that must be refused, each leaving the textures as they are.
TEST_F(SkyTextures, BrokenRecordsAndTexturesAreRefused) {
    // 64 characters, the length of a SHA-256 in hex, so the lists below fail by their count or by
    // matching no texture, not by a hash of the wrong length.
    const std::string h(64, 'a');
    const std::string six = "[\"" + h + "\",\"" + h + "\",\"" + h + "\",\"" + h + "\",\"" + h + "\",\"" + h + "\"]";
    const std::string five = "[\"" + h + "\",\"" + h + "\",\"" + h + "\",\"" + h + "\",\"" + h + "\"]";
    const std::string v = std::string(test::sky_version);
    // Each case holds the record, whether to restore, and the expected code. The version name must
    // have 1 to 80 characters, and a dot, a space or a backslash in it is refused; the four
    // backslashes in the source are two in the JSON and one in the name. The last record is one
    // byte over 8192 and no JSON either, yet it is reported as too large, so the size is checked
    // before parsing.
    const std::vector<std::pair<std::string, std::pair<bool, std::string>>> cases = {
        {"{\"version\":\"" + v + "\",\"original\":" + five + ",\"written\":" + six + "}", {true, "SKY_BACKUP_INVALID"}},
        {"{\"version\":\"" + v + "\",\"original\":" + six + ",\"written\":" + six + ",\"pending\":true,\"before\":" +
             five + "}",
         {true, "SKY_BACKUP_INVALID"}},
        {"{\"version\":\"" + v + "\",\"version\":\"" + v + "\",\"original\":" + six + ",\"written\":" + six + "}",
         {true, "SKY_BACKUP_INVALID"}},
        {"{\"version\":\"" + v + "\",\"original\":" + six + "}", {true, "SKY_BACKUP_INVALID"}},
        {"{\"version\":\"" + v + "\",\"original\":" + six + ",\"written\":" + six + "} x", {true, "SKY_BACKUP_INVALID"}},
        {"{\"version\":\"" + std::string(81, 'a') + "\",\"original\":" + six + ",\"written\":" + six + "}",
         {true, "SKY_PATH_UNSAFE"}},
        {"{\"version\":\"\",\"original\":" + six + ",\"written\":" + six + "}", {true, "SKY_PATH_UNSAFE"}},
        {"{\"version\":\"a.b\",\"original\":" + six + ",\"written\":" + six + "}", {true, "SKY_PATH_UNSAFE"}},
        {"{\"version\":\"a b\",\"original\":" + six + ",\"written\":" + six + "}", {true, "SKY_PATH_UNSAFE"}},
        {"{\"version\":\"a\\\\b\",\"original\":" + six + ",\"written\":" + six + "}", {true, "SKY_PATH_UNSAFE"}},
        {"{\"version\":\"" + v + "\",\"original\":" + six + ",\"written\":" + six + ",\"pending\":true,\"before\":" +
             six + "}",
         {false, "SKY_RECOVERY_REQUIRED"}},
        // Readable records whose hashes name none of the textures.
        {"{\"version\":\"" + v + "\",\"original\":" + six + ",\"written\":" + six + ",\"extra\":1}",
         {true, "SKY_TEXTURE_CHANGED_EXTERNALLY"}},
        {"[\"" + v + "\"," + six + "," + six + "]", {true, "SKY_TEXTURE_CHANGED_EXTERNALLY"}},
        {std::string(8193, ' '), {true, "SKY_IMAGE_TOO_LARGE"}},
    };
    for (const auto& [record, outcome] : cases) {
        test::write_bytes(files_.manifest_path(), record);
        // The message is cut to 120 characters, since one of the records is over 8000 long.
        EXPECT_EQ(code(change(outcome.first)), outcome.second) << record.substr(0, 120);
        EXPECT_EQ(files_.textures(), own());
        EXPECT_EQ(test::read_bytes(files_.manifest_path()), record);
    }
    // The textures below are to be met by a first apply; a record left here would refuse before
    // they are judged.
    fs::remove(files_.manifest_path());

    // The first four bytes must be "DDS " with the space: "DDS" is too short and "DDSx" has the
    // wrong fourth byte. The third content has a wrong start too, but is one byte over 16 MiB, and
    // the size is what gets reported.
    const std::vector<std::pair<std::string, std::string>> textures = {
        {"DDS", "SKY_TEXTURE_FORMAT_CHANGED"},
        {"DDSx and more", "SKY_TEXTURE_FORMAT_CHANGED"},
        {std::string(16 * 1024 * 1024 + 1, 'D'), "SKY_IMAGE_TOO_LARGE"},
    };
    for (const auto& [content, expected] : textures) {
        test::write_bytes(files_.texture("ft"), content);
        EXPECT_EQ(code(apply()), expected);
        EXPECT_FALSE(files_.has_manifest());
    }
}

TEST_F(SkyTextures, AVersionNameOfEightyAllowedCharactersIsAccepted) {
    // 4 + 76 = 80 characters, the longest name allowed, with upper and lower case, a hyphen and a
    // digit. One more "z" makes 81 and is refused.
    const std::string name = "Ab-9" + std::string(76, 'z');
    files_.switch_to(name);
    ASSERT_TRUE(apply());
    EXPECT_EQ(files_.manifest().version, name);
    files_.switch_to(name + "z");
    EXPECT_EQ(code(apply()), "SKY_PATH_UNSAFE");
}

TEST_F(SkyTextures, ATextureOfExactlySixteenMebibytesIsTakenAndBackedUp) {
    // The four leading bytes are taken off the filler, so the total is exactly 16 MiB. The limit
    // includes this size; one byte more is refused.
    const std::string large = "DDS " + std::string(16 * 1024 * 1024 - 4, 'x');
    test::write_bytes(files_.texture("lf"), large);
    ASSERT_TRUE(apply());
    EXPECT_EQ(test::read_bytes(files_.backup("lf")), large);
    ASSERT_TRUE(restore());
    EXPECT_EQ(test::read_bytes(files_.texture("lf")), large);
}

TEST_F(SkyTextures, MissingFourthFaceImageLeavesTheFirstFourBackupsOnly) {
    // "bk" is the fourth face, and its own backup is made all the same: a face's texture is backed
    // up before its image is read. The apply stops there, so faces five and six have no backup,
    // and no texture has been written yet.
    fs::remove(infra::sky_face_image_path(files_.data_dir(), "bk"));
    EXPECT_EQ(code(apply()), "SKY_FILE_UNAVAILABLE");
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(fs::exists(files_.backup(sky_face_ids[i])), i < 4) << i;
    EXPECT_EQ(files_.textures(), own());
    EXPECT_FALSE(files_.has_manifest());
}

TEST_F(SkyTextures, ALinkOnTheWayIsRefused) {
    const fs::path real = files_.versions() / "real-sky";
    // The real folder is moved and a link put in its place, so all the files can still be reached
    // by the same paths. Only the link itself can cause the refusal.
    fs::rename(files_.texture_folder(test::sky_version), real);
    fs::create_directory_symlink(real, files_.texture_folder(test::sky_version));
    EXPECT_EQ(code(apply()), "SKY_PATH_UNSAFE");
    // The refusal comes before the first backup is made.
    EXPECT_FALSE(fs::exists(files_.sky() / "backups"));
}

// The line of the link rule: the player's own folder (the one holding "Versions") and the data folder are
// guarded from themselves downwards; a link above them, such as a linked home or a Wine prefix on another disk,
// is the user's layout and is followed.
TEST_F(SkyTextures, LinksAboveThePlayersFolderAndTheDataFolderAreFollowed) {
    const fs::path own_folder = files_.versions().parent_path();
    // The links live in a temporary folder of their own, so making them adds nothing to the
    // folders under test.
    test::TempDir links;
    fs::create_directory_symlink(own_folder.parent_path(), links / "above");
    fs::create_directory_symlink(own_folder, links / "own");
    fs::create_directory_symlink(files_.data_dir(), links / "data");
    // Here the link stands above the player's folder, and that folder itself is a real one. With
    // `links / "own"` the player's folder is the link.
    const fs::path above = links / "above" / own_folder.filename();

    struct Row {
        std::string name;
        fs::path player_folder;  // holds Versions
        fs::path data_dir;
        std::string code;
    };
    const Row rows[] = {
        {"both reached through a link above them", above, above / files_.data_dir().filename(), "ok"},
        {"the player's own folder is a link", links / "own", files_.data_dir(), "SKY_PATH_UNSAFE"},
        {"the data folder is a link", own_folder, links / "data", "SKY_PATH_UNSAFE"},
    };
    for (const auto& row : rows) {
        // Applies first and then restores, so the row that succeeds ends with the player's own
        // textures and no record, and the next row starts clean.
        for (const bool restoring : {false, true}) {
            auto environment = files_.environment();
            // The path is built and stored in the callback, so it does not depend on `row` later.
            environment.find_player_directory = [folder = row.player_folder / "Versions" / test::sky_version] {
                return Result<std::optional<fs::path>>(folder);
            };
            const auto outcome = infra::change_skybox(row.data_dir, restoring, environment, lock_);
            EXPECT_EQ(code(outcome), row.code) << row.name << (restoring ? ", restore" : ", apply");
        }
        EXPECT_EQ(files_.textures(), own()) << row.name << ": restored, or never touched";
    }
    EXPECT_FALSE(files_.has_manifest());
}

TEST_F(SkyTextures, NewerTextureFolderIsChosenByItsUpFace) {
    const fs::path modern = files_.version_folder() / "PlatformContent" / "pc" / "textures" / "sky";
    fs::create_directories(modern);
    // The content starts with "DDS ", which a texture needs to be accepted for backup.
    for (const auto face : sky_face_ids) test::write_bytes(modern / ("sky512_" + std::string(face) + ".tex"), "DDS m");
    // Both folders hold an "up" face now, and the newer one is preferred.
    ASSERT_TRUE(apply());
    EXPECT_EQ(test::read_bytes(modern / "sky512_dn.tex"), files_.converted_faces()[1]);
    // The older folder is not written to as well; it keeps the player's own textures.
    EXPECT_EQ(files_.textures(), own());
}

// A failed texture write during the commit: every face goes back, the record returns to what it was.
TEST_F(SkyTextures, FailedCommitRollsBackToTheStateAtTheStart) {
    // The first round ends as it began, without a record, so the second can start with a plain
    // apply to get one.
    for (bool with_prior : {false, true}) {
        if (with_prior) {
            ASSERT_TRUE(apply());
        }
        const auto textures = files_.textures();
        const bool had_record = files_.has_manifest();
        const std::string record = had_record ? test::read_bytes(files_.manifest_path()) : "";

        // "ft" is the third face, so two faces have already been replaced when the failure comes.
        // It fails only once, which lets the rollback write all it needs.
        FailingRename fails("sky512_ft.tex", 1);
        auto environment = files_.environment();
        environment.seam.file_ops = &fails;
        // With the old faces the new textures would equal those already in place, and a missing
        // rollback would go unnoticed.
        if (with_prior) files_.make_faces(7);
        auto result = infra::change_skybox(files_.data_dir(), false, environment, lock_);
        // The code of the failed write itself: the rollback worked, so no recovery is asked for.
        EXPECT_EQ(code(result), "SETTINGS_WRITE_FAILED") << with_prior;
        EXPECT_EQ(files_.textures(), textures);
        EXPECT_EQ(files_.has_manifest(), had_record);
        if (had_record) {
            // The earlier record returns byte for byte, not marked pending and without the hashes
            // of the new faces.
            EXPECT_EQ(test::read_bytes(files_.manifest_path()), record);
        }
    }
}

TEST_F(SkyTextures, FailedRollbackLeavesThePendingRecordForTheRestore) {
    // The rename onto the third face fails for ever, so putting that face back fails too and the
    // rollback cannot finish.
    FailingRename fails("sky512_ft.tex", -1);
    auto environment = files_.environment();
    environment.seam.file_ops = &fails;
    EXPECT_EQ(code(infra::change_skybox(files_.data_dir(), false, environment, lock_)), "SKY_RECOVERY_REQUIRED");
    const auto record = files_.manifest();
    EXPECT_TRUE(record.pending);
    // `before` holds the hashes from the start of the change, here the player's own textures.
    EXPECT_EQ(record.before, digests(own()));
    EXPECT_EQ(files_.textures(), own());  // faces one and two were put back, the third never moved

    // From here on the environment has no failing renames. The pending record alone makes the
    // apply refuse, and the restore can now finish.
    EXPECT_EQ(code(apply()), "SKY_RECOVERY_REQUIRED");
    ASSERT_TRUE(restore());
    EXPECT_EQ(files_.textures(), own());
    EXPECT_FALSE(files_.has_manifest());
}

TEST(SkyManifest, ReadsBothFormsAndWritesTheCompactOne) {
    const std::string h(64, 'b');
    // Keys may come in any order, unknown ones such as "future" are skipped with all they contain,
    // and white space around the object is allowed. A missing `pending` reads as false and a
    // missing `before` as empty.
    auto object = infra::parse_sky_manifest(
        " {\"written\":[\"" + h + "\"],\"future\":{\"x\":[1]},\"original\":[],\"version\":\"v\"} \n");
    ASSERT_TRUE(object);
    EXPECT_EQ(object->version, "v");
    EXPECT_FALSE(object->pending);
    EXPECT_TRUE(object->before.empty());
    EXPECT_EQ(object->written, std::vector<std::string>{h});

    // In the array form the position gives the meaning: version, original, written, pending,
    // before.
    auto array = infra::parse_sky_manifest("[\"v\",[],[],true,[\"x\"]]");
    ASSERT_TRUE(array);
    EXPECT_TRUE(array->pending);
    EXPECT_EQ(array->before, std::vector<std::string>{"x"});
    // Two elements are too few and six too many. The others have a value of the wrong type, with
    // no conversion tried: 1 is neither a string nor a boolean.
    for (const char* bad : {"[\"v\",[]]", "[\"v\",[],[],true,[],1]", "{\"version\":1,\"original\":[],\"written\":[]}",
                            "{\"version\":\"v\",\"original\":[1],\"written\":[]}", "\"v\"",
                            "{\"version\":\"v\",\"original\":[],\"written\":[],\"pending\":1}"}) {
        EXPECT_FALSE(infra::parse_sky_manifest(bad)) << bad;
    }
    // What was read as an array is written as an object, so the array form does not survive a
    // rewrite.
    EXPECT_EQ(*infra::serialize_sky_manifest(*array),
              "{\"version\":\"v\",\"original\":[],\"written\":[],\"pending\":true,\"before\":[\"x\"]}");
}

}  // namespace
}  // namespace qel
