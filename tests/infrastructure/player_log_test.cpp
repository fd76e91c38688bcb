// The player log reader over real files in a temporary folder (their creation times read back with statx), and
// the log parser's line rules as a table.

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/temp_dir.hpp"
#include "infrastructure/game_presence/player_log.hpp"

namespace qel::infra {

// GoogleTest calls this to describe a LogSession when a comparison fails. It stands outside the
// unnamed namespace because the argument-dependent lookup GoogleTest relies on does not search one
// nested in the type's namespace.
void PrintTo(const LogSession& session, std::ostream* out) {
    // An absent value prints as a bare dash and a present one in quotes, so an empty string ("")
    // can be told from no value at all.
    const auto text = [](const std::optional<std::string>& value) { return value ? '"' + *value + '"' : "-"; };
    *out << "{time " << (session.connection_time ? std::to_string(*session.connection_time) : "-") << ", place "
         << text(session.place_id) << ", game " << text(session.game_instance_id) << ", universe "
         << text(session.universe_id) << ", user " << text(session.user_id) << "}";
}

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Must equal the reader's own limit, 2,097,152 bytes: the size cases below are built to land
// exactly on it and one byte past it.
constexpr std::size_t tail_bytes = 2 * 1024 * 1024;

// The id here is the one joined() expects. The place is followed by more text, so its digits have
// to end at the blank after 1818.
const std::string join_line =
    "2026-12-21T10:00:00.100Z,1.0,1,6 [FLog::Output] ! Joining game '0b3f2a1c-9d8e-4f7a-8b6c-5d4e3f2a1b0c' place "
    "1818 at 10.0.0.1\n";
// The placeid repeats the 1818 of the join line; with another place the parser would drop the
// universe and user of this line.
const std::string load_line =
    "2026-12-21T10:00:01.000Z,1.0,1,6 [FLog::GameJoinLoadTime] Report game_join_loadtime: placeid:1818, "
    "visitid:0, universeid:27, userid:4242\n";
// The half second is cut off when parsed: 10:00:02.500Z becomes 1797847202, the default of
// connected().
const std::string accepted_line = "2026-12-21T10:00:02.500Z,1.0,1,6 [DFLog::NetworkClient] Connection accepted\n";
// The order matters, because a connection accepted before a join is not counted and a join clears
// what earlier lines gave.
const std::string connected_log = join_line + load_line + accepted_line;

// Creation time of a file in Unix milliseconds, as statx reports it.
std::int64_t birth_ms(const fs::path& file) {
    // Nanoseconds are cut to whole milliseconds, not rounded: 1,999,999 ns counts as 1 ms. The
    // tests on exact limits need the reader to cut the same way.
    struct statx info {};
    // A successful call is not enough, since statx also succeeds where no creation time is kept
    // and then leaves the bit out of the mask. Links are not followed, so a link gives its own
    // creation time and not that of its target.
    if (::statx(AT_FDCWD, file.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &info) != 0 ||
        (info.stx_mask & STATX_BTIME) == 0)
        throw std::runtime_error("no birth time for " + file.string());
    return info.stx_btime.tv_sec * 1000 + info.stx_btime.tv_nsec / 1'000'000;
}

// Each test gets a fresh temporary folder in which "local" plays the local application data
// folder. A test writes logs with put(), takes the returned creation time as the start time of a
// process, and asks read() which log belongs to it.
class PlayerLogFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder has to exist before it is probed: statx would fail on a missing one and every
        // test would be skipped.
        fs::create_directories(logs());
        struct statx info {};
        // A skip during set-up also keeps the test body from running, so birth_ms() does not get
        // to throw on such a file system.
        if (::statx(AT_FDCWD, logs().c_str(), 0, STATX_BTIME, &info) != 0 || (info.stx_mask & STATX_BTIME) == 0)
            GTEST_SKIP() << "the temporary folder's file system keeps no creation times";
    }

    fs::path logs() const { return dir_ / "local/Roblox/logs"; }
    PlayerLogSource source() const {
        // The callback names the parent folder only; the reader adds Roblox/logs itself. It holds
        // its own copy of the path and not a reference to the fixture.
        return PlayerLogSource{[local = (dir_ / "local").string()] { return std::optional<std::string>(local); }};
    }
    // Writes a log and gives its creation time.
    std::uint64_t put(const std::string& name, const std::string& bytes) {
        test::write_bytes(logs() / name, bytes);
        return static_cast<std::uint64_t>(birth_ms(logs() / name));
    }
    std::optional<std::string> read(std::uint64_t started) const {
        return read_player_log_for_process(started, source());
    }

    test::TempDir dir_;
};

// The limit is a distance in either direction and includes its end: 120,000 ms away is still
// found, 120,001 ms is not.
TEST_F(PlayerLogFolder, FindsTheLogWithinTwoMinutesOfTheStartBothWays) {
    const std::uint64_t created = put("0.1_Player_A_last.log", "a\n");
    EXPECT_EQ(read(created), "a\n");
    EXPECT_EQ(read(created + 120'000), "a\n");
    EXPECT_EQ(read(created - 120'000), "a\n");
    EXPECT_EQ(read(created + 120'001), std::nullopt);
    EXPECT_EQ(read(created - 120'001), std::nullopt);
}

TEST_F(PlayerLogFolder, TheClosestCreationWinsAndEqualDistancesKeepTheListingOrder) {
    std::uint64_t first = 0, second = 0;
    // Two creation times an even number of milliseconds apart, so that a start exactly between them exists. Both
    // files are made again on each attempt: the file system may stamp one finely and the next on its coarse
    // clock's grid, and against a fixed first time every later one could then lie an odd distance away.
    for (int attempt = 0; attempt < 50; ++attempt) {
        first = put("0.1_Player_A_last.log", "a\n");
        std::this_thread::sleep_for(3ms);
        second = put("0.1_Player_B_last.log", "b\n");
        // Only an even gap has a true middle. With a gap of 4 the middle is 2 from both files;
        // with 5, the integer division gives a start 2 from the first and 3 from the second, which
        // is no tie.
        if (second > first && (second - first) % 2 == 0) break;
        fs::remove(logs() / "0.1_Player_A_last.log");
        fs::remove(logs() / "0.1_Player_B_last.log");
        // Zero marks a failed attempt, so the assertion after the loop stops the test if no
        // attempt produced an even gap.
        second = 0;
    }
    ASSERT_NE(second, 0u);
    EXPECT_EQ(read(first - 5), "a\n");
    EXPECT_EQ(read(second + 5), "b\n");
    // One millisecond off the middle is enough to decide. With a gap of 4, this start is 1 from
    // the first file and 3 from the second.
    EXPECT_EQ(read((first + second) / 2 - 1), "a\n");
    EXPECT_EQ(read((first + second) / 2 + 1), "b\n");

    std::string listed_first;
    // The order of a directory listing is unspecified, so the expected winner of a tie is taken
    // from the real listing and not from the names or the order of creation.
    for (const auto& entry : fs::directory_iterator(logs())) {
        listed_first = entry.path().filename();
        break;
    }
    EXPECT_EQ(read((first + second) / 2), listed_first == "0.1_Player_A_last.log" ? "a\n" : "b\n");
}

TEST_F(PlayerLogFolder, OnlyPlayerLogNamesAreChosen) {
    std::uint64_t created = 0;
    // Each name breaks the pattern in one way or more: the crash handler's log, an upper-case
    // ending, no _Player_ part, text after .log, and _Player_ with no ending.
    for (const std::string name : {"0.1_Player_CrashHandler_last.log", "0.1_Player_A_last.LOG",
                                   "0.1_Studio_A_last.log", "0.1_Player_A_last.log.old", "_Player_"}) {
        created = put(name, "wrong\n");
    }
    // The files were all made moments ago, so their times lie within the limit and only their
    // names can rule them out.
    EXPECT_EQ(read(created), std::nullopt);
    put("0.1_Player_A_last.log", "right\n");
    // The start is the creation time of the last wrong file, so that file is at distance zero and
    // the right one still wins: names are filtered before distances are compared.
    EXPECT_EQ(read(created), "right\n");
}

TEST_F(PlayerLogFolder, SpecialEntriesAreNeverOpened) {
    // Each of these has a log's name and a fresh creation time, and none is a regular file: nothing may block
    // on them, and nothing is read through them.
    ASSERT_EQ(::mkfifo((logs() / "0.1_Player_Fifo_last.log").c_str(), 0600), 0);
    const auto created = static_cast<std::uint64_t>(birth_ms(logs() / "0.1_Player_Fifo_last.log"));
    EXPECT_EQ(read(created), std::nullopt);
    fs::remove(logs() / "0.1_Player_Fifo_last.log");

    fs::create_directory(logs() / "0.1_Player_Folder_last.log");
    // The start is still the pipe's creation time. The folder was made just after it, well inside
    // two minutes, so its kind and not its age is what excludes it.
    EXPECT_EQ(read(created), std::nullopt);
    fs::remove(logs() / "0.1_Player_Folder_last.log");

    test::write_bytes(dir_ / "elsewhere.txt", "secret\n");
    fs::create_symlink(dir_ / "elsewhere.txt", logs() / "0.1_Player_Link_last.log");
    // The time comes from the link itself, so a reader that accepted links would find this one at
    // distance zero and return the text behind it.
    EXPECT_EQ(read(static_cast<std::uint64_t>(birth_ms(logs() / "0.1_Player_Link_last.log"))), std::nullopt);
}

TEST_F(PlayerLogFolder, ReadsTheLastTwoMebibytesFromTheFirstWholeLine) {
    struct Case {
        std::string name;
        std::string bytes;
        std::string expected;
    };
    // Two bytes short of the tail, so that "y\n" in front fills it exactly. With "zy\n" the file
    // is one byte longer, the tail starts at "y", and everything up to and including its first
    // line feed is dropped.
    const std::string full(tail_bytes - 2, 'x');
    // In the third case the file is 150 bytes longer than the tail, so the tail starts after 150
    // of the 200 q's; the other 50 and their line feed go, and "last" is the first whole line. In
    // the final case the two stray bytes give one replacement each, while the cut-off sequence E2
    // 82 gives one in total.
    const std::vector<Case> cases = {
        {"exactly the tail: whole", "y\n" + full, "y\n" + full},
        {"one byte more: from the first line feed of the tail", "zy\n" + full, full},
        {"cut inside a line", std::string(200, 'q') + "\nlast\n" + std::string(tail_bytes - 56, 'w'),
         "last\n" + std::string(tail_bytes - 56, 'w')},
        {"a tail without a line feed: empty", std::string(tail_bytes + 10, 'n'), ""},
        {"invalid bytes become U+FFFD", "a\xff\xfe" "b\xe2\x82\n", "a\xef\xbf\xbd\xef\xbf\xbd" "b\xef\xbf\xbd\n"},
    };
    for (const auto& c : cases) {
        const auto created = put("0.1_Player_Size_last.log", c.bytes);
        const auto text = read(created);
        // A tail without a line feed gives an empty text and not an absent one: the log was found,
        // but holds no whole line to start from.
        ASSERT_TRUE(text.has_value()) << c.name;
        EXPECT_EQ(text->size(), c.expected.size()) << c.name;
        // Compared as a plain truth value so that a failure does not print two strings of two
        // mebibytes; the size check above gives the readable hint.
        EXPECT_TRUE(*text == c.expected) << c.name;
        fs::remove(logs() / "0.1_Player_Size_last.log");
    }
}

TEST_F(PlayerLogFolder, TheFolderComesFromAnAbsoluteLocalAppData) {
    const auto created = put("0.1_Player_A_last.log", connected_log);
    for (const std::optional<std::string>& local :
         {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>("local")}) {
        // Run from the test's folder, where a relative value would find the log.
        const auto here = fs::current_path();
        // From here the relative value "local" would lead to the real log, so finding nothing
        // shows that relative values are refused and not merely unresolved.
        fs::current_path(dir_.path());
        const auto text = read_player_log_for_process(created, PlayerLogSource{[local] { return local; }});
        // The working folder belongs to the whole process, so it is put back before anything is
        // checked and before the temporary folder goes away.
        fs::current_path(here);
        EXPECT_EQ(text, std::nullopt) << local.value_or("(unset)");
    }
    EXPECT_EQ(read_player_log_for_process(created, PlayerLogSource{}), std::nullopt);
}

TEST_F(PlayerLogFolder, TheCurrentSessionNeedsAnAcceptedConnection) {
    const auto connected = put("0.1_Player_A_last.log", connected_log);
    EXPECT_EQ(current_player_session(connected, source()), "4242");
    fs::remove(logs() / "0.1_Player_A_last.log");

    const auto joined = put("0.1_Player_B_last.log", join_line + load_line);
    // The parser does find the user in this log. The next check gives nothing because no
    // connection was accepted, not because the id is missing.
    EXPECT_EQ(parse_player_log(*read(joined)).user_id, "4242");
    EXPECT_EQ(current_player_session(joined, source()), std::nullopt);
    fs::remove(logs() / "0.1_Player_B_last.log");

    const auto left = put("0.1_Player_C_last.log",
                          connected_log + "2026-12-21T10:05:00Z,1,1 [FLog::Network] Sending disconnect with reason\n");
    EXPECT_EQ(current_player_session(left, source()), std::nullopt);
    // 200,000 ms is beyond the limit of 120,000, so here the answer is already empty for want of a
    // log, before any line is parsed.
    EXPECT_EQ(current_player_session(left + 200'000, source()), std::nullopt) << "no log that close";
}

// --- the parser ---------------------------------------------------------------------------------------------

struct ParseCase {
    std::string name;
    std::string text;
    // Compared as a whole session, so a case also fails when a field it leaves unset turns up with
    // a value.
    LogSession expected;
};

// Passing no place stands for a join whose id is good but whose place digits are refused: the game
// id is kept and only the place stays absent.
LogSession joined(std::optional<std::string> place = "1818") {
    LogSession session;
    session.game_instance_id = "0b3f2a1c-9d8e-4f7a-8b6c-5d4e3f2a1b0c";
    session.place_id = std::move(place);
    return session;
}

LogSession loaded() {
    LogSession session = joined();
    session.universe_id = "27";
    session.user_id = "4242";
    return session;
}

// The default is 2026-12-21T10:00:02Z in Unix seconds: 20,808 days of 86,400 seconds plus 36,002
// seconds.
LogSession connected(std::int64_t seconds = 1'797'847'202) {
    LogSession session = loaded();
    session.connection_time = seconds;
    return session;
}

// Opens the quote before the id but leaves closing it to the caller, so that cases can damage the
// id, the quote or the place marker separately.
std::string join_with(const std::string& id_and_place) {
    return "[FLog::Output] ! Joining game '" + id_and_place + "\n";
}

// The comma matters: the time is what stands before the first one, and a line without it gives no
// connection time.
std::string accepted_at(const std::string& time) { return time + ",x [DFLog::NetworkClient] Connection accepted\n"; }

TEST(PlayerLogParser, LineRules) {
    // Without a join there is no place to compare with, so a load-time line that names none is
    // accepted; after a join the same line is ignored.
    LogSession unconnected_user;
    unconnected_user.universe_id = "5";
    unconnected_user.user_id = "6";
    // A time with an offset is turned into UTC: 12:00:02+02:00 is 10:00:02Z, hence the same
    // 1797847202. An unusable time does not use up the first connection, so a later good one still
    // counts, while a second good one changes nothing.
    const std::vector<ParseCase> cases = {
        {"empty text", "", {}},
        {"join, load time, connection", connected_log, connected()},
        {"carriage returns before line feeds", join_line.substr(0, join_line.size() - 1) + "\r\n" +
                                                   load_line.substr(0, load_line.size() - 1) + "\r\n" +
                                                   accepted_line.substr(0, accepted_line.size() - 1),
         connected()},
        {"leave clears everything", connected_log + "x leaveUGCGameInternal\n", {}},
        {"disconnect clears everything", connected_log + "[FLog::Network] Sending disconnect\n", {}},
        {"disconnect needs the network marker", connected_log + "Sending disconnect\n", connected()},
        {"upper-case id in lower case", join_with("0B3F2A1C-9D8E-4F7A-8B6C-5D4E3F2A1B0C' place 1818"), joined()},
        {"32 digits", join_with("0b3f2a1c9d8e4f7a8b6c5d4e3f2a1b0c' place 1818"), joined()},
        {"braces", join_with("{0b3f2a1c-9d8e-4f7a-8b6c-5d4e3f2a1b0c}' place 1818"), joined()},
        {"urn", join_with("URN:uuid:0b3f2a1c-9d8e-4f7a-8b6c-5d4e3f2a1b0c' place 1818"), joined()},
        {"not a uuid", join_with("0b3f2a1c-9d8e-4f7a-8b6c-5d4e3f2a1b0' place 1818"), {}},
        {"nil uuid", join_with("00000000-0000-0000-0000-000000000000' place 1818"), {}},
        {"no place marker", join_with("0b3f2a1c-9d8e-4f7a-8b6c-5d4e3f2a1b0c'"), {}},
        {"a new join clears the old one", connected_log + join_with("not-an-id' place 1"), {}},
        {"21 place digits", join_with("0b3f2a1c-9d8e-4f7a-8b6c-5d4e3f2a1b0c' place 123456789012345678901"),
         joined(std::nullopt)},
        {"leading zero place", join_with("0b3f2a1c-9d8e-4f7a-8b6c-5d4e3f2a1b0c' place 0181"), joined(std::nullopt)},
        {"join text ends at a second join marker",
         join_with("0b3f2a1c-9d8e-4f7a-8b6c-5d4e3f2a1b0c! Joining game '0b3f2a1c-9d8e-4f7a-8b6c-5d4e3f2a1b0c' place 1"),
         {}},
        {"load time of another place", join_line + "[FLog::GameJoinLoadTime] placeid:99, universeid:1, userid:2\n",
         joined()},
        {"load time keys in other case and blanks",
         join_line + "[FLog::GameJoinLoadTime] PlaceId: 1818 UniverseID:\t27 USERID:\xc2\xa0\xe3\x80\x80 4242\n",
         loaded()},
        {"load time without place while none is known", "[FLog::GameJoinLoadTime] universeid:5 userid:6\n",
         unconnected_user},
        {"load time without place after a join", join_line + "[FLog::GameJoinLoadTime] universeid:5 userid:6\n",
         joined()},
        {"load time replaces with absent values", join_line + load_line + "[FLog::GameJoinLoadTime] placeid:1818\n",
         joined()},
        {"connection before any join", accepted_at("2026-12-21T10:00:02Z") + join_line, joined()},
        {"connection after an invalid join", join_with("bad' place 1") + accepted_at("2026-12-21T10:00:02Z"), {}},
        {"first usable connection wins",
         join_line + load_line + accepted_at("bad time") + accepted_at("2026-12-21T10:00:02Z") +
             accepted_at("2026-12-21T11:00:00Z"),
         connected(1'797'847'202)},
        {"offset and fraction", join_line + load_line + accepted_at("2026-12-21T12:00:02.1234567891+02:00"),
         connected(1'797'847'202)},
        {"lower-case z and any separator", join_line + load_line + accepted_at("2026-12-21 10:00:02z"),
         connected(1'797'847'202)},
        {"before 1970 is ignored", join_line + load_line + accepted_at("1969-12-31T23:59:59Z"), loaded()},
        {"no invalid dates", join_line + load_line + accepted_at("2026-02-30T10:00:02Z"), loaded()},
        {"nothing after the offset", join_line + load_line + accepted_at("2026-12-21T10:00:02Zx"), loaded()},
        {"a line without a comma is the time", join_line + load_line + "2026-12-21T10:00:02Z\n", loaded()},
        {"last line without a line feed", join_line + load_line.substr(0, load_line.size() - 1), loaded()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_player_log(c.text), c.expected) << c.name;
    }
}

// Keys match in any case and blanks after them are skipped, Unicode ones included. The number then
// runs to the first non-digit, may have at most 20 digits and may not start with a zero.
TEST(PlayerLogParser, ValueAfterKey) {
    struct Case {
        std::string line;
        std::string key;
        std::optional<std::string> expected;
    };
    // The literal with the Unicode blank is split before the 7 because a hexadecimal escape would
    // otherwise take that digit as its own.
    const std::vector<Case> cases = {
        {"userid:42", "userid:", "42"},
        {"UserId:  \t42x", "userid:", "42"},
        {"userid:\xe2\x80\x8a" "7", "userid:", "7"},
        {"userid:042", "userid:", std::nullopt},
        {"userid:", "userid:", std::nullopt},
        {"userid:12345678901234567890", "userid:", "12345678901234567890"},
        {"userid:123456789012345678901", "userid:", std::nullopt},
        {"userid:x userid:5", "userid:", std::nullopt},  // only the first occurrence counts
        {"placeid:5", "userid:", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(log_value_after(c.line, c.key), c.expected) << c.line;
}

}  // namespace
}  // namespace qel::infra
