/*
 * Covers the way from environment variables to a Wine prefix, from the prefix to Windows folders,
 * and from a Windows path to a file under the prefix. The environment is a lookup built from a
 * table, so the real variables of the test process play no part. Folders and links are created in
 * temporary directories because the code under test looks at the disk: a prefix has to exist as a
 * folder, and path names are matched against real entries.
 */
#include "platform/linux/wine/wine_prefix.hpp"

#include <gtest/gtest.h>

#include "common/detection_helpers.hpp"

namespace qel::platform {
namespace {

namespace fs = std::filesystem;
using testing::table_environment;
using testing::TempDir;
using testing::write_file;

TEST(WineFolderVariables, SetVariablesWinElseThePrefixGivesTheFolder) {
    TempDir dir;
    const fs::path prefix = dir.path() / "pfx";
    const fs::path home = dir.path() / "home";
    fs::create_directories(prefix);
    // Both candidate prefixes exist, so the cases differ only in their variables; the rows about a
    // missing prefix name other places on purpose.
    fs::create_directories(home / ".wine");
    const std::string p = prefix.string();
    const std::string h = (home / ".wine").string();

    // The order matters: `expected[i]` in each case belongs to `names[i]`. "ProgramFiles" and
    // "ProgramW6432" derive the same folder, and only the x86 name leads to the other one.
    const std::string names[] = {"LOCALAPPDATA", "ProgramFiles", "ProgramFiles(x86)", "ProgramW6432"};
    const struct {
        const char* name;
        std::map<std::string, std::string> variables;
        // An empty optional means that the variable has no value, which differs from an empty
        // string: a "ProgramFiles" set to "" is returned as "" and not replaced by the derived
        // folder.
        std::optional<std::string> expected[4];
    } cases[] = {
        {"from WINEPREFIX",
         {{"WINEPREFIX", p}, {"USER", "ann"}, {"HOME", home.string()}},
         {p + "/drive_c/users/ann/AppData/Local", p + "/drive_c/Program Files", p + "/drive_c/Program Files (x86)",
          p + "/drive_c/Program Files"}},
        {"from HOME/.wine",
         {{"USER", "ann"}, {"HOME", home.string()}},
         {h + "/drive_c/users/ann/AppData/Local", h + "/drive_c/Program Files", h + "/drive_c/Program Files (x86)",
          h + "/drive_c/Program Files"}},
        {"empty WINEPREFIX falls back to HOME",
         {{"WINEPREFIX", ""}, {"USER", "ann"}, {"HOME", home.string()}},
         {h + "/drive_c/users/ann/AppData/Local", h + "/drive_c/Program Files", h + "/drive_c/Program Files (x86)",
          h + "/drive_c/Program Files"}},
        {"set variables are used as they stand, even empty",
         {{"WINEPREFIX", p}, {"USER", "ann"}, {"LOCALAPPDATA", "/l"}, {"ProgramFiles", ""},
          {"ProgramFiles(x86)", "/x86"}, {"ProgramW6432", "/w"}},
         {"/l", "", "/x86", "/w"}},
        {"no USER: only the local folder is missing",
         {{"WINEPREFIX", p}},
         {std::nullopt, p + "/drive_c/Program Files", p + "/drive_c/Program Files (x86)",
          p + "/drive_c/Program Files"}},
        {"prefix folder does not exist",
         {{"WINEPREFIX", (dir.path() / "absent").string()}, {"USER", "ann"}, {"HOME", home.string()}},
         {std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
        {"neither WINEPREFIX nor HOME", {{"USER", "ann"}}, {std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
        {"HOME without .wine",
         {{"USER", "ann"}, {"HOME", dir.path().string()}},
         {std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
        {"no prefix, but a set variable still counts",
         {{"ProgramFiles", "/pf"}},
         {std::nullopt, "/pf", std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases) {
        const auto environment = table_environment(c.variables);
        for (int i = 0; i < 4; ++i) {
            // The user's folder needs USER as well as a prefix, so without USER just the first of
            // the four is missing.
            EXPECT_EQ(wine_folder_variable(names[i], environment), c.expected[i]) << c.name << ": " << names[i];
        }
    }
}

TEST(WineFolderVariables, OtherNamesPassThroughAndTheWrapperAgrees) {
    TempDir dir;
    const auto base = table_environment({{"WINEPREFIX", dir.path().string()}, {"USER", "ann"}, {"PATH", "/bin"}});
    // The wrapper is itself an environment lookup, so code that expects one can be given the
    // derived folders without knowing about Wine.
    const auto wrapped = wine_folder_environment(base);
    EXPECT_EQ(wrapped("PATH"), "/bin");
    EXPECT_EQ(wrapped("APPDATA"), std::nullopt);  // only the four folders are derived
    EXPECT_EQ(wrapped("ProgramFiles"), (dir.path() / "drive_c" / "Program Files").string());
}

TEST(WinePrefix, AFileInThePrefixPlaceIsNoPrefix) {
    TempDir dir;
    write_file(dir.path() / "file", "x");
    // The path exists but is a regular file, so mere existence is not enough. The next line uses
    // the folder around it to show that the file type makes the difference.
    EXPECT_EQ(wine_prefix(table_environment({{"WINEPREFIX", (dir.path() / "file").string()}})), std::nullopt);
    EXPECT_EQ(wine_prefix(table_environment({{"WINEPREFIX", dir.path().string()}})), dir.path());
}

// Builds a small prefix with one drive link and one player file. The tests compare mapped paths
// with it and may add entries of their own before they map.
class WindowsPathMapping : public ::testing::Test {
protected:
    void SetUp() override {
        prefix_ = dir_.path() / "pfx";
        fs::create_directories(prefix_ / "drive_c" / "users" / "ann" / "Roblox");
        fs::create_directories(prefix_ / "dosdevices");
        // A relative link target is resolved from the folder that holds the link, so "../drive_c"
        // leads from dosdevices to its sibling.
        fs::create_directory_symlink("../drive_c", prefix_ / "dosdevices" / "c:");
        write_file(prefix_ / "drive_c" / "users" / "ann" / "Roblox" / "RobloxPlayerBeta.exe", "x");
    }
    // Expected paths go through the link and not through drive_c directly, because the mapping
    // keeps the link in its result and the comparison is by path text.
    fs::path drive() const { return prefix_ / "dosdevices" / "c:"; }

    TempDir dir_;
    fs::path prefix_;
};

TEST_F(WindowsPathMapping, MapsDriveLetterPathsThroughTheDriveLinks) {
    // Example for the row with "..": the two leading ones have nothing above the drive to go to
    // and are dropped, then "x" and the ".." after it cancel out, which leaves users/ann/Roblox.
    // The rows without a mapping are a network path, a path relative to the drive's current
    // folder, a digit as drive, a forward slash and empty text.
    const struct {
        const char* windows;
        std::optional<fs::path> mapped;  // relative to dosdevices/c: unless nothing
    } cases[] = {
        {"C:\\users\\ann\\Roblox\\RobloxPlayerBeta.exe", "users/ann/Roblox/RobloxPlayerBeta.exe"},
        {"c:\\users\\ann\\Roblox\\RobloxPlayerBeta.exe", "users/ann/Roblox/RobloxPlayerBeta.exe"},
        // Names differing in ASCII case find the one existing entry, as under Wine.
        {"C:\\Users\\ANN\\roblox\\robloxplayerbeta.EXE", "users/ann/Roblox/RobloxPlayerBeta.exe"},
        {"C:\\users\\\\ann\\.\\Roblox\\RobloxPlayerBeta.exe", "users/ann/Roblox/RobloxPlayerBeta.exe"},
        // ".." never climbs out of the drive.
        {"C:\\..\\..\\users\\ann\\x\\..\\Roblox\\RobloxPlayerBeta.exe", "users/ann/Roblox/RobloxPlayerBeta.exe"},
        // A missing file keeps its exact name, so the check that follows finds nothing.
        {"C:\\users\\ann\\Roblox\\Missing.exe", "users/ann/Roblox/Missing.exe"},
        {"C:\\nowhere\\RobloxPlayerBeta.exe", "nowhere/RobloxPlayerBeta.exe"},
        {"\\\\server\\share\\RobloxPlayerBeta.exe", std::nullopt},
        {"C:RobloxPlayerBeta.exe", std::nullopt},
        {"1:\\RobloxPlayerBeta.exe", std::nullopt},
        {"C:\\users/ann\\RobloxPlayerBeta.exe", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto mapped = map_windows_path(c.windows, prefix_);
        if (!c.mapped) {
            EXPECT_EQ(mapped, std::nullopt) << c.windows;
        } else {
            EXPECT_EQ(mapped, drive() / *c.mapped) << c.windows;
        }
    }
    // There is no link for this drive, yet the path is still built, with the letter in lower case.
    // Whether the file exists is left to the caller.
    EXPECT_EQ(map_windows_path("D:\\x.exe", prefix_), prefix_ / "dosdevices" / "d:" / "x.exe");
}

TEST_F(WindowsPathMapping, AmbiguousCaseMatchesAreNotGuessed) {
    // Two folders that differ only in case can exist side by side on a case-sensitive file system.
    // "games" then fits both, so it is kept as written and leads to neither.
    fs::create_directories(prefix_ / "drive_c" / "Games");
    fs::create_directories(prefix_ / "drive_c" / "GAMES");
    EXPECT_EQ(map_windows_path("C:\\games\\x.exe", prefix_), drive() / "games" / "x.exe");
    EXPECT_EQ(map_windows_path("C:\\GAMES\\x.exe", prefix_), drive() / "GAMES" / "x.exe");  // exact wins
}

}  // namespace
}  // namespace qel::platform
