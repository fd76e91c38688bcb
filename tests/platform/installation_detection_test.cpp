/*
 * Checks how the official player is found on disk and how its protocol registration is judged,
 * using real temporary folders and a fake verifier whose call log shows which candidates were
 * checked and in what order. The PlayerSearch tests supply only folder variables and look at the
 * search alone: candidates are collected from the roots, ordered by write time and verified until
 * one passes. The WineDetection tests add registry hives and drive paths, so that detection goes
 * on from the player found to the registered commands. Search results are an error, no player or a
 * player, which detection turns into unknown, not installed or installed.
 */
#include "platform/installation_detection.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include <gtest/gtest.h>

#include "common/detection_helpers.hpp"
#include "domain/official_installation.hpp"
#include "platform/linux/linux_platform.hpp"

namespace qel::platform {
namespace {

namespace fs = std::filesystem;
using testing::FakeVerifier;
using testing::protocol_lines;
using testing::quoted_command_data;
using testing::set_write_time;
using testing::signed_content;
using testing::table_environment;
using testing::TempDir;
using testing::unsigned_content;
using testing::version_a;
using testing::version_b;
using testing::version_c;
using testing::WinePrefixFixture;
using testing::write_file;

// F_GETFD fails on a closed descriptor. The answer is only meaningful until the number is reused,
// so ask before opening anything else.
bool fd_is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(PlayerSearchRoots, FollowsVariableOrderSkippingUnsetOnes) {
    // A variable set to an empty string is not skipped like an unset one: it gives the relative
    // root Roblox/Versions. APPDATA is not among the variables used, and the order of the roots is
    // the search's own, not that of this table.
    const auto roots = player_search_roots(table_environment(
        {{"ProgramW6432", "/w"}, {"LOCALAPPDATA", "/l"}, {"ProgramFiles(x86)", ""}, {"APPDATA", "/ignored"}}));
    const std::vector<fs::path> expected = {"/l/Roblox/Versions", "Roblox/Versions", "/w/Roblox/Versions"};
    EXPECT_EQ(roots, expected);
    EXPECT_TRUE(player_search_roots(table_environment({})).empty());
}

TEST(ProtocolCommand, ExtractsTheQuotedPlayerPathOrNothing) {
    const std::string prefix = R"("C:\R\RobloxPlayerBeta.exe" )";  // 28 bytes
    // Together the cases fix these rules: the path is quoted, starts with a drive letter and a
    // backslash, has no forward slash and ends in one of two executable names in any letter case.
    // After the closing quote comes the end or a blank. The whole text must be valid UTF-8 without
    // control characters and at most 4096 bytes long, so 28 bytes of prefix plus 4068 letters pass
    // and one more letter fails.
    const struct {
        std::string command;
        std::optional<std::string> program;
    } cases[] = {
        {R"("C:\R\RobloxPlayerBeta.exe" %1)", R"(C:\R\RobloxPlayerBeta.exe)"},
        {R"("C:\R\RobloxPlayerBeta.exe")", R"(C:\R\RobloxPlayerBeta.exe)"},
        {R"("d:\robloxplayerlauncher.EXE" --app "%1")", R"(d:\robloxplayerlauncher.EXE)"},
        {R"("C:\R\RobloxPlayerBeta.exe"%1)", std::nullopt},   // closing quote must be followed by a blank
        {R"("C:\R\RobloxPlayerBeta.exe"	%1)", std::nullopt},  // a tab is a control character
        {R"(C:\R\RobloxPlayerBeta.exe %1)", std::nullopt},    // not quoted
        {R"("C:\R\RobloxPlayerBeta.exe %1)", std::nullopt},   // no closing quote
        {R"( "C:\R\RobloxPlayerBeta.exe")", std::nullopt},
        {R"("C:/R/RobloxPlayerBeta.exe")", std::nullopt},
        {R"("C:\R/RobloxPlayerBeta.exe")", std::nullopt},
        {R"("\\server\share\RobloxPlayerBeta.exe")", std::nullopt},
        {R"("C:RobloxPlayerBeta.exe")", std::nullopt},
        {R"("C:\R\RobloxPlayerBeta.exe.bak")", std::nullopt},
        {R"("C:\R\Other.exe" %1)", std::nullopt},
        {R"("C:\")", std::nullopt},
        {"\"C:\\R\\RobloxPlayerBeta.exe\"\n\"x\"", std::nullopt},  // a second line of a multi-string
        {"\"C:\\R\\RobloxPlayerBeta.exe\" \xc2\x85", std::nullopt},  // U+0085
        {"\"C:\\R\\RobloxPlayerBeta.exe\" \xff", std::nullopt},      // not UTF-8
        {"\"C:\\R\\RobloxPlayerBeta.exe\" \xed\x95\x9c", R"(C:\R\RobloxPlayerBeta.exe)"},
        {prefix + std::string(4096 - prefix.size(), 'a'), R"(C:\R\RobloxPlayerBeta.exe)"},  // 4096 bytes
        {prefix + std::string(4097 - prefix.size(), 'a'), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(protocol_command_program(c.command), c.program) << c.command;
}

// The search alone, over folders named directly by the variables.
class PlayerSearch : public ::testing::Test {
protected:
    // Stands for the value of a folder variable; nothing is created until a test writes below it.
    fs::path root(const std::string& name) const { return dir_.path() / name; }
    // Repeats the Roblox/Versions suffix that player_search_roots appends, so files written here
    // lie where the search looks.
    fs::path versions(const std::string& name) const { return root(name) / "Roblox" / "Versions"; }
    // Places an executable under a root and returns its path for later comparison. The content
    // decides whether the fake verifier accepts it.
    fs::path install(const std::string& root_name, std::string_view folder, std::string_view content) {
        const auto exe = versions(root_name) / folder / "RobloxPlayerBeta.exe";
        write_file(exe, content);
        return exe;
    }
    // The last two members stay null, so this probe serves the search alone. Tests of this fixture
    // call detect_installation only where no candidate passes verification.
    InstallationProbe probe(std::map<std::string, std::string> variables) {
        return InstallationProbe{table_environment(std::move(variables)), verifier_.function(), nullptr, nullptr};
    }
    InstallationProbe local_probe() { return probe({{"LOCALAPPDATA", root("local").string()}}); }

    TempDir dir_;
    // The call log grows over the whole test, so a count taken after two searches covers both.
    FakeVerifier verifier_;
};

TEST_F(PlayerSearch, NothingToFindIsNotInstalled) {
    fs::create_directories(versions("local") / version_a);  // a version folder without the executable
    fs::create_directories(versions("local") / version_b / "RobloxPlayerBeta.exe");  // a folder, not a file
    // The second root does not exist, which counts as nothing there and not as trouble.
    const auto found = find_official_player(probe({{"LOCALAPPDATA", root("local").string()},
                                                   {"ProgramFiles", root("absent").string()}}));
    // The outer value says the search went through, the inner one whether it found a player, so
    // both have to be checked.
    ASSERT_TRUE(found.has_value());
    EXPECT_FALSE(found->has_value());
    EXPECT_TRUE(verifier_.calls().empty());
    EXPECT_EQ(detect_installation(local_probe()), InstallationStatus::not_installed());
}

TEST_F(PlayerSearch, FoldersOutsideTheNamePatternAreNeverLookedInto) {
    // Compared with version-0123456789abcdef, these names have four digits too many, a capital V,
    // a letter that is no hex digit and a suffix. All hold signed content, so only the name can
    // keep them from being found.
    for (const char* name : {"version-0123456789abcdef0123", "Version-0123456789abcdef", "version-0123456789abcdeZ",
                             "version-0123456789abcdef.old"}) {
        install("local", name, signed_content);
    }
    write_file(versions("local") / version_a, "a file where a folder should be");
    const auto found = find_official_player(local_probe());
    ASSERT_TRUE(found.has_value());
    EXPECT_FALSE(found->has_value());
    EXPECT_TRUE(verifier_.calls().empty());
}

TEST_F(PlayerSearch, NewestExecutableWinsAndTiesKeepTheOrderFound) {
    const auto older = install("local", version_a, signed_content);
    const auto newer = install("local", version_b, signed_content);
    // The times are set explicitly because files written in quick succession can end up with the
    // same one.
    set_write_time(older, 1'700'000'000);
    set_write_time(newer, 1'700'000'100);
    auto found = find_official_player(local_probe());
    ASSERT_TRUE(found.has_value() && found->has_value());
    EXPECT_EQ((*found)->path(), newer);

    // Equal times: the root listed first wins, whatever the names.
    const auto in_program_files = install("pf", version_c, signed_content);
    // Ties with the newer local file, while the older one stays 100 seconds behind and plays no
    // part.
    set_write_time(in_program_files, 1'700'000'100);
    // The variables go into a sorted map, so naming ProgramFiles first here has no influence on
    // the order of the roots.
    found = find_official_player(
        probe({{"ProgramFiles", root("pf").string()}, {"LOCALAPPDATA", root("local").string()}}));
    ASSERT_TRUE(found.has_value() && found->has_value());
    EXPECT_EQ((*found)->path(), newer);  // LOCALAPPDATA comes before ProgramFiles
}

TEST_F(PlayerSearch, UnsignedNewerCandidateFallsBackToTheSignedOlderOne) {
    const auto older = install("local", version_a, signed_content);
    const auto newer = install("local", version_b, unsigned_content);
    set_write_time(older, 1'600'000'000);
    set_write_time(newer, 1'700'000'000);
    const auto found = find_official_player(local_probe());
    ASSERT_TRUE(found.has_value() && found->has_value());
    EXPECT_EQ((*found)->path(), older);
    // The exact list shows that the newest is tried first, the older one only after its refusal,
    // and neither twice.
    EXPECT_EQ(verifier_.calls(), (std::vector<fs::path>{newer, older}));
}

TEST_F(PlayerSearch, OnlyUnsignedCandidatesAreUnverifiedAndUnknown) {
    install("local", version_a, unsigned_content);
    const auto found = find_official_player(local_probe());
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error(), new_app_error("OFFICIAL_PLAYER_UNVERIFIED"));
    // Something is there but cannot be vouched for, so the answer is neither installed nor not
    // installed.
    EXPECT_EQ(detect_installation(local_probe()), InstallationStatus::unknown());
}

TEST_F(PlayerSearch, TroubleWhileLookingTurnsNothingFoundIntoUnknown) {
    // A Versions "folder" that is a file cannot be listed; a link loop cannot be read.
    write_file(versions("file"), "not a folder");
    fs::create_directories(versions("loop") / version_a);
    // The link points to its own name in the same folder, so following it never arrives at a file.
    fs::create_symlink("RobloxPlayerBeta.exe", versions("loop") / version_a / "RobloxPlayerBeta.exe");
    // A path through a file is simply missing.
    write_file(root("through") / "Roblox", "x");

    // In the first two cases something exists at the expected place but cannot be examined, so
    // absence is not proven. In the third, Roblox itself is a file, nothing can exist below it,
    // and the answer is a plain no.
    EXPECT_EQ(detect_installation(probe({{"LOCALAPPDATA", root("file").string()}})), InstallationStatus::unknown());
    EXPECT_EQ(detect_installation(probe({{"LOCALAPPDATA", root("loop").string()}})), InstallationStatus::unknown());
    EXPECT_EQ(detect_installation(probe({{"LOCALAPPDATA", root("through").string()}})),
              InstallationStatus::not_installed());

    // With a good player elsewhere the trouble does not matter.
    install("local", version_a, signed_content);
    // LOCALAPPDATA is searched first, so the trouble is met before the good player and must not
    // end the search.
    auto found = find_official_player(
        probe({{"LOCALAPPDATA", root("loop").string()}, {"ProgramFiles", root("local").string()}}));
    ASSERT_TRUE(found.has_value() && found->has_value());
}

TEST_F(PlayerSearch, UnlistableRootIsUnknown) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    fs::create_directories(versions("locked"));
    // The folder exists but refuses to be listed, so whether it holds a player stays open.
    fs::permissions(versions("locked"), fs::perms::none);
    EXPECT_EQ(detect_installation(probe({{"LOCALAPPDATA", root("locked").string()}})), InstallationStatus::unknown());
}

TEST_F(PlayerSearch, PipesAndDevicesAreCandidatesThatFailTheCheck) {
    const auto pipe = versions("local") / version_a / "RobloxPlayerBeta.exe";
    const auto device = versions("local") / version_b / "RobloxPlayerBeta.exe";
    fs::create_directories(pipe.parent_path());
    fs::create_directories(device.parent_path());
    // Nobody writes to this pipe, so a blocking open for reading would wait forever and hang the
    // test.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    fs::create_symlink("/dev/null", device);
    set_write_time(pipe, 1'700'000'100);

    const auto found = find_official_player(local_probe());
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error(), new_app_error("OFFICIAL_PLAYER_UNVERIFIED"));
    const auto calls = verifier_.calls();
    // Counted instead of compared as a list, because the write time of /dev/null, and with it the
    // order of the two, is not under the test's control.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), pipe), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), device), 1);
    EXPECT_EQ(detect_installation(local_probe()), InstallationStatus::unknown());

    // A genuine player beside them is still found.
    install("local", version_c, signed_content);
    const auto beside = find_official_player(local_probe());
    ASSERT_TRUE(beside.has_value() && beside->has_value());
}

TEST_F(PlayerSearch, LinkedExecutableIsFollowed) {
    write_file(root("real") / "player.exe", signed_content);
    fs::create_directories(versions("local") / version_a);
    // The target has another file name, so it is the link's own name that makes it a candidate.
    fs::create_symlink(root("real") / "player.exe", versions("local") / version_a / "RobloxPlayerBeta.exe");
    const auto found = find_official_player(local_probe());
    ASSERT_TRUE(found.has_value() && found->has_value());
}

TEST_F(PlayerSearch, SameFolderNamedTwiceIsVerifiedOnce) {
    // Unsigned on purpose: a signed player would end the search at the first success, and a single
    // call would then prove nothing about duplicates.
    install("pf", version_a, unsigned_content);
    const auto found = find_official_player(
        probe({{"ProgramFiles", root("pf").string()}, {"ProgramW6432", root("pf").string()}}));
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(verifier_.calls().size(), 1u);
}

// Builds a folder name that the search accepts: 39 gives version-0000000000000027. The buffer
// holds sixteen hex digits and the terminating zero, and i must not be negative.
std::string version_name(int i) {
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016x", i);
    return "version-" + std::string(digits);
}

TEST_F(PlayerSearch, AtMost32CandidatesAreVerifiedNewestFirst) {
    // 40 candidates; only the 33rd newest is signed.
    for (int i = 0; i < 40; ++i) {
        const auto exe = install("local", version_name(i), i == 7 ? signed_content : unsigned_content);
        set_write_time(exe, 1'700'000'000 + i);  // i == 39 newest; i == 7 is the 33rd
    }
    // File i is the (40 - i)th newest, so 39 is checked first and 8 is the 32nd. The signed 7
    // comes one place too late, and the result is an error although a good player exists.
    const auto found = find_official_player(local_probe());
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(verifier_.calls().size(), 32u);
    EXPECT_EQ(verifier_.calls().front().parent_path().filename(), version_name(39));
    EXPECT_EQ(verifier_.calls().back().parent_path().filename(), version_name(8));

    set_write_time(versions("local") / version_name(7) / "RobloxPlayerBeta.exe", 1'700'000'008);  // now 32nd
    EXPECT_TRUE(find_official_player(local_probe()).has_value());
}

TEST_F(PlayerSearch, EntriesBeyondThe256thListedAreNeverExamined) {
    for (int i = 0; i < 300; ++i) fs::create_directories(versions("local") / version_name(i));
    std::vector<fs::path> listed;
    // Iteration order is unspecified, but the test relies on an unchanged folder being listed in
    // the same order again. It therefore records the order and picks folders by position instead
    // of by name.
    for (const auto& entry : fs::directory_iterator(versions("local"))) listed.push_back(entry.path());
    ASSERT_EQ(listed.size(), 300u);

    // Adding files inside the version folders leaves the order of the Versions folder as it is.
    write_file(listed[256] / "RobloxPlayerBeta.exe", signed_content);
    // listed[256] is the 257th entry. The limit counts the entries listed, including version
    // folders without an executable, and reaching it is reported as no player, not as an error.
    auto found = find_official_player(local_probe());
    ASSERT_TRUE(found.has_value());
    EXPECT_FALSE(found->has_value());

    // listed[255] is the 256th entry, the last one still examined.
    write_file(listed[255] / "RobloxPlayerBeta.exe", signed_content);
    found = find_official_player(local_probe());
    ASSERT_TRUE(found.has_value() && found->has_value());
    EXPECT_EQ((*found)->path(), listed[255] / "RobloxPlayerBeta.exe");
}

TEST_F(PlayerSearch, PlayerDirectoryIsTheVersionFolder) {
    auto none = find_player_directory(local_probe());
    ASSERT_TRUE(none.has_value());
    // A completed search without a player gives a value holding an empty optional, not an error.
    EXPECT_EQ(*none, std::nullopt);

    const auto exe = install("local", version_a, signed_content);
    auto folder = find_player_directory(local_probe());
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(*folder, exe.parent_path());
    // Only a path is returned, so the verified file behind it must be closed by now. This is
    // checked before the next write, which could reuse a descriptor number.
    for (const int fd : verifier_.handed_out_fds()) EXPECT_FALSE(fd_is_open(fd));

    // The same path now has other content, so the new result shows that the earlier verdict was
    // not remembered.
    write_file(exe, unsigned_content);
    auto failed = find_player_directory(local_probe());
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().code, "OFFICIAL_PLAYER_UNVERIFIED");

    // Checks one given path without any search, and answers a refusal with false instead of an
    // error.
    EXPECT_FALSE(has_official_signature(local_probe(), exe));
    write_file(exe, signed_content);
    EXPECT_TRUE(has_official_signature(local_probe(), exe));
}

TEST_F(PlayerSearch, AThrowingDependencyGivesUnknownNotACrash) {
    install("local", version_a, signed_content);
    InstallationProbe throwing = local_probe();
    // Only this probe's verify hook is replaced. The exception rises from the middle of the search
    // and must end as a status, not reach the caller.
    throwing.verify = [](const fs::path&) -> Result<VerifiedFile> { throw std::runtime_error("boom"); };
    EXPECT_EQ(detect_installation(throwing), InstallationStatus::unknown());
}

// The whole detection over a Wine prefix: folders, hives and drive links.
class WineDetection : public ::testing::Test {
protected:
    // The probe is built anew on each call, after the test has changed the hives or folders it is
    // to see.
    InstallationStatus detect() {
        return detect_installation(wine_installation_probe(wine_.environment(), verifier_.function()));
    }

    WinePrefixFixture wine_;
    FakeVerifier verifier_;
};

TEST_F(WineDetection, ProtocolRegistrationRules) {
    // The player is found in every case, so only the registration flag varies. It is true when at
    // least one protocol is registered and each registration found is good. A protocol present in
    // the user hive is not looked up in the machine hive: with a user entry lacking its marker and
    // a sound machine entry for the same protocol, the result is false.
    const struct {
        const char* name;
        std::vector<std::vector<std::string>> user;     // groups of lines; none at all: no user.reg
        std::vector<std::vector<std::string>> machine;  // none at all: no system.reg
        bool protocol_registered;
    } cases[] = {
        {"registered nowhere", {}, {}, false},
        {"empty hives", {{}}, {{}}, false},
        {"user registers roblox, the other is nowhere", {{"ROBLOX"}}, {}, true},
        {"user registers one, machine the other", {{"ROBLOX"}}, {{"ROBLOX-PLAYER"}}, true},
        {"machine registers both", {}, {{"ROBLOX"}, {"ROBLOX-PLAYER"}}, true},
        {"user entry is final even when broken", {{"ROBLOX", "NO-MARKER"}}, {{"ROBLOX"}}, false},
        {"marker stored as a number", {{"ROBLOX", "DWORD-MARKER"}}, {}, false},
        {"one verified, the other unverifiable", {{"ROBLOX"}, {"ROBLOX-PLAYER", "UNSIGNED"}}, {}, false},
        {"command names the launcher", {{"ROBLOX", "LAUNCHER"}}, {}, true},
        {"command names a file in another case", {{"ROBLOX", "LOWER-CASE"}}, {}, true},
        {"multi-string command with two strings", {{"ROBLOX", "MULTI"}}, {}, false},
        {"multi-string command with one string", {{"ROBLOX", "MULTI-ONE"}}, {}, true},
        {"expand-string command", {{"ROBLOX", "EXPAND"}}, {}, true},
        {"command without its key", {{"ROBLOX", "NO-COMMAND"}}, {}, false},
        {"command value is binary", {{"ROBLOX", "BINARY-COMMAND"}}, {}, false},
        {"command names a missing file", {{"ROBLOX", "MISSING"}}, {}, false},
        {"command on another drive that is not linked", {{"ROBLOX", "DRIVE-D"}}, {}, false},
        {"user hive malformed", {{"ROBLOX"}, {"GARBAGE"}}, {{"ROBLOX"}}, false},
        {"machine hive malformed while the user has none", {}, {{"ROBLOX"}, {"GARBAGE"}}, false},
        {"user hive malformed elsewhere only", {{"ROBLOX"}, {"OTHER-GARBAGE"}}, {}, true},
    };

    // Player and launcher are signed and share a folder. The unsigned executable is made older
    // below, so the search reaches the signed player first and the unsigned one matters only as
    // the target of a registered command.
    const std::string player = wine_.install_local(version_a, signed_content);
    const std::string launcher = wine_.install_local(version_a, signed_content, "RobloxPlayerLauncher.exe");
    const std::string unsigned_exe = wine_.install_local(version_b, unsigned_content);
    set_write_time(wine_.local_versions() / version_b / "RobloxPlayerBeta.exe", 1'000'000'000);  // older

    // Builds the lines of one registration from its tags: the protocol, then how it deviates.
    const auto lines_of = [&](const std::vector<std::string>& tags) -> std::vector<std::string> {
        const auto has = [&](const char* tag) { return std::find(tags.begin(), tags.end(), tag) != tags.end(); };
        // The first header lacks its closing bracket and names a key that detection needs, so the
        // hive cannot be relied on. In the second, the bad line sits under an unrelated key and
        // does no harm.
        if (has("GARBAGE")) return {"[Software\\\\Classes\\\\roblox-player", "broken"};
        if (has("OTHER-GARBAGE")) return {"[Other] 1", "garbage line"};
        const std::string protocol = has("ROBLOX") ? "roblox" : "roblox-player";
        std::string data = quoted_command_data(player);
        // The marker is a string value that may be empty: what counts is that it exists with the
        // string type, so the numeric form below is refused.
        std::string marker = "\"URL Protocol\"=\"\"";
        if (has("NO-MARKER")) marker = "";
        if (has("DWORD-MARKER")) marker = "\"URL Protocol\"=dword:00000000";
        if (has("UNSIGNED")) data = quoted_command_data(unsigned_exe);
        if (has("LAUNCHER")) data = quoted_command_data(launcher);
        // File names on Linux normally depend on case while Windows paths do not, so the lookup
        // inside the prefix has to find the file despite the changed spelling.
        if (has("LOWER-CASE")) {
            std::string lower = player;
            std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
                // The cast to unsigned char is needed because tolower is undefined for negative
                // values other than EOF.
                return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            });
            data = quoted_command_data(lower);
        }
        if (has("MISSING")) data = quoted_command_data("C:\\users\\player\\Missing\\RobloxPlayerBeta.exe");
        if (has("DRIVE-D")) data = quoted_command_data("D:\\RobloxPlayerBeta.exe");
        // The str(2) prefix marks an expandable string; the quoted data after it stays the same.
        if (has("EXPAND")) data = "str(2):" + data;
        if (has("MULTI") || has("MULTI-ONE")) {
            // hex(7) of the command as UTF-16LE, then a second string or none, then the list's end.
            std::string text = "\"" + player + "\" %1";
            // Built with a count because the literal "\0" would convert to an empty string. With
            // MULTI the text is the command, a zero, x and two zeros; with MULTI-ONE the command
            // is followed by the two zeros alone.
            text += has("MULTI") ? std::string(1, '\0') + "x" : std::string();
            text += std::string(2, '\0');
            data = "hex(7):";
            // Each character becomes its own byte followed by 00, which is correct UTF-16LE only
            // while the text is ASCII: the opening quote turns into 22,00.
            for (std::size_t i = 0; i < text.size(); ++i) {
                char byte[8];
                std::snprintf(byte, sizeof byte, "%02x,00", static_cast<unsigned char>(text[i]));
                data += byte;
                // After every eighth character the value continues on a new line behind a
                // backslash, so the reader also has to join continued lines. No comma follows the
                // last byte.
                if (i + 1 < text.size()) data += (i % 8 == 7) ? ",\\\n  " : ",";
            }
        }
        if (has("BINARY-COMMAND")) data = "hex:22,00";
        auto lines = protocol_lines(protocol, data, marker);
        // Cuts the command key off the end of the registration. The four must match the number of
        // lines protocol_lines writes for it.
        if (has("NO-COMMAND")) lines.resize(lines.size() - 4);
        return lines;
    };
    const auto hive_of = [&](const std::vector<std::vector<std::string>>& groups) {
        std::vector<std::string> lines;
        for (const auto& group : groups) {
            // A group without tags adds nothing, so {{}} gives a hive without registrations,
            // whereas {} gives no hive file at all.
            if (group.empty()) continue;
            for (auto& line : lines_of(group)) lines.push_back(std::move(line));
        }
        return lines;
    };

    for (const auto& c : cases) {
        // All cases share one prefix, so a hive left by the previous case would otherwise count in
        // this one.
        std::error_code ec;
        fs::remove(wine_.prefix() / "user.reg", ec);
        fs::remove(wine_.prefix() / "system.reg", ec);
        if (!c.user.empty()) wine_.write_user_hive(hive_of(c.user));
        if (!c.machine.empty()) wine_.write_machine_hive(hive_of(c.machine));
        EXPECT_EQ(detect(), InstallationStatus::installed(c.protocol_registered)) << c.name;
    }
}

TEST_F(WineDetection, DerivedRootsFindThePlayerInEveryProgramFolder) {
    for (const char* folder : {"Program Files", "Program Files (x86)"}) {
        std::error_code ec;
        // Both folders are cleared on each pass, so only the one under test can supply the player.
        // With no hive written, the protocol counts as unregistered.
        fs::remove_all(wine_.prefix() / "drive_c" / "Program Files", ec);
        fs::remove_all(wine_.prefix() / "drive_c" / "Program Files (x86)", ec);
        write_file(wine_.prefix() / "drive_c" / folder / "Roblox" / "Versions" / version_a / "RobloxPlayerBeta.exe",
                   signed_content);
        EXPECT_EQ(detect(), InstallationStatus::installed(false)) << folder;
    }
    // Program Files is named by ProgramFiles and ProgramW6432 alike, and checked once.
    fs::remove_all(wine_.prefix() / "drive_c" / "Program Files (x86)");
    write_file(wine_.prefix() / "drive_c" / "Program Files" / "Roblox" / "Versions" / version_a /
                   "RobloxPlayerBeta.exe",
               unsigned_content);
    // The log already holds the calls of the loop above, so only the difference counts. The file
    // is unsigned so that the search does not stop at a success, and a second check of the same
    // folder would make it 2.
    const auto before = verifier_.calls().size();
    EXPECT_EQ(detect(), InstallationStatus::unknown());
    EXPECT_EQ(verifier_.calls().size() - before, 1u);
}

TEST_F(WineDetection, EveryVerifiedFileIsReleasedAndTheRegistryIsReadOncePerRoot) {
    const std::string player = wine_.install_local(version_a, signed_content);
    auto lines = protocol_lines("roblox", quoted_command_data(player));
    for (auto& line : protocol_lines("roblox-player", quoted_command_data(player))) lines.push_back(line);
    wine_.write_user_hive(lines);

    int user_reads = 0;
    int machine_reads = 0;
    auto probe = wine_installation_probe(wine_.environment(), verifier_.function());
    // The original hook is kept so that the counting one can pass each request on. The lambda
    // refers to it and to the counters by reference, so they are declared before the platform that
    // uses them.
    auto read = probe.read_registry;
    probe.read_registry = [&](RegistryRoot root, std::span<const std::string> keys,
                              std::span<const std::string> values) {
        ++(root == RegistryRoot::current_user ? user_reads : machine_reads);
        return read(root, keys, values);
    };
    LinuxPlatform platform(std::move(probe));
    EXPECT_EQ(platform.detect_installation(), InstallationStatus::installed(true));
    // One read covers both protocols, because the keys are passed together as a list.
    EXPECT_EQ(user_reads, 1);
    EXPECT_EQ(machine_reads, 0);  // the user's own registrations are final
    // Search and handlers name the same file, yet each check opens its own descriptor: one for the
    // search and one for each protocol's command.
    ASSERT_EQ(verifier_.handed_out_fds().size(), 3u);  // the player and both handlers
    for (const int fd : verifier_.handed_out_fds()) EXPECT_FALSE(fd_is_open(fd)) << fd;
}

TEST_F(WineDetection, WithoutAPrefixNothingIsFound) {
    // HOME names a folder that does not exist. A missing prefix is an ordinary absence, so the
    // answer is not installed and not unknown.
    auto environment = table_environment({{"USER", "player"}, {"HOME", (wine_.prefix() / "elsewhere").string()}});
    EXPECT_EQ(detect_installation(wine_installation_probe(environment, verifier_.function())),
              InstallationStatus::not_installed());
}

}  // namespace
}  // namespace qel::platform
