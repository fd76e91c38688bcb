/*
 * Exercises the launcher's SQLite store: opening a file and creating its schema, the games
 * library, the launch history and the error codes for failures. The tests mostly work from two
 * sides, with the store's functions on one and the sqlite3 tool on the other, so that a result is
 * not judged only by the code that produced it. Tests of refused files compare bytes or schema
 * objects before and after. The codes follow the stage that fails: the path, the content, the
 * version, the schema batch, and after opening a read or a write.
 */
#include "infrastructure/database/launcher_database.hpp"

#include "common/signature_fixtures.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace qel::infra {
namespace {

namespace fs = std::filesystem;
using domain::Game;
using domain::LaunchRequestRecord;
using domain::LaunchStatus;

using test::shell_quote;

// A file that cannot be opened reads as empty text, so two reads of a missing file would compare
// equal; the tests use it on files known to exist.
std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace
}  // namespace qel::infra

namespace qel::domain {
// Readable failure messages for the records compared below.
void PrintTo(const Game& game, std::ostream* out) {
    *out << "{" << game.placeId << ", \"" << game.name << "\", " << (game.favorite ? "true" : "false") << "}";
}
// GoogleTest finds PrintTo by argument-dependent lookup, so these overloads have to stand in the
// namespace of the records and not in the unnamed one of the tests.
void PrintTo(const LaunchRequestRecord& r, std::ostream* out) {
    *out << "{" << r.id << ", " << r.placeId << ", " << r.requestedAt << ", " << launch_status_text(r.status) << "}";
}
}  // namespace qel::domain

namespace qel::infra {
namespace {

// The whole error value is compared as JSON text, so an added or missing details member fails a
// test just as a wrong code does.
std::string code_of(const AppError& error) { return app_error_to_value(error).dump(); }

// Each test works in a fresh folder of its own and inspects the file with the sqlite3 command-line tool, which
// is told to read no start-up file so that nothing of the user's home is involved.
class LauncherDatabaseTest : public ::testing::Test {
protected:
    // mkdtemp replaces the XXXXXX in place, which is why the pattern is a writable string and dir_
    // is set only after the call. A failed assertion here keeps the test body from running.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qel-db-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        // Only a name at this point: the file comes into being with the first open or the first
        // call of the tool.
        db_path_ = dir_ / "launcher.sqlite3";
    }
    void TearDown() override {
        // With an error code remove_all does not throw, so a folder that cannot be removed does
        // not fail the test.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // Runs SQL (or dot commands) through the CLI on `file`; returns its standard output and fails the test on a
    // non-zero exit unless `may_fail`.
    std::string cli(const std::string& sql, const fs::path& file, bool may_fail = false) {
        // The SQL goes to the tool through a file on its standard input, so only the paths need
        // shell quoting. The counter gives every call within a test its own script file.
        const fs::path script = dir_ / ("script-" + std::to_string(script_counter_++) + ".sql");
        std::ofstream(script, std::ios::binary) << sql << "\n";
        // Error messages are merged into the returned text, so they appear in the failure message.
        // A call that hangs is ended after 30 seconds, and killed 5 seconds later if it does not
        // stop.
        const std::string command = "timeout -k 5 30 sqlite3 -init /dev/null -batch " + shell_quote(file.string()) +
                                    " < " + shell_quote(script.string()) + " 2>&1";
        std::string output;
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) {
            ADD_FAILURE() << "cannot run sqlite3";
            return output;
        }
        char buffer[4096];
        for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
        // pclose waits for the command and returns its wait status, which is 0 only for a normal
        // exit with code 0.
        const int status = pclose(pipe);
        if (!may_fail) {
            EXPECT_EQ(status, 0) << sql << "\n" << output;
        }
        return output;
    }
    std::string cli(const std::string& sql) { return cli(sql, db_path_); }

    LauncherDatabase open_ok() {
        auto opened = open_database(db_path_);
        EXPECT_TRUE(opened.has_value()) << (opened ? "" : code_of(opened.error()));
        // The function has to return a database and there is none to give, so it ends the whole
        // test program; the error code has been reported by the line above.
        if (!opened) std::abort();
        return std::move(*opened);
    }

    // The result is local, so a connection that did open is gone again on return and the caller
    // can inspect the file at once.
    std::string open_error(const fs::path& path) {
        auto opened = open_database(path);
        return opened ? std::string("opened") : code_of(opened.error());
    }

    fs::path dir_;
    fs::path db_path_;
    int script_counter_ = 0;
};

const char* const expected_schema =
    "CREATE TABLE games (\n"
    "    place_id TEXT PRIMARY KEY NOT NULL,\n"
    "    name TEXT NOT NULL CHECK(length(name) BETWEEN 1 AND 100),\n"
    "    favorite INTEGER NOT NULL CHECK(favorite IN (0,1))\n"
    ");\n"
    "CREATE TABLE launch_requests (\n"
    "    id TEXT PRIMARY KEY NOT NULL,\n"
    "    place_id TEXT NOT NULL,\n"
    "    requested_at TEXT NOT NULL,\n"
    "    status TEXT NOT NULL CHECK(status IN ('opened','failed'))\n"
    ");\n"
    "CREATE INDEX launch_requests_recent ON launch_requests(requested_at DESC);\n";

// Pins the exact text of the batch: the twelve lines that make up the two tables and the index,
// plus the line that sets the version.
TEST(LauncherSchema, IsTheThirteenLineBatch) {
    const std::string_view batch = launcher_schema_v1;
    EXPECT_EQ(batch.size(), 513u);
    EXPECT_EQ(std::count(batch.begin(), batch.end(), '\n'), 13);
    EXPECT_EQ(batch.back(), '\n');
    EXPECT_TRUE(batch.starts_with("CREATE TABLE IF NOT EXISTS games (\n    place_id TEXT PRIMARY KEY NOT NULL,\n"));
    EXPECT_TRUE(batch.ends_with(
        ");\nCREATE INDEX IF NOT EXISTS launch_requests_recent ON launch_requests(requested_at DESC);\n"
        "PRAGMA user_version = 1;\n"));
    // The statement text is kept inside the database file, so a carriage return or tab brought in
    // by an editor would end up in newly created files.
    EXPECT_EQ(batch.find('\r'), std::string_view::npos);
    EXPECT_EQ(batch.find('\t'), std::string_view::npos);
}

TEST_F(LauncherDatabaseTest, FreshFileGetsSchemaOneAndReopeningChangesNothing) {
    ASSERT_FALSE(fs::exists(db_path_));
    {
        // The inner block closes the connection before the tool looks at the file; the second
        // block below does the same before the bytes are compared.
        LauncherDatabase db = open_ok();
        EXPECT_EQ(read_user_version(db), 1);
    }
    EXPECT_EQ(cli(".schema"), expected_schema);
    EXPECT_EQ(cli("PRAGMA user_version;"), "1\n");
    EXPECT_EQ(cli("PRAGMA integrity_check;"), "ok\n");

    // Equal bytes after the second open mean that it committed nothing: a committed write would at
    // least have moved the change counter in the file's header.
    const std::string before = read_bytes(db_path_);
    {
        LauncherDatabase db = open_ok();
        EXPECT_EQ(read_user_version(db), 1);
    }
    EXPECT_EQ(read_bytes(db_path_), before);
    // A journal left behind would point to a transaction that was never finished.
    EXPECT_FALSE(fs::exists(dir_ / "launcher.sqlite3-journal"));
}

TEST_F(LauncherDatabaseTest, ConnectionEnforcesForeignKeys) {
    LauncherDatabase db = open_ok();
    sqlite3_stmt* statement = nullptr;
    // The setting belongs to the connection and not to the file, so it has to be asked through the
    // store's own handle; the tool would report its own.
    ASSERT_EQ(sqlite3_prepare_v2(db.native_handle(), "PRAGMA foreign_keys", -1, &statement, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(statement, 0), 1);
    sqlite3_finalize(statement);
}

// A file with version 0 may already hold a table called games. IF NOT EXISTS passes over it, so
// its extra column and its row stay, while the missing table and index are added and the version
// becomes 1.
TEST_F(LauncherDatabaseTest, ExistingTablesOfAnUnversionedFileAreKept) {
    cli("CREATE TABLE games(place_id TEXT, name TEXT, favorite INTEGER, note TEXT);"
        "INSERT INTO games VALUES('7','Kept',0,'mine');");
    const std::string games_schema = cli(".schema games");
    { LauncherDatabase db = open_ok(); }
    EXPECT_EQ(cli(".schema games"), games_schema);
    EXPECT_EQ(cli("SELECT * FROM games;"), "7|Kept|0|mine\n");
    EXPECT_EQ(cli("PRAGMA user_version;"), "1\n");
    // The name filter leaves out the indexes SQLite makes by itself for primary keys.
    EXPECT_EQ(cli("SELECT name FROM sqlite_schema WHERE type IN ('table','index') AND name NOT LIKE 'sqlite_%' "
                  "ORDER BY name;"),
              "games\nlaunch_requests\nlaunch_requests_recent\n");
}

// Versions above 1 are refused. Negative ones open, but the schema batch is not run for them
// although they are below 1: the tool still finds only the table other, and the version is
// unchanged.
TEST_F(LauncherDatabaseTest, LaterOrNegativeVersionsLeaveTheFileAlone) {
    struct Case {
        const char* version;
        const char* expected;
    };
    // The version is a signed 32-bit number in the file's header, so the list includes both of its
    // limits.
    const Case cases[] = {
        {"2", R"({"code":"DATABASE_VERSION_UNSUPPORTED"})"},
        {"2147483647", R"({"code":"DATABASE_VERSION_UNSUPPORTED"})"},
        {"-1", "opened"},
        {"-2147483648", "opened"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        const fs::path file = dir_ / (std::string("v") + c.version + ".sqlite3");
        cli(std::string("CREATE TABLE other(x); PRAGMA user_version = ") + c.version + ";", file);
        const std::string before = read_bytes(file);
        EXPECT_EQ(open_error(file), c.expected);
        EXPECT_EQ(read_bytes(file), before);
        EXPECT_EQ(cli(".tables", file), "other\n");
        EXPECT_EQ(cli("PRAGMA user_version;", file), std::string(c.version) + "\n");
    }
}

TEST_F(LauncherDatabaseTest, FailingSchemaBatchLeavesNothingBehind) {
    struct Case {
        const char* name;
        const char* prepare;
        const char* objects_after;  // type and name of everything in the schema
    };
    const Case cases[] = {
        // An old table without the indexed column: CREATE TABLE IF NOT EXISTS launch_requests is a no-op, so
        // the batch fails only at the index, after games was created: the rollback must take games away again.
        {"table launch_requests without requested_at", "CREATE TABLE launch_requests(x);",
         "table|launch_requests\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir_ / (std::string(c.name) + ".sqlite3");
        cli(c.prepare, file);
        EXPECT_EQ(open_error(file), R"({"code":"DATABASE_MIGRATION_FAILED"})");
        EXPECT_EQ(cli("SELECT type, name FROM sqlite_schema ORDER BY name;", file), c.objects_after);
        // The version is set by the last statement of the batch, so 0 shows that the batch did not
        // get through and that the file still counts as unversioned.
        EXPECT_EQ(cli("PRAGMA user_version;", file), "0\n");
        // The connection is gone: the file takes a write lock at once.
        EXPECT_EQ(cli("PRAGMA busy_timeout = 0; BEGIN IMMEDIATE; COMMIT;", file), "0\n");
    }
}

// The names games and launch_requests must belong to tables. A view or an index under either name
// is refused before anything is written, and this holds for files of version 0, 1 and -1 alike.
TEST_F(LauncherDatabaseTest, StoresThatAreNoTablesFailInitialisationUnchanged) {
    // Without the check, reading the library through this view never ends.
    const std::string endless_games =
        "CREATE VIEW games AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n) "
        "SELECT CAST(i AS TEXT) AS place_id, 'x' AS name, 0 AS favorite FROM n WHERE i < 0;";
    // Completes the version 1 case, so that the view is the only thing wrong with that file.
    const std::string launch_table =
        "CREATE TABLE launch_requests(id TEXT, place_id TEXT, requested_at TEXT, status TEXT);";
    struct Case {
        const char* name;
        std::string prepare;
    };
    // The cases with version 1 and -1 show that the check does not depend on the schema batch
    // being run. The one in capitals is needed because SQLite compares names without regard to
    // ASCII case.
    const Case cases[] = {
        {"endless view games, version 1", endless_games + launch_table + "PRAGMA user_version = 1;"},
        {"endless view games, version 0", endless_games},
        {"view launch_requests, version 0", "CREATE VIEW launch_requests AS SELECT 1 AS requested_at;"},
        {"index named games", "CREATE TABLE t(x); CREATE INDEX games ON t(x);"},
        {"view spelt in capitals, negative version", "CREATE VIEW LAUNCH_REQUESTS AS SELECT 1; "
                                                     "PRAGMA user_version = -1;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir_ / (std::string(c.name) + ".sqlite3");
        cli(c.prepare, file);
        const std::string before = read_bytes(file);
        EXPECT_EQ(open_error(file), R"({"code":"DATABASE_INITIALIZATION_FAILED"})");
        EXPECT_EQ(read_bytes(file), before);
    }
    // A trigger does not take a table's name, and a table may be named in capitals.
    cli("CREATE TABLE GAMES(place_id TEXT, name TEXT, favorite INTEGER);"
        "CREATE TRIGGER launch_requests AFTER INSERT ON GAMES BEGIN SELECT 1; END;");
    // GAMES counts as the games table, so no second one is created, and the trigger called
    // launch_requests does not keep the table of that name from being added. The listing therefore
    // shows launch_requests twice, once for each type.
    LauncherDatabase db = open_ok();
    EXPECT_EQ(cli("SELECT type, name FROM sqlite_schema WHERE name NOT LIKE 'sqlite_%' ORDER BY type, name;"),
              "index|launch_requests_recent\ntable|GAMES\ntable|launch_requests\ntrigger|launch_requests\n");
}

TEST_F(LauncherDatabaseTest, ConnectionIsDefensiveAndTrustsNoSchema) {
    LauncherDatabase db = open_ok();
    int defensive = -1;
    int trusted_schema = -1;
    // Passing -1 asks for the setting without changing it. The variables start at -1, a value
    // neither setting can have, so one left unwritten would be noticed.
    ASSERT_EQ(sqlite3_db_config(db.native_handle(), SQLITE_DBCONFIG_DEFENSIVE, -1, &defensive), SQLITE_OK);
    ASSERT_EQ(sqlite3_db_config(db.native_handle(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, -1, &trusted_schema), SQLITE_OK);
    EXPECT_EQ(defensive, 1);
    EXPECT_EQ(trusted_schema, 0);
    // Defensive: the schema table cannot be written even with writable_schema asked for.
    EXPECT_NE(sqlite3_exec(db.native_handle(), "PRAGMA writable_schema = 1; DELETE FROM sqlite_schema;", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    // Five entries: the two tables, the index on requested_at, and the two indexes SQLite adds for
    // the text primary keys.
    EXPECT_EQ(cli("SELECT count(*) FROM sqlite_schema;"), "5\n");
}

TEST_F(LauncherDatabaseTest, FileThatIsNoDatabaseFailsInitialisationUnchanged) {
    // SQLite does not read the header until the first statement needs it, so opening such a file
    // succeeds and the failure belongs to initialisation, not to the path.
    std::ofstream(db_path_, std::ios::binary) << std::string(4096, 'x');
    const std::string before = read_bytes(db_path_);
    EXPECT_EQ(open_error(db_path_), R"({"code":"DATABASE_INITIALIZATION_FAILED"})");
    EXPECT_EQ(read_bytes(db_path_), before);
}

TEST_F(LauncherDatabaseTest, PathsThatCannotBeOpenedAreUnavailable) {
    // Some of these names would open something else if they were passed on: SQLite takes an empty
    // name as a temporary database, and a zero byte would cut the fourth path off after "a". The
    // second and third are not valid UTF-8.
    const fs::path cases[] = {
        fs::path(),
        fs::path(std::string("launcher\xFF.sqlite3")),
        dir_ / std::string("bad\xC0\x80.sqlite3"),
        fs::path((dir_ / "a").string() + std::string(1, '\0') + "b"),
        dir_,                                   // a folder
        dir_ / "missing" / "launcher.sqlite3",  // the folder is not created here
    };
    for (const auto& path : cases) EXPECT_EQ(open_error(path), R"({"code":"DATABASE_UNAVAILABLE"})") << path;
    // The refused path must not have had its parent folder created on the way.
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(LauncherDatabaseTest, PathsAreNeverReadAsUriOptions) {
    // A relative name in URI form would otherwise open a read-only (here: missing) file, an absolute path
    // holding "?" a file of another name.
    const fs::path previous = fs::current_path();
    // The current folder belongs to the whole process, so it is put back right after the call,
    // before an assertion can leave the test. The relative name is needed because a URI is
    // recognised by "file:" at its very start.
    fs::current_path(dir_);
    auto relative = open_database("file:uri.sqlite3?mode=ro");
    fs::current_path(previous);
    ASSERT_TRUE(relative.has_value());
    EXPECT_EQ(read_user_version(*relative), 1);
    // The whole text, with the prefix and the question mark, is the name of the file; read as a
    // URI it would have meant uri.sqlite3, which must not exist.
    EXPECT_TRUE(fs::is_regular_file(dir_ / "file:uri.sqlite3?mode=ro"));
    EXPECT_FALSE(fs::exists(dir_ / "uri.sqlite3"));

    // Read as options, mode=memory would ask for a database without a file, so the regular file
    // found below shows that the characters were taken literally.
    const fs::path odd = dir_ / "plain.sqlite3?mode=memory#x";
    auto absolute = open_database(odd);
    ASSERT_TRUE(absolute.has_value());
    EXPECT_TRUE(fs::is_regular_file(odd));
    EXPECT_EQ(cli("PRAGMA user_version;", odd), "1\n");
}

TEST_F(LauncherDatabaseTest, UpsertInsertsThenReplacesKeepingOneRow) {
    LauncherDatabase db = open_ok();
    ASSERT_TRUE(upsert_game(db, {"123", " A ", false}));
    ASSERT_TRUE(upsert_game(db, {"456", "Other", false}));
    // quote() makes the blanks around A visible: the name is stored as given, not trimmed.
    EXPECT_EQ(cli("SELECT place_id, quote(name), favorite FROM games ORDER BY place_id;"),
              "123|' A '|0\n456|'Other'|0\n");
    // The same place id again, so the row is replaced and the count stays at two. typeof shows
    // that the mark is stored as the integer 1, not as text.
    ASSERT_TRUE(upsert_game(db, {"123", "Renamed 한", true}));
    EXPECT_EQ(cli("SELECT place_id, name, favorite, typeof(favorite) FROM games ORDER BY place_id;"),
              "123|Renamed 한|1|integer\n456|Other|0|integer\n");
}

TEST_F(LauncherDatabaseTest, InvalidGameIsRefusedAndNothingTouched) {
    LauncherDatabase db = open_ok();
    ASSERT_TRUE(upsert_game(db, {"123", "Stored", true}));
    // Taken with the connection still open, so the comparison at the end shows that the refused
    // calls committed nothing.
    const std::string before = read_bytes(db_path_);
    struct Case {
        Game game;
        const char* expected;
    };
    // The second case is wrong in both fields and must name the place id, which shows that it is
    // checked first. The 101 letters are one more than the longest name allowed. A name of blanks
    // alone is refused, although blanks around a name are accepted.
    const Case cases[] = {
        {{"0123", "Name", false}, R"({"code":"INVALID_PLACE_ID","details":{"field":"placeId"}})"},
        {{"12a", " ", false}, R"({"code":"INVALID_PLACE_ID","details":{"field":"placeId"}})"},
        {{"123", "   ", false}, R"({"code":"INVALID_GAME_NAME","details":{"field":"name"}})"},
        {{"123", std::string(101, 'n'), false}, R"({"code":"INVALID_GAME_NAME","details":{"field":"name"}})"},
        {{"123", "line\nfeed", false}, R"({"code":"INVALID_GAME_NAME","details":{"field":"name"}})"},
    };
    for (const auto& c : cases) {
        const Status stored = upsert_game(db, c.game);
        ASSERT_FALSE(stored) << c.game.name;
        EXPECT_EQ(code_of(stored.error()), c.expected);
    }
    EXPECT_EQ(read_bytes(db_path_), before);
    EXPECT_EQ(cli("SELECT * FROM games;"), "123|Stored|1\n");
}

// Deleting is judged by its outcome: 999 was never stored and the second removal of 1 finds no
// row, yet both succeed, so a repeated call does no harm.
TEST_F(LauncherDatabaseTest, DeleteRemovesOnlyItsRowAndMissingIdsSucceed) {
    LauncherDatabase db = open_ok();
    ASSERT_TRUE(upsert_game(db, {"1", "One", false}));
    ASSERT_TRUE(upsert_game(db, {"2", "Two", false}));
    EXPECT_TRUE(delete_game(db, "999"));
    EXPECT_TRUE(delete_game(db, "1"));
    EXPECT_TRUE(delete_game(db, "1"));
    EXPECT_EQ(cli("SELECT place_id FROM games;"), "2\n");
}

// Plain byte order would place Zeta before alpha, because capitals come first in ASCII. The
// expected list puts the favourites first and then compares names with ASCII letters folded.
TEST_F(LauncherDatabaseTest, LibraryOrderFavouritesThenNameIgnoringAsciiCaseThenPlaceIdText) {
    LauncherDatabase db = open_ok();
    const std::vector<Game> stored = {
        {"99", "Alpha", false}, {"100", "alpha", false}, {"5", "beta", true},     {"6", "Zeta", false},
        {"7", "Émile", false},  {"8", "émile", false},   {"9", "Beta", false},    {"10", "ALPHA", true},
    };
    for (const auto& game : stored) ASSERT_TRUE(upsert_game(db, game));
    const auto games = list_games(db);
    ASSERT_TRUE(games.has_value());
    const std::vector<Game> expected = {
        {"10", "ALPHA", true}, {"5", "beta", true},
        // Alpha and alpha tie by name, so the place id decides as text: 100 before 99.
        {"100", "alpha", false}, {"99", "Alpha", false}, {"9", "Beta", false}, {"6", "Zeta", false},
        // Only ASCII is folded: É (U+00C9) sorts before é (U+00E9), both after every ASCII letter.
        {"7", "Émile", false}, {"8", "émile", false},
    };
    EXPECT_EQ(*games, expected);
}

TEST_F(LauncherDatabaseTest, LibraryListsAtMostAThousandOfManyGames) {
    { LauncherDatabase db = open_ok(); }
    // Written by the tool in a single statement, which spares 1200 separate upserts through the
    // store.
    cli("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1200) "
        "INSERT INTO games SELECT CAST(i AS TEXT), 'Game', 0 FROM n;");
    LauncherDatabase db = open_ok();
    auto games = list_games(db);
    ASSERT_TRUE(games.has_value());
    ASSERT_EQ(games->size(), 1000u);
    // Names and marks are the same in all the rows, so the place id alone decides the order.
    EXPECT_TRUE(std::ranges::is_sorted(*games, {}, &Game::placeId));
    std::vector<std::string> ids;
    for (int i = 1; i <= 1200; ++i) ids.push_back(std::to_string(i));
    std::ranges::sort(ids);
    // The ids sort as text: 1, 10, 100, 1000, 1001 and so on. The 312 ids starting with 1 and the
    // 111 for each digit from 2 to 7 fill 978 places; 8, 80, 800 to 809, 81 and 810 to 818 fill
    // the last 22. The list therefore ends at 818, and 998 and 999 lie beyond it.
    EXPECT_EQ(games->back().placeId, ids[999]);

    // Games beyond the listed thousand can still be saved and removed.
    ASSERT_TRUE(upsert_game(db, {"999", "Game", true}));
    ASSERT_TRUE(delete_game(db, "998"));
    games = list_games(db);
    ASSERT_TRUE(games.has_value());
    // As the only favourite, 999 moves from beyond the limit to the front. Its upsert replaced a
    // row and the deletion took one away, so 1199 of the 1200 remain.
    EXPECT_EQ(games->front(), (Game{"999", "Game", true}));
    EXPECT_EQ(cli("SELECT count(*) FROM games;"), "1199\n");
}

// Builds a record whose time lies n seconds after ten o'clock, so n = 100 gives 10:01:40. The
// digits are padded with zeros, so for n from 0 to 3599 the text order of the times is the order
// of n.
LaunchRequestRecord request(int n, LaunchStatus status = LaunchStatus::opened) {
    char at[32];
    std::snprintf(at, sizeof at, "2026-03-01T10:%02d:%02dZ", n / 60, n % 60);
    return {"id-" + std::to_string(n), std::to_string(1000 + n), at, status};
}

TEST_F(LauncherDatabaseTest, HistoryKeepsTheHundredNewestAndListsTwenty) {
    LauncherDatabase db = open_ok();
    // Newest first, so that the 101st, the oldest of all, is the one the trim removes right after storing it.
    std::vector<int> order(101);
    // Filled with 0 to 100 and then reversed, so the records are stored from 100 down to 0.
    std::iota(order.begin(), order.end(), 0);
    std::reverse(order.begin(), order.end());
    for (int n : order) {
        // The status follows from n, so the list read back can be checked against records built
        // again by the same rule. The call for n = 0 must succeed too, although the trim removes
        // that very row.
        ASSERT_TRUE(record_launch_request(db, request(n, n % 3 == 0 ? LaunchStatus::failed : LaunchStatus::opened)));
    }
    // 101 records went in and 100 remain; the earliest is n = 1, one second past the hour, and the
    // latest is n = 100.
    EXPECT_EQ(cli("SELECT count(*), min(requested_at), max(requested_at) FROM launch_requests;"),
              "100|2026-03-01T10:00:01Z|2026-03-01T10:01:40Z\n");
    EXPECT_EQ(cli("SELECT count(*) FROM launch_requests WHERE id = 'id-0';"), "0\n");

    const auto recent = list_recent_launch_requests(db);
    ASSERT_TRUE(recent.has_value());
    ASSERT_EQ(recent->size(), 20u);
    for (std::size_t i = 0; i < recent->size(); ++i) {
        // The newest comes first: i = 0 stands for record 100 and i = 19 for record 81.
        const int n = 100 - static_cast<int>(i);
        EXPECT_EQ((*recent)[i], request(n, n % 3 == 0 ? LaunchStatus::failed : LaunchStatus::opened));
    }
}

TEST_F(LauncherDatabaseTest, HistoryOrderIsTheTextOrderOfRequestedAt) {
    LauncherDatabase db = open_ok();
    for (const char* at : {"2026-03-01T10:00:00.55Z", "2026-03-01T10:00:00Z", "2026-03-01T10:00:00.5Z",
                           "2026-03-01T09:59:59.999999999Z"}) {
        // The time is made part of the id so that the four records do not clash on the primary
        // key.
        ASSERT_TRUE(record_launch_request(db, {std::string("id ") + at, "1", at, LaunchStatus::opened}));
    }
    const auto recent = list_recent_launch_requests(db);
    ASSERT_TRUE(recent.has_value());
    std::vector<std::string> order;
    for (const auto& record : *recent) order.push_back(record.requestedAt);
    // The times are compared as text, latest first. Z sorts after both the full stop and the
    // digits, so the time without a fraction comes before .5Z, and .5Z before .55Z, although .55
    // is the later moment.
    EXPECT_EQ(order, (std::vector<std::string>{"2026-03-01T10:00:00Z", "2026-03-01T10:00:00.5Z",
                                               "2026-03-01T10:00:00.55Z", "2026-03-01T09:59:59.999999999Z"}));
}

TEST_F(LauncherDatabaseTest, StatusOtherThanOpenedReadsAsFailed) {
    // A history table without the status check, kept as it is by the schema creation.
    cli("CREATE TABLE launch_requests(id TEXT PRIMARY KEY NOT NULL, place_id TEXT NOT NULL, "
        "requested_at TEXT NOT NULL, status TEXT NOT NULL);"
        "INSERT INTO launch_requests VALUES('a','1','2026-01-01T00:00:05Z','opened'),"
        "('b','1','2026-01-01T00:00:04Z','OPENED'),('c','1','2026-01-01T00:00:03Z','opened '),"
        "('d','1','2026-01-01T00:00:02Z',''),('e','1','2026-01-01T00:00:01Z','failed');");
    LauncherDatabase db = open_ok();
    const auto recent = list_recent_launch_requests(db);
    ASSERT_TRUE(recent.has_value());
    std::vector<LaunchStatus> statuses;
    // The times of the prepared rows fall from a to e, so the statuses come back in that order.
    // Only the exact text opened reads as opened; capitals, a trailing blank and an empty text all
    // read as failed.
    for (const auto& record : *recent) statuses.push_back(record.status);
    EXPECT_EQ(statuses, (std::vector<LaunchStatus>{LaunchStatus::opened, LaunchStatus::failed, LaunchStatus::failed,
                                                   LaunchStatus::failed, LaunchStatus::failed}));
}

TEST_F(LauncherDatabaseTest, RecordIsStoredUnchanged) {
    LauncherDatabase db = open_ok();
    // Twenty nines do not fit into a 64-bit integer, so the id survives only if it is handled as
    // text throughout. The nine digits of the fraction must not be rounded either.
    const LaunchRequestRecord record{"0b4e1c9a-2f51-4c2e-9d0e-6a1f3b7c8d90", "99999999999999999999",
                                     "2026-03-01T10:00:00.123456789Z", LaunchStatus::failed};
    ASSERT_TRUE(record_launch_request(db, record));
    EXPECT_EQ(cli("SELECT id, place_id, requested_at, status FROM launch_requests;"),
              "0b4e1c9a-2f51-4c2e-9d0e-6a1f3b7c8d90|99999999999999999999|2026-03-01T10:00:00.123456789Z|failed\n");
    const auto recent = list_recent_launch_requests(db);
    ASSERT_TRUE(recent.has_value());
    EXPECT_EQ(*recent, std::vector<LaunchRequestRecord>{record});
}

// One unreadable value must fail the whole list rather than be skipped or converted.
TEST_F(LauncherDatabaseTest, WronglyTypedColumnsFailTheRead) {
    // Prepared tables without type checks hold what the launcher never writes.
    const char* loose_games =
        "CREATE TABLE games(place_id NOT NULL PRIMARY KEY, name NOT NULL, favorite);"
        "INSERT INTO games VALUES('1','Fine',0);";
    // Columns declared without a type keep a value in the form it was inserted. A TEXT column
    // would turn the number 5 into text, and the wrong type could not be stored.
    const char* loose_history =
        "CREATE TABLE launch_requests(id NOT NULL PRIMARY KEY, place_id NOT NULL, requested_at NOT NULL, status);"
        "INSERT INTO launch_requests VALUES('a','1','2026-01-01T00:00:00Z','opened');";
    struct Case {
        const char* name;
        const char* prepare;  // before the first open
        const char* change;   // after the schema exists
        bool games;           // which list is read
    };
    // The cases with an empty prepare text use the launcher's own tables: a TEXT column does not
    // convert a blob and does not check that text is valid UTF-8, so such values can get in there
    // too.
    const Case cases[] = {
        {"favorite as text", loose_games, "INSERT INTO games VALUES('2','Text','1');", true},
        {"favorite as real", loose_games, "INSERT INTO games VALUES('2','Real',1.0);", true},
        {"favorite null", loose_games, "INSERT INTO games VALUES('2','Null',NULL);", true},
        {"place id as integer", loose_games, "INSERT INTO games VALUES(2,'Number',0);", true},
        {"name as blob", "", "INSERT INTO games VALUES('2',X'416C706861',0);", true},
        {"name not UTF-8", "", "INSERT INTO games VALUES('2',CAST(X'41FF42' AS TEXT),0);", true},
        {"status as blob", loose_history, "INSERT INTO launch_requests VALUES('b','1','2026-01-01T00:00:01Z',X'6F70');",
         false},
        {"id not UTF-8", "",
         "INSERT INTO launch_requests VALUES(CAST(X'C080' AS TEXT),'1','2026-01-01T00:00:01Z','opened');", false},
        {"requested_at as integer", loose_history, "INSERT INTO launch_requests VALUES('b','1',5,'opened');", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir_ / (std::string(c.name) + ".sqlite3");
        if (*c.prepare != '\0') cli(c.prepare, file);
        { ASSERT_TRUE(open_database(file).has_value()); }
        // The open above has created whatever tables were missing and closed again. This step has
        // to follow it, because with an empty prepare text there is no table to insert into before
        // that.
        cli(c.change, file);
        auto opened = open_database(file);
        ASSERT_TRUE(opened.has_value());
        if (c.games) {
            const auto games = list_games(*opened);
            // The prepared games table also holds a sound row, Fine, and still no partial list is
            // returned.
            ASSERT_FALSE(games.has_value());
            EXPECT_EQ(code_of(games.error()), R"({"code":"DATABASE_READ_FAILED"})");
        } else {
            const auto recent = list_recent_launch_requests(*opened);
            ASSERT_FALSE(recent.has_value());
            EXPECT_EQ(code_of(recent.error()), R"({"code":"DATABASE_READ_FAILED"})");
        }
    }
}

TEST_F(LauncherDatabaseTest, AnyNonZeroFavoriteReadsTrue) {
    // Without the launcher's CHECK on the column, marks other than 0 and 1 can be stored.
    cli("CREATE TABLE games(place_id TEXT PRIMARY KEY NOT NULL, name TEXT NOT NULL, favorite INTEGER NOT NULL);"
        "INSERT INTO games VALUES('1','A',2),('2','B',-1),('3','C',0);");
    LauncherDatabase db = open_ok();
    const auto games = list_games(db);
    ASSERT_TRUE(games.has_value());
    // The order is the stored value's (descending); the mark read is "non-zero".
    EXPECT_EQ(*games, (std::vector<Game>{{"1", "A", true}, {"3", "C", false}, {"2", "B", true}}));
}

TEST_F(LauncherDatabaseTest, FailingTriggersAreWriteFailures) {
    LauncherDatabase db = open_ok();
    ASSERT_TRUE(upsert_game(db, {"1", "Kept", false}));
    // The triggers are added by the tool while the store's connection is open, so its next
    // statements meet a changed schema. RAISE(ABORT) takes back the statement it interrupts.
    cli("CREATE TRIGGER no_games BEFORE INSERT ON games BEGIN SELECT RAISE(ABORT, 'refused'); END;"
        "CREATE TRIGGER no_game_updates BEFORE UPDATE ON games BEGIN SELECT RAISE(ABORT, 'refused'); END;"
        "CREATE TRIGGER no_game_deletes BEFORE DELETE ON games BEGIN SELECT RAISE(ABORT, 'refused'); END;"
        "CREATE TRIGGER no_requests BEFORE INSERT ON launch_requests WHEN NEW.id = 'refused' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END;"
        "CREATE TRIGGER no_trim BEFORE DELETE ON launch_requests BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    const std::string write_failed = R"({"code":"DATABASE_WRITE_FAILED"})";

    const Status inserted = upsert_game(db, {"2", "New", false});
    ASSERT_FALSE(inserted);
    EXPECT_EQ(code_of(inserted.error()), write_failed);
    // The id is already stored, so this is the replacing side of the upsert; it must report the
    // same code as the insert above.
    const Status updated = upsert_game(db, {"1", "Changed", true});
    ASSERT_FALSE(updated);
    EXPECT_EQ(code_of(updated.error()), write_failed);
    const Status deleted = delete_game(db, "1");
    ASSERT_FALSE(deleted);
    EXPECT_EQ(code_of(deleted.error()), write_failed);
    // The stored row has outlived the refused insert, replacement and deletion unchanged.
    EXPECT_EQ(cli("SELECT * FROM games;"), "1|Kept|0\n");

    // The trigger on requests refuses this one id only, so that a record with another id can still
    // be stored further down.
    const Status refused = record_launch_request(db, {"refused", "1", "2026-01-01T00:00:00Z", LaunchStatus::opened});
    ASSERT_FALSE(refused);
    EXPECT_EQ(code_of(refused.error()), write_failed);
    EXPECT_EQ(cli("SELECT count(*) FROM launch_requests;"), "0\n");

    // With 100 rows stored, the trim of the 101st must delete and is refused: the new row stays.
    cli("DROP TRIGGER no_trim;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100) "
        "INSERT INTO launch_requests SELECT 'old-' || i, '1', printf('2025-01-01T00:%02d:%02dZ', i / 60, i % 60), "
        "'opened' FROM n;"
        "CREATE TRIGGER no_trim BEFORE DELETE ON launch_requests BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    // The code is the same as for a refused insert, but here the record has been stored: 101 rows,
    // one of them new. A caller cannot conclude from a write failure that nothing was kept.
    const Status untrimmed = record_launch_request(db, {"new", "1", "2026-01-01T00:00:00Z", LaunchStatus::opened});
    ASSERT_FALSE(untrimmed);
    EXPECT_EQ(code_of(untrimmed.error()), write_failed);
    EXPECT_EQ(cli("SELECT count(*), sum(id = 'new') FROM launch_requests;"), "101|1\n");
}

TEST_F(LauncherDatabaseTest, WritesWaitForAnotherProcessHoldingTheLock) {
    { LauncherDatabase db = open_ok(); }
    const fs::path locked = dir_ / "locked";
    const fs::path released = dir_ / "released";
    const fs::path script = dir_ / "hold.sql";
    // The tool takes the write lock, creates the file locked while holding it, sleeps for a
    // second, commits and then creates released. The two files tell the test where the other
    // process stands.
    std::ofstream(script) << "BEGIN IMMEDIATE;\n.shell touch " << shell_quote(locked.string())
                          << " && sleep 1\nCOMMIT;\n.shell touch " << shell_quote(released.string()) << "\n";
    const std::string command = "timeout -k 5 30 sqlite3 -init /dev/null -batch " + shell_quote(db_path_.string()) +
                                " < " + shell_quote(script.string()) + " >/dev/null 2>&1 &";
    // The command runs in the background, so a result of 0 says only that the shell accepted it.
    // The loop below finds out whether the lock is really held.
    ASSERT_EQ(std::system(command.c_str()), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(locked) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(fs::exists(locked));

    // Opening works while the lock is held, because the schema is already there and SQLite still
    // admits readers beside a writer that has not begun to commit.
    LauncherDatabase db = open_ok();
    // This meets the lock and succeeds only if the connection waits for it; without a busy timeout
    // SQLite would report the database as busy at once.
    EXPECT_TRUE(upsert_game(db, {"1", "After the wait", false}));
    // Lets the other process reach the end of its script before the folder is removed.
    while (!fs::exists(released) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(cli("SELECT name FROM games;"), "After the wait\n");
}

TEST_F(LauncherDatabaseTest, MovedFromDatabaseFailsEveryOperation) {
    LauncherDatabase db = open_ok();
    // The connection now belongs to owner, and db is left without one.
    LauncherDatabase owner = std::move(db);
    EXPECT_FALSE(db.is_open());  // NOLINT(bugprone-use-after-move): the moved-from state is what is tested
    EXPECT_TRUE(owner.is_open());
    const std::string write_failed = R"({"code":"DATABASE_WRITE_FAILED"})";
    const std::string read_failed = R"({"code":"DATABASE_READ_FAILED"})";
    // Without a connection the operations must answer with an error and not crash: changes give
    // the write code, while lists and the version give the read code.
    EXPECT_EQ(code_of(upsert_game(db, {"1", "A", false}).error()), write_failed);
    EXPECT_EQ(code_of(delete_game(db, "1").error()), write_failed);
    EXPECT_EQ(code_of(record_launch_request(db, request(1)).error()), write_failed);
    EXPECT_EQ(code_of(list_games(db).error()), read_failed);
    EXPECT_EQ(code_of(list_recent_launch_requests(db).error()), read_failed);
    EXPECT_EQ(code_of(read_user_version(db).error()), read_failed);
    // The failed calls on the emptied object have not disturbed the connection that was moved out
    // of it.
    EXPECT_EQ(read_user_version(owner), 1);
}

}  // namespace
}  // namespace qel::infra
