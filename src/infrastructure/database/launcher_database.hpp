#pragma once
// The launcher's SQLite store: the games library and the recent launch requests, in one database file of
// schema version 1. Every operation runs one fixed statement on the caller's thread; the connection is used by
// one thread at a time (its owner's lock guards it), so it is opened without SQLite's own mutex.

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "domain/launch_request.hpp"
#include "domain/settings.hpp"
#include "support/app_error.hpp"

struct sqlite3;

namespace qel::infra {

// The batch that creates schema version 1 in an empty file; run unchanged inside one transaction. It ends by
// setting user_version to 1, so a committed schema and its version always come together.
extern const std::string_view launcher_schema_v1;

// The single open connection. Move-only; releasing it closes the connection. A moved-from value holds no
// connection, and every operation on it fails with its operation's code.
class LauncherDatabase {
public:
    LauncherDatabase(LauncherDatabase&& other) noexcept;
    LauncherDatabase& operator=(LauncherDatabase&& other) noexcept;
    LauncherDatabase(const LauncherDatabase&) = delete;
    LauncherDatabase& operator=(const LauncherDatabase&) = delete;
    ~LauncherDatabase();

    bool is_open() const noexcept { return connection_ != nullptr; }
    sqlite3* native_handle() const noexcept { return connection_; }

private:
    explicit LauncherDatabase(sqlite3* connection) noexcept : connection_(connection) {}
    friend Result<LauncherDatabase> open_database(const std::filesystem::path& path);

    sqlite3* connection_ = nullptr;
};

// Opens (creating when missing) the database file, turns foreign keys on and creates schema 1 in a new file.
// DATABASE_UNAVAILABLE, DATABASE_INITIALIZATION_FAILED, DATABASE_VERSION_UNSUPPORTED (user_version above 1) or
// DATABASE_MIGRATION_FAILED (nothing of the schema is left behind); no connection stays open on failure.
// A relative path is made absolute first, so that no path is ever read as a "file:" URI with options.
Result<LauncherDatabase> open_database(const std::filesystem::path& path);

// Validates the game (INVALID_PLACE_ID / INVALID_GAME_NAME, nothing touched), then inserts it or replaces the
// name and favourite mark of the stored place id. DATABASE_WRITE_FAILED on any database failure.
Status upsert_game(LauncherDatabase& database, const domain::Game& game);

// Removes the place id's row; a place id that is not stored is success. DATABASE_WRITE_FAILED.
Status delete_game(LauncherDatabase& database, std::string_view place_id);

// Stores the record unchanged, then trims the history to the 100 rows with the greatest requested_at (each its
// own autocommit statement; a failed trim keeps the new row). DATABASE_WRITE_FAILED.
Status record_launch_request(LauncherDatabase& database, const domain::LaunchRequestRecord& record);

// At most 1000 games: favourites first, then name without ASCII case, then place id as text.
// DATABASE_READ_FAILED on any failure, also a column of another type or a text that is not UTF-8.
Result<std::vector<domain::Game>> list_games(LauncherDatabase& database);

// The 20 requests with the greatest requested_at, greatest first. DATABASE_READ_FAILED.
Result<std::vector<domain::LaunchRequestRecord>> list_recent_launch_requests(LauncherDatabase& database);

// The schema version stored in the file. DATABASE_READ_FAILED.
Result<std::int64_t> read_user_version(LauncherDatabase& database);

}  // namespace qel::infra
