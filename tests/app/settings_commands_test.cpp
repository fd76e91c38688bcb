// The settings and library commands end to end through the dispatcher, against real settings files and a real
// SQLite file checked with the sqlite3 tool.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/commands/dispatcher.hpp"
#include "app/commands/settings/settings_commands.hpp"
#include "command_helpers.hpp"
#include "common/temp_dir.hpp"
#include "domain/settings_json.hpp"
#include "infrastructure/settings_store.hpp"

namespace qel {
namespace {

using nlohmann::json;
using test::CommandFixture;
namespace fs = std::filesystem;

// Valid settings that differ from the defaults in plain values and in both lists, so a round trip
// that lost the keys or the profiles would show. The two key codes must differ, because a repeated
// key is refused.
domain::Settings english_dark() {
    auto settings = domain::default_settings();
    settings.locale = domain::Locale::en_US;
    settings.theme = domain::Theme::dark;
    settings.tools.keyviewer.keys = {0x57, 0x41};
    settings.tools.profiles = {{"123", "main account"}};
    return settings;
}

// Builds the argument object the command expects, {"settings":{...}}, from the same serializer
// that the answers are compared with.
std::string update_args(const domain::Settings& settings) {
    return R"({"settings":)" + domain::serialize_settings(settings) + "}";
}

// A failed decode is recorded but does not end the test. The default-constructed value returned
// then keeps the caller from dereferencing an error.
domain::Settings decoded_settings(const json& value) {
    auto decoded = domain::settings_from_json_object(value);
    EXPECT_TRUE(decoded) << (decoded ? "" : decoded.error().message);
    return decoded ? *decoded : domain::Settings{};
}

// Reads through the store's own reader, so a file that exists but cannot be accepted also counts
// as a failure here.
domain::Settings stored(const fs::path& folder, std::string_view name) {
    auto loaded = infra::read_settings_file(folder, name);
    EXPECT_TRUE(loaded) << name << ": " << (loaded ? "" : loaded.error().code);
    return loaded ? loaded->settings : domain::Settings{};
}

TEST(UpdateSettings, SavesKeepsTheBackupAndAnswersTheSettings) {
    CommandFixture fixture;
    // Taken before the save, because this content must turn up in the backup afterwards.
    const auto before = stored(fixture.folder(), "settings.json");
    std::vector<std::string> envelopes;
    shell::Invocation invocation{"app_update_settings", update_args(english_dark()), "main"};
    shell::Responder responder(std::make_unique<test::RecordingSink>(envelopes), invocation.command);
    // Goes to the dispatcher directly instead of through fixture.call, so that the reply can be
    // checked as raw envelope text before it is parsed.
    ASSERT_TRUE(app::dispatch_invoke(fixture.shell(), invocation, responder));
    ASSERT_EQ(envelopes.size(), 1u);
    EXPECT_EQ(envelopes[0], R"({"ok":true,"value":)" + domain::serialize_settings(english_dark()) + "}")
        << "the compact form, keys in declared order";
    const json answer = shell::page_reply_from_envelope(envelopes[0]).value;
    EXPECT_EQ(decoded_settings(answer), english_dark());
    EXPECT_EQ(stored(fixture.folder(), "settings.json"), english_dark());
    // The backup holds what settings.json held before this save, not a second copy of the new
    // settings.
    EXPECT_EQ(stored(fixture.folder(), "settings.backup.json"), before);
    // The state in memory has to follow too: the bootstrap command answers the new settings
    // without a restart.
    EXPECT_EQ(decoded_settings(fixture.resolved("app_bootstrap")["settings"]), english_dark());
}

TEST(UpdateSettings, ArrayFormOfSevenValuesDecodesAndOtherLengthsAreRefused) {
    CommandFixture fixture;
    // Objects may be sent as arrays with their values in order, nested ones included: the profile
    // ["1","a"] comes back as {"userId":"1","label":"a"}. The theme is given as {"dark":null} and
    // comes back as the plain "dark".
    const std::string seven =
        R"(3,"en-US",{"dark":null},true,false,[false,""],)"
        R"({"keyviewer":[false,false,[87],100,90,3,75],"optimize":true,"profiles":[["1","a"]]})";
    const json answer = fixture.resolved("app_update_settings", R"({"settings":[)" + seven + "]}");
    EXPECT_EQ(answer["locale"], "en-US");
    EXPECT_EQ(answer["theme"], "dark");
    EXPECT_EQ(answer["tools"]["profiles"], json::parse(R"([{"userId":"1","label":"a"}])"));

    // Read after the successful save above, so it holds the seven-value settings that the refused
    // calls must leave alone.
    const std::string before = test::read_bytes(fixture.folder() / "settings.json");
    // One value too few (six), one too many (eight), and a string where an object or array
    // belongs.
    for (const std::string& args : std::vector<std::string>{R"({"settings":[3,"en-US","dark",true,false,[false,""]]})",
                                                            R"({"settings":[)" + seven + ",1]}",
                                                            R"({"settings":"3"})"}) {
        auto reply = fixture.call("app_update_settings", args);
        ASSERT_TRUE(reply);
        EXPECT_FALSE(reply->ok);
        ASSERT_TRUE(reply->value.is_string()) << reply->value;
        // Arguments that do not decode are answered with a plain string, unlike refused settings,
        // which are answered with a code object. Only the fixed start of the message is compared.
        EXPECT_TRUE(reply->value.get<std::string>().starts_with(
            "invalid args `settings` for command `app_update_settings`: "))
            << reply->value;
    }
    EXPECT_EQ(test::read_bytes(fixture.folder() / "settings.json"), before);
}

TEST(UpdateSettings, RefusedSettingsChangeNeitherFilesNorState) {
    CommandFixture fixture;
    // A first save gives the two files different contents, so an unwanted write or a swap of
    // either one would show below.
    ASSERT_TRUE(fixture.call("app_update_settings", update_args(english_dark()))->ok);
    const std::string file = test::read_bytes(fixture.folder() / "settings.json");
    const std::string backup = test::read_bytes(fixture.folder() / "settings.backup.json");

    auto version_two = english_dark();
    version_two.schemaVersion = 2;
    // The theme is changed as well as the version, so settings applied before the version check
    // would be seen in the bootstrap answer.
    version_two.theme = domain::Theme::light;
    auto reply = fixture.call("app_update_settings", update_args(version_two));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->value,
              json::parse(R"({"code":"SETTINGS_VERSION_UNSUPPORTED","details":{"field":"schemaVersion"}})"));

    auto bad_client = english_dark();
    // The letter makes the client id invalid while the value remains a string, so the arguments
    // decode and the refusal comes from validation.
    bad_client.discord.clientId = "12a";
    reply = fixture.call("app_update_settings", update_args(bad_client));
    EXPECT_FALSE(reply->ok);
    EXPECT_TRUE(reply->value.is_object()) << "a validation code, not an argument error";

    EXPECT_EQ(test::read_bytes(fixture.folder() / "settings.json"), file);
    EXPECT_EQ(test::read_bytes(fixture.folder() / "settings.backup.json"), backup);
    EXPECT_EQ(decoded_settings(fixture.resolved("app_bootstrap")["settings"]), english_dark());
}

TEST(UpdateSettings, SuccessAfterARecoveredStartReportsNone) {
    // The second argument keeps the fixture from starting, so that the files can be laid out
    // first; start() is called once they are in place.
    CommandFixture fixture(platform::InstallationStatus::not_installed(), false);
    fs::create_directories(fixture.folder());
    auto from_backup = domain::default_settings();
    // Marks the backup, so that it can be told apart from plain default settings.
    from_backup.reducedMotion = true;
    ASSERT_TRUE(infra::save_settings_verified(fixture.folder(), "settings.backup.json", from_backup));
    test::write_bytes(fixture.folder() / "settings.json", "{ damaged");
    fixture.start();
    ASSERT_EQ(fixture.resolved("app_bootstrap")["settingsRecovery"], "backup");

    ASSERT_TRUE(fixture.call("app_update_settings", update_args(english_dark()))->ok);
    // The recovery note describes how the current settings came about, so a successful save clears
    // it.
    EXPECT_EQ(fixture.resolved("app_bootstrap")["settingsRecovery"], "none");
    // The damaged text of settings.json must not have replaced the good backup during the save.
    EXPECT_EQ(stored(fixture.folder(), "settings.backup.json"), from_backup);
    EXPECT_EQ(stored(fixture.folder(), "settings.json"), english_dark());
}

TEST(UpdateSettings, TheToolkitColourSchemeFollowsEachSavedThemeAndNotARefusedOne) {
    CommandFixture fixture;
    auto settings = domain::default_settings();
    const std::vector<std::pair<domain::Theme, shell::ColorScheme>> themes = {
        {domain::Theme::dark, shell::ColorScheme::dark},
        {domain::Theme::light, shell::ColorScheme::light},
        {domain::Theme::system, shell::ColorScheme::system},
    };
    // The whole history of scheme changes is compared, not just the last one: after the second
    // save it must be dark, light. A missing or doubled call fails at the save that caused it.
    std::vector<shell::ColorScheme> expected;
    for (const auto& [theme, scheme] : themes) {
        settings.theme = theme;
        ASSERT_TRUE(fixture.call("app_update_settings", update_args(settings))->ok);
        expected.push_back(scheme);
        EXPECT_EQ(fixture.shell().color_schemes(), expected);
    }
    // The last saved theme is system, so asking for dark would add an entry if the scheme were set
    // before validation.
    settings.theme = domain::Theme::dark;
    settings.tools.keyviewer.keys = {0x57, 0x57};  // refused: the same key twice
    EXPECT_FALSE(fixture.call("app_update_settings", update_args(settings))->ok);
    EXPECT_EQ(fixture.shell().color_schemes(), expected);
}

TEST(UpdateSettings, FailedSaveKeepsTheOldSettingsAndRecovery) {
    CommandFixture fixture;
    // A folder where the file belongs cannot be replaced by a file, for any user.
    fs::remove(fixture.folder() / "settings.json");
    fs::create_directory(fixture.folder() / "settings.json");
    auto reply = fixture.call("app_update_settings", update_args(english_dark()));
    ASSERT_TRUE(reply);
    // The code comes without details, as no field of the settings is at fault.
    EXPECT_EQ(reply->value, json::parse(R"({"code":"SETTINGS_WRITE_FAILED"})"));
    const json bootstrap = fixture.resolved("app_bootstrap");
    EXPECT_EQ(decoded_settings(bootstrap["settings"]), domain::default_settings());
    EXPECT_EQ(bootstrap["settingsRecovery"], "none");
    EXPECT_TRUE(fixture.take_signals().empty()) << "no hand-over after a failed save";
    // The performance snapshot takes its preferences from the runtime, not from the settings file,
    // so this shows that the workers' side kept the default locale too.
    EXPECT_EQ(fixture.resolved("performance_get_snapshot")["preferences"]["locale"], "ko-KR");
}

// --- library --------------------------------------------------------------------------------------------------

TEST(LibraryCommands, SavingTwiceKeepsOneRowWithTheSecondValues) {
    CommandFixture fixture;
    EXPECT_EQ(fixture.resolved("library_save_game", R"({"game":{"placeId":"123","name":"First","favorite":false}})"),
              json::parse(R"({"placeId":"123","name":"First","favorite":false})"));
    // The same placeId makes this an update of the first row. The keys come in another order on
    // purpose, since objects are decoded by name.
    EXPECT_EQ(fixture.resolved("library_save_game", R"({"game":{"favorite":true,"name":"Second","placeId":"123"}})"),
              json::parse(R"({"placeId":"123","name":"Second","favorite":true})"));
    // Asks the file itself with the sqlite3 tool, independently of the application; the favorite
    // flag is stored as 1.
    EXPECT_EQ(test::sqlite_query(fixture.database(), "SELECT place_id, name, favorite FROM games;"),
              "123|Second|1\n");
}

TEST(LibraryCommands, NamesAreKeptExactlyAsSent) {
    CommandFixture fixture;
    const json answer = fixture.resolved("library_save_game", R"({"game":["77"," A ",false]})");
    EXPECT_EQ(answer["name"], " A ");
    // The brackets make the outer spaces visible in the tool's output.
    EXPECT_EQ(test::sqlite_query(fixture.database(), "SELECT '[' || name || ']' FROM games;"), "[ A ]\n");

    // A name of spaces only is refused, although spaces around other text are kept.
    auto reply = fixture.call("library_save_game", R"({"game":["78","   ",false]})");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->value, json::parse(R"({"code":"INVALID_GAME_NAME","details":{"field":"name"}})"));
    // A leading zero is refused rather than dropped, so 078 can never be stored beside 78 as a
    // second spelling.
    reply = fixture.call("library_save_game", R"({"game":["078","A",false]})");
    EXPECT_EQ(reply->value, json::parse(R"({"code":"INVALID_PLACE_ID","details":{"field":"placeId"}})"));
    // Only the row for 77 is there: neither refused call wrote anything.
    EXPECT_EQ(test::sqlite_query(fixture.database(), "SELECT count(*) FROM games;"), "1\n");
}

TEST(LibraryCommands, RemovingChecksThePlaceIdAsSent) {
    CommandFixture fixture;
    ASSERT_TRUE(fixture.call("library_save_game", R"({"game":["123","A",false]})")->ok);
    const json invalid = json::parse(R"({"code":"INVALID_PLACE_ID","details":{"field":"placeId"}})");
    // Empty, leading zero, a space on either side, a letter, and 21 digits. Trimming " 123" or
    // "123 " would hit the stored row, which is why the count is checked after the loop.
    for (const std::string id : {"", "0123", " 123", "123 ", "12a", "123456789012345678901"}) {
        auto reply = fixture.call("library_remove_game", json{{"placeId", id}}.dump());
        ASSERT_TRUE(reply) << id;
        EXPECT_EQ(reply->value, invalid) << "[" << id << "]";
    }
    EXPECT_EQ(test::sqlite_query(fixture.database(), "SELECT count(*) FROM games;"), "1\n");

    // Removal answers null whether or not a row was there, so repeating it does no harm.
    EXPECT_EQ(fixture.resolved("library_remove_game", R"({"placeId":"999"})"), nullptr) << "not stored is success";
    EXPECT_EQ(fixture.resolved("library_remove_game", R"({"placeId":"123"})"), nullptr);
    EXPECT_EQ(test::sqlite_query(fixture.database(), "SELECT count(*) FROM games;"), "0\n");
}

TEST(LibraryCommands, DatabaseFailureIsWriteFailed) {
    CommandFixture fixture;
    // Dropping the table behind the application's back makes the statements themselves fail. The
    // arguments below are valid, so validation cannot be what refuses them.
    ASSERT_EQ(test::sqlite_query(fixture.database(), "DROP TABLE games;"), "");
    auto reply = fixture.call("library_save_game", R"({"game":["123","A",false]})");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->value, json::parse(R"({"code":"DATABASE_WRITE_FAILED"})"));
    // Removal reports the same write code as saving, even though an id that is merely absent
    // counts as success.
    reply = fixture.call("library_remove_game", R"({"placeId":"123"})");
    EXPECT_EQ(reply->value, json::parse(R"({"code":"DATABASE_WRITE_FAILED"})"));
}

}  // namespace
}  // namespace qel
