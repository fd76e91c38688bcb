#include "infrastructure/database/launcher_database.hpp"

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "domain/settings_validation.hpp"
#include "support/text_rules.hpp"

namespace qel::infra {

const std::string_view launcher_schema_v1 =
    "CREATE TABLE IF NOT EXISTS games (\n"
    "    place_id TEXT PRIMARY KEY NOT NULL,\n"
    "    name TEXT NOT NULL CHECK(length(name) BETWEEN 1 AND 100),\n"
    "    favorite INTEGER NOT NULL CHECK(favorite IN (0,1))\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS launch_requests (\n"
    "    id TEXT PRIMARY KEY NOT NULL,\n"
    "    place_id TEXT NOT NULL,\n"
    "    requested_at TEXT NOT NULL,\n"
    "    status TEXT NOT NULL CHECK(status IN ('opened','failed'))\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS launch_requests_recent ON launch_requests(requested_at DESC);\n"
    "PRAGMA user_version = 1;\n";

namespace {

// Read-write, create, URI file names, no mutex.
constexpr int open_flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
static_assert(open_flags == 0x8046);
constexpr int busy_timeout_ms = 5000;

constexpr const char* sql_upsert_game =
    "INSERT INTO games(place_id,name,favorite) VALUES(?1,?2,?3) ON CONFLICT(place_id) DO UPDATE SET "
    "name=excluded.name,favorite=excluded.favorite";
constexpr const char* sql_delete_game = "DELETE FROM games WHERE place_id=?1";
constexpr const char* sql_insert_launch_request =
    "INSERT INTO launch_requests(id,place_id,requested_at,status) VALUES(?1,?2,?3,?4)";
constexpr const char* sql_prune_launch_requests =
    "DELETE FROM launch_requests WHERE id NOT IN (SELECT id FROM launch_requests ORDER BY requested_at DESC "
    "LIMIT 100)";
constexpr const char* sql_list_games =
    "SELECT place_id,name,favorite FROM games ORDER BY favorite DESC,name COLLATE NOCASE,place_id LIMIT 1000";
constexpr const char* sql_list_recent_launch_requests =
    "SELECT id,place_id,requested_at,status FROM launch_requests ORDER BY requested_at DESC LIMIT 20";
constexpr const char* sql_read_user_version = "PRAGMA user_version";
// A view or an index can take a table's name (triggers have names of their own). SQLite folds ASCII case in
// names, so "GAMES" would stand for games too.
constexpr const char* sql_find_non_table_objects =
    "SELECT 1 FROM main.sqlite_schema WHERE type NOT IN ('table','trigger') AND lower(name) IN "
    "('games','launch_requests') LIMIT 1";

// One prepared statement, finalised when the operation that prepared it returns.
class Statement {
public:
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { sqlite3_finalize(statement_); }

    static std::optional<Statement> prepare(sqlite3* connection, const char* sql) {
        if (connection == nullptr) return std::nullopt;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(connection, sql, -1, &statement, nullptr) != SQLITE_OK || statement == nullptr) {
            sqlite3_finalize(statement);
            return std::nullopt;
        }
        return std::optional<Statement>(std::in_place, statement);
    }

    explicit Statement(sqlite3_stmt* statement) noexcept : statement_(statement) {}
    Statement(Statement&& other) noexcept : statement_(std::exchange(other.statement_, nullptr)) {}

    // Texts are bound by their byte length, so the bytes are stored exactly as given. They stay alive for the
    // statement's whole run, so SQLite need not copy them.
    bool bind_text(int index, std::string_view text) {
        return sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8) ==
               SQLITE_OK;
    }
    bool bind_int(int index, int value) { return sqlite3_bind_int(statement_, index, value) == SQLITE_OK; }

    int step() { return sqlite3_step(statement_); }
    // Runs a statement that returns no rows to its end.
    bool run() { return step() == SQLITE_DONE; }

    // A text column: it must hold a TEXT value of well-formed UTF-8; a blob, number or null is refused.
    std::optional<std::string> text_column(int index) {
        if (sqlite3_column_type(statement_, index) != SQLITE_TEXT) return std::nullopt;
        const unsigned char* bytes = sqlite3_column_text(statement_, index);
        const int size = sqlite3_column_bytes(statement_, index);
        if (bytes == nullptr) {
            // Only an empty text or a failed allocation gives no pointer.
            if (size != 0 || sqlite3_errcode(sqlite3_db_handle(statement_)) == SQLITE_NOMEM) return std::nullopt;
            return std::string();
        }
        std::string text(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
        if (!support::is_valid_utf8(text)) return std::nullopt;
        return text;
    }

    std::optional<std::int64_t> integer_column(int index) {
        if (sqlite3_column_type(statement_, index) != SQLITE_INTEGER) return std::nullopt;
        return sqlite3_column_int64(statement_, index);
    }

private:
    sqlite3_stmt* statement_ = nullptr;
};

bool execute(sqlite3* connection, const char* sql) {
    return sqlite3_exec(connection, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The user_version as the one integer of the one row the pragma returns.
std::optional<std::int64_t> query_user_version(sqlite3* connection) {
    auto statement = Statement::prepare(connection, sql_read_user_version);
    if (!statement || statement->step() != SQLITE_ROW) return std::nullopt;
    return statement->integer_column(0);
}

// A failed step of the schema creation: undo what the transaction holds (a failing rollback changes nothing
// more) and report the migration failure; the SQLite error itself is dropped.
AppError map_database_error(sqlite3* connection) {
    if (sqlite3_get_autocommit(connection) == 0) execute(connection, "ROLLBACK");
    return new_app_error("DATABASE_MIGRATION_FAILED");
}

// A file may hold anything under the two names the launcher reads. A view there can run without end (a recursive
// one never finishes) while the caller holds the application state, and an index or trigger there is no store
// of games either: only tables are taken.
std::optional<bool> stores_are_tables_where_present(sqlite3* connection) {
    auto statement = Statement::prepare(connection, sql_find_non_table_objects);
    if (!statement) return std::nullopt;
    switch (statement->step()) {
        case SQLITE_DONE: return true;
        case SQLITE_ROW: return false;
        default: return std::nullopt;
    }
}

// Hardening against a hostile or damaged file: no writes to the schema table through the back door, and no
// function with side effects run from a view, trigger or default of the file's own schema.
bool harden_connection(sqlite3* connection) {
    int defensive = -1;
    int trusted_schema = -1;
    return sqlite3_db_config(connection, SQLITE_DBCONFIG_DEFENSIVE, 1, &defensive) == SQLITE_OK && defensive == 1 &&
           sqlite3_db_config(connection, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &trusted_schema) == SQLITE_OK &&
           trusted_schema == 0;
}

Status create_schema(sqlite3* connection) {
    if (!execute(connection, "BEGIN DEFERRED")) return fail(map_database_error(connection));
    const std::string batch(launcher_schema_v1);
    if (!execute(connection, batch.c_str())) return fail(map_database_error(connection));
    if (!execute(connection, "COMMIT")) return fail(map_database_error(connection));
    return {};
}

// The name SQLite is handed. With URI names enabled, a name starting with "file:" would be read as a URI whose
// query may carry options (mode, vfs, immutable, ...); an absolute path starts with "/" and never is one, and
// it also rules out the special names ":memory:" and "" (a private temporary database).
std::optional<std::string> sqlite_file_name(const std::filesystem::path& path) {
    const std::string& native = path.native();
    if (native.empty() || native.find('\0') != std::string::npos || !support::is_valid_utf8(native)) {
        return std::nullopt;
    }
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error || absolute.native().empty() || absolute.native().front() != '/' ||
        !support::is_valid_utf8(absolute.native())) {
        return std::nullopt;
    }
    return absolute.native();
}

}  // namespace

LauncherDatabase::LauncherDatabase(LauncherDatabase&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)) {}

LauncherDatabase& LauncherDatabase::operator=(LauncherDatabase&& other) noexcept {
    if (this != &other) {
        sqlite3_close_v2(connection_);
        connection_ = std::exchange(other.connection_, nullptr);
    }
    return *this;
}

LauncherDatabase::~LauncherDatabase() { sqlite3_close_v2(connection_); }

Result<LauncherDatabase> open_database(const std::filesystem::path& path) {
    const auto file_name = sqlite_file_name(path);
    if (!file_name) return fail("DATABASE_UNAVAILABLE");

    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(file_name->c_str(), &raw, open_flags, nullptr);
    // From here the connection (SQLite may hand one back even when the open failed) is closed by its owner
    // on every path out.
    LauncherDatabase database(raw);
    if (opened != SQLITE_OK || raw == nullptr) return fail("DATABASE_UNAVAILABLE");
    if (sqlite3_busy_timeout(raw, busy_timeout_ms) != SQLITE_OK) return fail("DATABASE_UNAVAILABLE");

    if (!harden_connection(raw)) return fail("DATABASE_INITIALIZATION_FAILED");
    if (!execute(raw, "PRAGMA foreign_keys = 1")) return fail("DATABASE_INITIALIZATION_FAILED");
    const auto version = query_user_version(raw);
    if (!version) return fail("DATABASE_INITIALIZATION_FAILED");
    if (*version > 1) return fail("DATABASE_VERSION_UNSUPPORTED");
    // Checked before anything is written, so a refused file stays as it was.
    if (stores_are_tables_where_present(raw) != std::optional<bool>(true)) {
        return fail("DATABASE_INITIALIZATION_FAILED");
    }
    if (*version == 0) {
        if (auto created = create_schema(raw); !created) return fail(std::move(created.error()));
    }
    // Version 1, or a negative one: used as it is, nothing is changed.
    return database;
}

Status upsert_game(LauncherDatabase& database, const domain::Game& game) {
    if (auto valid = domain::validate_game(game); !valid) return valid;
    auto statement = Statement::prepare(database.native_handle(), sql_upsert_game);
    if (!statement || !statement->bind_text(1, game.placeId) || !statement->bind_text(2, game.name) ||
        !statement->bind_int(3, game.favorite ? 1 : 0) || !statement->run()) {
        return fail("DATABASE_WRITE_FAILED");
    }
    return {};
}

Status delete_game(LauncherDatabase& database, std::string_view place_id) {
    auto statement = Statement::prepare(database.native_handle(), sql_delete_game);
    if (!statement || !statement->bind_text(1, place_id) || !statement->run()) return fail("DATABASE_WRITE_FAILED");
    return {};
}

Status record_launch_request(LauncherDatabase& database, const domain::LaunchRequestRecord& record) {
    {
        auto insert = Statement::prepare(database.native_handle(), sql_insert_launch_request);
        if (!insert || !insert->bind_text(1, record.id) || !insert->bind_text(2, record.placeId) ||
            !insert->bind_text(3, record.requestedAt) ||
            !insert->bind_text(4, domain::launch_status_text(record.status)) || !insert->run()) {
            return fail("DATABASE_WRITE_FAILED");
        }
    }
    auto prune = Statement::prepare(database.native_handle(), sql_prune_launch_requests);
    if (!prune || !prune->run()) return fail("DATABASE_WRITE_FAILED");
    return {};
}

Result<std::vector<domain::Game>> list_games(LauncherDatabase& database) {
    auto statement = Statement::prepare(database.native_handle(), sql_list_games);
    if (!statement) return fail("DATABASE_READ_FAILED");
    std::vector<domain::Game> games;
    for (;;) {
        const int stepped = statement->step();
        if (stepped == SQLITE_DONE) break;
        if (stepped != SQLITE_ROW) return fail("DATABASE_READ_FAILED");
        auto place_id = statement->text_column(0);
        auto name = statement->text_column(1);
        const auto favorite = statement->integer_column(2);
        if (!place_id || !name || !favorite) return fail("DATABASE_READ_FAILED");
        games.push_back(domain::Game{std::move(*place_id), std::move(*name), *favorite != 0});
    }
    return games;
}

Result<std::vector<domain::LaunchRequestRecord>> list_recent_launch_requests(LauncherDatabase& database) {
    auto statement = Statement::prepare(database.native_handle(), sql_list_recent_launch_requests);
    if (!statement) return fail("DATABASE_READ_FAILED");
    std::vector<domain::LaunchRequestRecord> records;
    for (;;) {
        const int stepped = statement->step();
        if (stepped == SQLITE_DONE) break;
        if (stepped != SQLITE_ROW) return fail("DATABASE_READ_FAILED");
        auto id = statement->text_column(0);
        auto place_id = statement->text_column(1);
        auto requested_at = statement->text_column(2);
        const auto status = statement->text_column(3);
        if (!id || !place_id || !requested_at || !status) return fail("DATABASE_READ_FAILED");
        records.push_back(domain::LaunchRequestRecord{std::move(*id), std::move(*place_id), std::move(*requested_at),
                                                      domain::launch_status_from_text(*status)});
    }
    return records;
}

Result<std::int64_t> read_user_version(LauncherDatabase& database) {
    const auto version = query_user_version(database.native_handle());
    if (!version) return fail("DATABASE_READ_FAILED");
    return *version;
}

}  // namespace qel::infra
