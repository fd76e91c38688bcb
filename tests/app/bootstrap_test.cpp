/*
 * Checks the bootstrap payload, mostly as exact text, and the initialisation of the application
 * state it is built from. Tests that need a state open a real one in a temporary folder with a
 * fake platform, build the body with app_bootstrap_body and turn it into text with
 * app_bootstrap_to_json. Damaged files and blocked paths are put on disk before init_app_state
 * runs, because that is when settings and database are opened. The last test covers the lock
 * around the shared state after a holder has thrown.
 */
#include "app/commands/settings/bootstrap.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "common/fake_platform.hpp"
#include "common/temp_dir.hpp"
#include "domain/settings_json.hpp"

namespace qel::app {
namespace {

using test::TempDir;

// Only for folders that must initialise, since the value is moved out afterwards. The check is an
// EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
AppState fresh_state(const std::filesystem::path& folder,
                     platform::InstallationStatus status = platform::InstallationStatus::not_installed()) {
    auto state = init_app_state(folder, std::make_unique<test::FakePlatform>(status));
    EXPECT_TRUE(state.has_value()) << (state ? "" : state.error().code);
    return std::move(*state);
}

// Returns the raw status of std::system, where 0 means that sqlite3 ran and succeeded. The SQL
// stands in double quotes for the shell, so it must hold no double quote, dollar sign or backtick;
// SQL strings take single quotes. The empty init file keeps a user's own sqlite3 settings out.
int sqlite(const std::filesystem::path& file, const std::string& sql) {
    const std::string command =
        "timeout -k 5 30 sqlite3 -init /dev/null '" + file.string() + "' \"" + sql + "\" >/dev/null 2>&1";
    return std::system(command.c_str());
}

TEST(Bootstrap, FreshFolderGivesDefaultsEmptyListsAndVersionOne) {
    TempDir dir;
    // The subfolder does not exist yet, so initialisation has to create it.
    AppState state = fresh_state(dir / "xyz.tolvane.qel");
    auto bootstrap = app_bootstrap_body(state);
    ASSERT_TRUE(bootstrap.has_value());
    const std::string json = app_bootstrap_to_json(*bootstrap);
    const std::string settings = domain::serialize_settings(domain::default_settings());
    // The beginning and the end are compared here; the feature rows between them are left to
    // CapabilityTableIsFixed. The settings part is spliced in from the serializer, so a changed
    // default does not break this test.
    EXPECT_TRUE(json.starts_with(R"({"version":"0.5.0-alpha","platform":"windows","settings":)" + settings +
                                 R"(,"settingsRecovery":"none","installation":{"kind":"not_installed"},)"
                                 R"("games":[],"recentLaunches":[],"databaseVersion":1,"features":[)"))
        << json;
    EXPECT_TRUE(json.ends_with(R"({"id":"gameplayAutomation","status":"policy_blocked","reason":"OUT_OF_PRODUCT_SCOPE"}]})"))
        << json;
}

TEST(Bootstrap, CapabilityTableIsFixed) {
    const std::string expected =
        R"([{"id":"localLibrary","status":"supported","reason":"LOCAL_STORAGE_IMPLEMENTED"},)"
        R"({"id":"settings","status":"supported","reason":"VERSIONED_SETTINGS_WITH_RECOVERY"},)"
        R"({"id":"officialLaunch","status":"conditional","reason":"REAL_SERVICE_VERIFICATION_REQUIRED"},)"
        R"({"id":"fastFlagsValidation","status":"supported","reason":"VALIDATION_ONLY_NO_CLIENT_CHANGES"},)"
        R"({"id":"fastFlagsApply","status":"unsupported","reason":"FIRST_SPRINT_VALIDATOR_ONLY"},)"
        R"({"id":"oauthAccounts","status":"unsupported","reason":"OAUTH_CLIENT_REGISTRATION_REQUIRED"},)"
        R"({"id":"marketplace","status":"unsupported","reason":"REAL_SERVICE_VERIFICATION_REQUIRED"},)"
        R"({"id":"avatarRead","status":"unsupported","reason":"REAL_SERVICE_VERIFICATION_REQUIRED"},)"
        R"({"id":"processMetrics","status":"supported","reason":"WINDOWS_PROCESS_COUNTERS_IMPLEMENTED"},)"
        R"({"id":"frameCapture","status":"unsupported","reason":"FRAME_CAPTURE_NOT_IMPLEMENTED"},)"
        R"({"id":"discordRpc","status":"conditional","reason":"CLIENT_ID_AND_DESKTOP_DISCORD_REQUIRED"},)"
        R"({"id":"signedUpdater","status":"unsupported","reason":"SIGNING_INFRASTRUCTURE_REQUIRED"},)"
        R"({"id":"remotePolicy","status":"unsupported","reason":"SIGNED_POLICY_SERVICE_REQUIRED"},)"
        R"({"id":"multiInstance","status":"policy_blocked","reason":"OFFICIAL_SUPPORT_NOT_VERIFIED"},)"
        R"({"id":"gameplayAutomation","status":"policy_blocked","reason":"OUT_OF_PRODUCT_SCOPE"}])";
    // The ordered variant keeps keys as inserted. Plain nlohmann::json would sort them to id,
    // reason, status, and the dump could not match the expected text.
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (const auto& capability : capability_matrix()) rows.push_back(capability_to_value(capability));
    EXPECT_EQ(rows.dump(), expected);
}

TEST(Bootstrap, ReportsRecoveryInstallationAndTheNewestRows) {
    TempDir dir;
    const auto folder = dir / "data";
    std::filesystem::create_directories(folder);
    // A damaged main file beside a readable backup is what makes the recovery below report
    // "backup". Both must be in place before the state is opened.
    test::write_bytes(folder / "settings.json", "{damaged");
    test::write_bytes(folder / "settings.backup.json",
                      *domain::write_settings_pretty(domain::default_settings()));
    AppState state = fresh_state(folder, platform::InstallationStatus::installed(true));
    for (int i = 0; i < 25; ++i) {
        char at[32];
        // Zero-padded seconds make text order equal time order: row 9 gets 09 and sorts before row
        // 10. Without the padding, "9" would sort after "10".
        std::snprintf(at, sizeof at, "2026-01-01T00:00:%02dZ", i);
        ASSERT_TRUE(infra::record_launch_request(state.database, {"id-" + std::to_string(i), "1", at,
                                                                  domain::LaunchStatus::opened}));
    }
    // Quotes, a backslash and Korean letters in one name show that the writer escapes what it must
    // and keeps UTF-8 intact.
    ASSERT_TRUE(infra::upsert_game(state.database, {"123", "\"Quoted\" 게임 \\ name", true}));

    auto bootstrap = app_bootstrap_body(state);
    ASSERT_TRUE(bootstrap.has_value());
    EXPECT_EQ(bootstrap->settingsRecovery, "backup");
    // Of the 25 rows, seconds 0 to 24, the newest 20 come back in falling order: id-24 first, id-5
    // last, while id-0 to id-4 are cut off.
    ASSERT_EQ(bootstrap->recentLaunches.size(), 20u);
    EXPECT_EQ(bootstrap->recentLaunches.front().id, "id-24");
    EXPECT_EQ(bootstrap->recentLaunches.back().id, "id-5");

    // The text reads back to the same values once parsed.
    const auto parsed = nlohmann::json::parse(app_bootstrap_to_json(*bootstrap));
    EXPECT_EQ(parsed["installation"]["kind"], "installed");
    EXPECT_EQ(parsed["games"][0]["name"], "\"Quoted\" 게임 \\ name");
    // A parsed nlohmann::json dumps its keys alphabetically, so this compares the values and not
    // the key order of the original text.
    EXPECT_EQ(parsed["recentLaunches"][0].dump(),
              R"({"id":"id-24","placeId":"1","requestedAt":"2026-01-01T00:00:24Z","status":"opened"})");
    EXPECT_EQ(parsed["features"].size(), 15u);
}

TEST(Bootstrap, UnreadableLibraryRowFailsTheWholePayload) {
    TempDir dir;
    const auto folder = dir / "data";
    { AppState first = fresh_state(folder); }
    ASSERT_EQ(sqlite(folder / "launcher.sqlite3",
                     "PRAGMA ignore_check_constraints=1; INSERT INTO games VALUES('5','x','yes');"),
              0);
    // Opening still succeeds, since the bad row only shows when the games are read. The payload
    // then fails as a whole instead of leaving the row out.
    AppState state = fresh_state(folder);
    auto bootstrap = app_bootstrap_body(state);
    ASSERT_FALSE(bootstrap.has_value());
    EXPECT_EQ(app_error_to_value(bootstrap.error()).dump(), R"({"code":"DATABASE_READ_FAILED"})");
}

TEST(AppStateInit, UnusableFolderTouchesNeitherSettingsNorDatabase) {
    TempDir dir;
    test::write_bytes(dir / "file", "x");
    std::filesystem::create_symlink(dir / "file", dir / "link");
    // Three ways to be unusable: a regular file, a path below a regular file, and a symbolic link
    // to a file.
    for (const auto& folder : {dir / "file", dir / "file" / "sub", dir / "link"}) {
        SCOPED_TRACE(folder.string());
        auto state = init_app_state(folder, std::make_unique<test::FakePlatform>(platform::InstallationStatus::not_installed()));
        ASSERT_FALSE(state.has_value());
        EXPECT_EQ(state.error().code, "APP_DATA_UNAVAILABLE");
        // Neither a settings file nor a database went anywhere, beside the folder included.
        EXPECT_EQ(test::entry_names(dir.path()), (std::vector<std::string>{"file", "link"}));
        EXPECT_EQ(test::read_bytes(dir / "file"), "x");
    }
}

TEST(AppStateInit, DatabaseFailureComesAfterTheSettingsWereWritten) {
    TempDir dir;
    const auto folder = dir / "data";
    // The folder itself is usable, so the settings step passes and only opening the database
    // fails. The settings file written before that stays on disk.
    std::filesystem::create_directories(folder / "launcher.sqlite3");  // a folder where the database should be
    auto state =
        init_app_state(folder, std::make_unique<test::FakePlatform>(platform::InstallationStatus::not_installed()));
    ASSERT_FALSE(state.has_value());
    EXPECT_EQ(state.error().code, "DATABASE_UNAVAILABLE");
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "settings.json"));
}

TEST(AppStateLock, PoisonedLockAnswersUnavailable) {
    TempDir dir;
    SharedAppState shared(fresh_state(dir / "data"));
    // The guard is a temporary and is released at the end of this statement. A normal release does
    // not poison the lock, so the next attempt still gets it.
    ASSERT_TRUE(lock_app_state(shared).has_value());
    try {
        // This guard is destroyed while the exception unwinds the block, and that is what poisons
        // the lock for later callers.
        auto guard = lock_app_state(shared);
        throw std::runtime_error("holder fails");
    } catch (const std::runtime_error&) {
    }
    auto again = lock_app_state(shared);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(app_error_to_value(again.error()).dump(), R"({"code":"APPLICATION_STATE_UNAVAILABLE"})");
}

}  // namespace
}  // namespace qel::app
