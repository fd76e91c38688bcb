// The player-file helpers on real files: links on the path up to the folder it belongs to, size caps, special
// files, and digests checked against the sha256sum tool.

#include "infrastructure/player_files.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/process_runner.hpp"
#include "common/temp_dir.hpp"

namespace qel::infra {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_bytes;

std::string code_of(const Status& status) { return status ? "ok" : status.error().code; }
std::string code_of(const Result<std::string>& result) { return result ? "ok" : result.error().code; }

TEST(PlayerFilePath, LinkAtAnyExistingElementUpToTheTopIsUnsafe) {
    TempDir dir;
    fs::create_directories(dir / "real/inner");
    write_bytes(dir / "real/inner/file", "x");
    fs::create_directory_symlink(dir / "real", dir / "linked");
    fs::create_symlink(dir / "real/inner/file", dir / "real/inner/file-link");
    fs::create_directory_symlink(dir.path(), dir / "real/hop");

    // With the test folder as the top, a link above it (some systems link /tmp) plays no part.
    struct Case {
        fs::path path;
        std::string code;
    } cases[] = {
        {dir / "real/inner/file", "ok"},
        {dir / "real/inner/missing", "ok"},                    // about to be written
        {dir / "real/missing/deeper/file", "ok"},              // missing folders are passed over
        {dir / "real/inner/file/child", "ok"},                 // so is an element that cannot be inspected
        {dir / "linked/inner/file/child", "SKY_PATH_UNSAFE"},  // and the walk goes on above it
        {dir / "real/inner/file-link", "SKY_PATH_UNSAFE"},     // the file itself, pointing at an ordinary file
        {dir / "linked/inner/file", "SKY_PATH_UNSAFE"},        // a folder high up
        {dir / "linked/inner/missing", "SKY_PATH_UNSAFE"},     // also for a file that does not exist yet
        {dir / "linked/", "SKY_PATH_UNSAFE"},                  // a trailing slash does not see through the link
        {dir / "linked/inner/..", "SKY_PATH_UNSAFE"},
        {dir / "real/hop/..", "SKY_PATH_UNSAFE"},  // names the top when resolved, but passes through a link
    };
    for (const auto& c : cases) EXPECT_EQ(code_of(check_path_no_reparse(c.path, dir.path())), c.code) << c.path;
    EXPECT_EQ(code_of(check_path_no_reparse("relative/never/there", "relative")), "ok");
}

// The line between the folders the launcher writes into and the layout above them: links from the top
// downwards are refused, the top itself included; links above it are followed.
TEST(PlayerFilePath, LinksAboveTheTopAreFollowed) {
    TempDir dir;
    fs::create_directories(dir / "disk/home/user/share/data/skybox");
    fs::create_directory_symlink(dir / "disk/home", dir / "home");  // a linked /home
    const fs::path data = dir / "home/user/share/data";
    fs::create_directory_symlink(dir / "disk/home/user/share/data", dir / "disk/home/user/data-link");
    const fs::path linked_data = dir / "home/user/data-link";
    struct Case {
        std::string name;
        fs::path path;
        fs::path top;
        std::string code;
    } cases[] = {
        {"a link above the top", data / "skybox/up.png", data, "ok"},
        {"the top itself, reached through a link above it", data, data, "ok"},
        {"the top is a link", linked_data / "skybox/up.png", linked_data, "SKY_PATH_UNSAFE"},
        {"a link below the top", linked_data / "skybox/up.png", dir / "home/user", "SKY_PATH_UNSAFE"},
        {"a top with a final slash", data / "skybox/up.png", data.string() + "/", "ok"},
        {"a path the top does not lead to is walked to the root", data / "skybox/up.png", dir / "elsewhere",
         "SKY_PATH_UNSAFE"},
        {"no top at all", data / "skybox/up.png", fs::path(), "SKY_PATH_UNSAFE"},
    };
    for (const auto& c : cases) EXPECT_EQ(code_of(check_path_no_reparse(c.path, c.top)), c.code) << c.name;
    EXPECT_EQ(code_of(read_file_capped(data / "skybox/up.png", 10, data)), "SKY_FILE_UNAVAILABLE") << "not unsafe";
}

TEST(PlayerFilePath, ThePlayersOwnFolderHoldsVersions) {
    EXPECT_EQ(player_own_folder("/p/drive_c/users/u/AppData/Local/Roblox/Versions/version-1"),
              "/p/drive_c/users/u/AppData/Local/Roblox");
    EXPECT_EQ(player_own_folder("/Roblox/Versions/version-1/"), "/Roblox");
    EXPECT_EQ(player_own_folder("version-1"), fs::path());
    EXPECT_EQ(player_own_folder("/version-1"), fs::path());
}

TEST(PlayerFilePath, UnreadableFolderIsPassedOverAndTheWalkGoesOn) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    TempDir dir;
    fs::create_directories(dir / "closed/inner");
    fs::create_directory_symlink(dir / "closed", dir / "up");
    fs::permissions(dir / "closed", fs::perms::none);
    EXPECT_EQ(code_of(check_path_no_reparse(dir / "closed/inner/file", dir.path())), "ok");
    fs::permissions(dir / "closed", fs::perms::owner_all);
}

TEST(PlayerFileRead, CapsLinksAndSpecialFiles) {
    TempDir dir;
    write_bytes(dir / "ten", "0123456789");
    write_bytes(dir / "empty", "");
    fs::create_directory(dir / "folder");
    fs::create_symlink(dir / "ten", dir / "ten-link");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);

    struct Case {
        fs::path path;
        std::uint64_t cap;
        std::string code;
    } cases[] = {
        {dir / "ten", 10, "ok"},
        {dir / "ten", 9, "SKY_IMAGE_TOO_LARGE"},
        {dir / "empty", 0, "ok"},
        {dir / "missing", 10, "SKY_FILE_UNAVAILABLE"},
        {dir / "folder", 1 << 20, "SKY_FILE_UNAVAILABLE"},
        {dir / "ten-link", 10, "SKY_PATH_UNSAFE"},
        {dir / "ten-link", 1, "SKY_PATH_UNSAFE"},    // before any size test
        {dir / "fifo", 1 << 20, "SKY_FILE_UNAVAILABLE"},  // neither blocks nor is read
        {"/dev/zero", 1 << 20, "SKY_FILE_UNAVAILABLE"},   // never runs forever
    };
    for (const auto& c : cases) EXPECT_EQ(code_of(read_file_capped(c.path, c.cap, c.path)), c.code) << c.path;
    EXPECT_EQ(read_file_capped(dir / "ten", 10, dir.path()).value(), "0123456789");
    EXPECT_EQ(read_file_capped(dir / "empty", 0, dir.path()).value(), "");
}

TEST(PlayerFileDigests, LowercaseHexOfSha256InOrder) {
    TempDir dir;
    const std::vector<std::string> contents = {"", "abc", std::string("\0\xff\n", 3), std::string(100'000, 'q'),
                                               "sky", "face"};
    const auto digests = hash_sky_contents(contents);
    ASSERT_EQ(digests.size(), contents.size());
    for (std::size_t i = 0; i < contents.size(); ++i) {
        write_bytes(dir / "content", contents[i]);
        const auto tool = test::run_process({"/usr/bin/sha256sum", (dir / "content").string()},
                                            test::minimal_environment(), std::chrono::seconds(30));
        ASSERT_EQ(tool.exit_code, 0);
        EXPECT_EQ(digests[i], tool.out.substr(0, 64)) << i;
        EXPECT_EQ(digests[i], sha256_hex(contents[i]));
        EXPECT_EQ(digests[i].find_first_not_of("0123456789abcdef"), std::string::npos);
    }
    EXPECT_EQ(digests[0], "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_TRUE(hash_sky_contents({}).empty());
}

TEST(PlayerFileReplace, CreatesMissingFoldersAndLeavesNoTemporaryFile) {
    TempDir dir;
    const fs::path target = dir / "a/b/c/file";
    ASSERT_TRUE(replace_file_atomically(target, "new"));
    EXPECT_EQ(test::read_bytes(target), "new");
    EXPECT_EQ(test::entry_names(dir / "a/b/c"), std::vector<std::string>{"file"});
    fs::create_directory(dir / "a/folder-target");
    const auto failed = replace_file_atomically(dir / "a/folder-target", "x");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), new_app_error("SETTINGS_WRITE_FAILED"));
    EXPECT_EQ(test::entry_names(dir / "a"), (std::vector<std::string>{"b", "folder-target"}));
}

}  // namespace
}  // namespace qel::infra
