// The command dispatcher through the in-process shell: which names it serves, how inputs are read and refused,
// and the application-state lock around the synchronous commands.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "app/commands/dispatcher.hpp"
#include "app/commands/settings/bootstrap.hpp"
#include "command_helpers.hpp"
#include "domain/fastflags/fastflag_policy.hpp"
#include "domain/settings_json.hpp"

namespace qel {
namespace {

using nlohmann::json;
using test::CommandFixture;
using namespace std::chrono_literals;

// --- selection --------------------------------------------------------------------------------------------------

TEST(DispatcherSelection, ServedNamesAreFoundOnlyByTheirExactBytes) {
    // Walks the served table itself, so a new row is covered without a change here. The result is
    // compared by address: select_command() must return the row in the table, not an equal copy.
    for (const auto& row : app::command_table()) {
        EXPECT_EQ(app::select_command(row.name), &row) << row.name;
        std::string longer(row.name);
        longer.push_back('x');
        EXPECT_EQ(app::select_command(longer), nullptr) << longer;
        std::string upper(row.name);
        // Shifts the first letter to its capital, app_bootstrap to App_bootstrap. The sum holds
        // only for names that start with a small letter.
        upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
        EXPECT_EQ(app::select_command(upper), nullptr) << upper;
        EXPECT_EQ(app::select_command(row.name.substr(0, row.name.size() - 1)), nullptr);
    }
    EXPECT_EQ(app::select_command(""), nullptr);
    // The explicit length keeps the zero byte: 13 letters and the zero make 14. Without it the
    // string would end at the zero and equal the served name.
    EXPECT_EQ(app::select_command(std::string("app_bootstrap\0", 14)), nullptr);
}

// Calls dispatch_invoke() directly, past the shell's gate, to see what it does with a name it has
// no row for: it returns false and leaves both the invocation and the responder untouched, so that
// its caller can still answer.
TEST(DispatcherSelection, UnservedNameIsLeftUnansweredForTheShell) {
    CommandFixture fixture;
    for (const std::string name : {"App_bootstrap", "skybox_readx", "no_such_command", "keyviewer_rea"}) {
        std::vector<std::string> delivered;
        shell::Invocation invocation{name, "{}", "main"};
        shell::Responder responder(std::make_unique<test::RecordingSink>(delivered), name);
        EXPECT_FALSE(app::dispatch_invoke(fixture.shell(), invocation, responder)) << name;
        EXPECT_FALSE(responder.answered()) << name;
        EXPECT_TRUE(delivered.empty()) << name;
        EXPECT_EQ(invocation.command, name) << "the invocation is left as it was";
        responder.reject_text("done");
    }
}

// Names outside the nineteen never get past the gate.
TEST(DispatcherSelection, NamesOutsideTheNineteenNeverGetPastTheGate) {
    // Here the name goes through the fixture's whole call path instead, so the answer is the
    // gate's own text and not silence from the dispatcher.
    CommandFixture fixture;
    auto reply = fixture.call("App_Bootstrap");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->value, json("Command App_Bootstrap not allowed by ACL"));
}

// --- reading inputs -------------------------------------------------------------------------------------------

struct ArgumentCase {
    std::string command;
    // Raw text rather than a JSON value, so that a case can hold input that does not parse.
    std::string args;
    std::string rejection;  // the exact plain text
};

// Compares against a JSON string, so a rejection that comes as an object with a `code` fails even
// if its meaning is the same. A missing reply ends this helper at once, but not the test that
// called it.
void expect_rejections(CommandFixture& fixture, const std::vector<ArgumentCase>& cases) {
    for (const auto& c : cases) {
        auto reply = fixture.call(c.command, c.args);
        ASSERT_TRUE(reply) << c.args;
        EXPECT_FALSE(reply->ok) << c.args;
        EXPECT_EQ(reply->value, json(c.rejection)) << c.args;
    }
}

// The cases separate three kinds of failure. A key that is absent, spelled in another case or
// looked for in an array or a bare string counts as missing; a key with the wrong kind of value
// gives an invalid type; text that is not JSON is treated as a bytes payload. So `["123"]` reports
// a missing key, while `{"placeId":123}` reports the integer.
TEST(DispatcherArguments, UnreadableInputsGetTheShellsPlainTexts) {
    CommandFixture fixture;
    const std::vector<ArgumentCase> cases = {
        {"library_remove_game", "{}",
         "invalid args `placeId` for command `library_remove_game`: command library_remove_game missing required "
         "key placeId"},
        {"library_remove_game", R"({"placeid":"123"})",
         "invalid args `placeId` for command `library_remove_game`: command library_remove_game missing required "
         "key placeId"},
        {"library_remove_game", R"(["123"])",
         "invalid args `placeId` for command `library_remove_game`: command library_remove_game missing required "
         "key placeId"},
        {"library_remove_game", R"("123")",
         "invalid args `placeId` for command `library_remove_game`: command library_remove_game missing required "
         "key placeId"},
        {"library_remove_game", R"({"placeId":123})",
         "invalid args `placeId` for command `library_remove_game`: invalid type: integer `123`, expected a string"},
        {"library_remove_game", R"({"placeId":null})",
         "invalid args `placeId` for command `library_remove_game`: invalid type: null, expected a string"},
        {"library_remove_game", "\x01 not json",
         "invalid args `placeId` for command `library_remove_game`: command library_remove_game expected a value "
         "for key placeId but the IPC call used a bytes payload"},
        {"fastflags_validate", R"({"json":{"A":1}})",
         "invalid args `json` for command `fastflags_validate`: invalid type: object, expected a string"},
        {"fastflags_validate", "{}",
         "invalid args `json` for command `fastflags_validate`: command fastflags_validate missing required key json"},
        {"library_save_game", R"({"game":"123"})",
         "invalid args `game` for command `library_save_game`: invalid type: string \"123\", expected struct Game"},
        {"library_save_game", R"({"game":true})",
         "invalid args `game` for command `library_save_game`: invalid type: boolean `true`, expected struct Game"},
        {"library_save_game", "{}",
         "invalid args `game` for command `library_save_game`: command library_save_game missing required key game"},
    };
    expect_rejections(fixture, cases);
}

TEST(DispatcherArguments, RecordsComeAsObjectsOrArraysAndAreStrict) {
    CommandFixture fixture;
    // The array form carries the fields by position: placeId, name, favorite. The answer is in
    // object form either way.
    const json object_form =
        fixture.resolved("library_save_game", R"({"game":{"placeId":"123","name":"A","favorite":false}})");
    EXPECT_EQ(object_form, json::parse(R"({"placeId":"123","name":"A","favorite":false})"));
    const json array_form = fixture.resolved("library_save_game", R"({"game":["124","B",true]})");
    EXPECT_EQ(array_form, json::parse(R"({"placeId":"124","name":"B","favorite":true})"));

    const std::string prefix = "invalid args `game` for command `library_save_game`: ";
    // In turn: a wrong type, an unknown key, a missing key, an array too short, an array too long,
    // and a number where a boolean belongs. Only the start of the text is checked, which is enough
    // to show that the argument was refused before the command ran.
    for (const std::string args : {
             R"({"game":{"placeId":123,"name":"A","favorite":false}})",
             R"({"game":{"placeId":"125","name":"A","favorite":false,"extra":1}})",
             R"({"game":{"placeId":"125","name":"A"}})",
             R"({"game":["125","A"]})",
             R"({"game":["125","A",false,1]})",
             R"({"game":{"placeId":"125","name":"A","favorite":0}})",
         }) {
        auto reply = fixture.call("library_save_game", args);
        ASSERT_TRUE(reply);
        EXPECT_FALSE(reply->ok) << args;
        ASSERT_TRUE(reply->value.is_string()) << args;
        EXPECT_TRUE(reply->value.get<std::string>().starts_with(prefix)) << reply->value;
    }
    // Every refused record with a readable id used 125, so one that slipped through would show up
    // as a third row here.
    EXPECT_EQ(test::sqlite_query(fixture.database(), "SELECT place_id FROM games ORDER BY place_id;"), "123\n124\n");
}

TEST(DispatcherArguments, ExtraKeysAreIgnoredAndDefinitionsTakeAnyArguments) {
    CommandFixture fixture;
    // `placeID` differs from `placeId` in case and is just another extra key, so its number does
    // no harm. The library is empty at this point: removing a game that is not there still
    // resolves, with null.
    EXPECT_EQ(fixture.resolved("library_remove_game", R"({"placeId":"123","placeID":5,"game":[]})"), nullptr);
    const json definitions = json::parse(domain::fastflag_definitions_to_json(domain::load_fastflag_policy()));
    // This command reads no argument, so even text that is not JSON cannot make it fail.
    for (const std::string args : {"{}", "[1,2]", "null", "\x01 not json", R"({"json":5})"})
        EXPECT_EQ(fixture.resolved("fastflags_get_definitions", args), definitions) << args;
}

// A record argument is as strict as a stored record: a key repeated in any of its objects is refused, equal
// values included, and nothing of the command runs. The arguments object itself is the shell's, not a record:
// there the last of a repeated key stands.
TEST(DispatcherArguments, ARepeatedKeyInsideARecordArgumentIsRefused) {
    // Installed with the protocol registered, so that a missing installation cannot be what keeps
    // the launch below from going ahead.
    CommandFixture fixture(platform::InstallationStatus::installed(true));
    std::string settings = domain::serialize_settings(domain::default_settings());
    const std::string enabled = R"("enabled":false)";
    // The search relies on the serializer writing no space after the colon. The repeat is spliced
    // into the text, `"enabled":false` becoming `"enabled":false,"enabled":false`, because a
    // parsed JSON object cannot hold one key twice.
    const auto at = settings.find(enabled);
    ASSERT_NE(at, std::string::npos);
    settings.insert(at + enabled.size(), "," + enabled);  // inside the nested `discord` record
    const std::vector<ArgumentCase> cases = {
        {"library_save_game", R"({"game":{"placeId":"125","name":"A","favorite":false,"name":"A"}})",
         "invalid args `game` for command `library_save_game`: duplicate field `name`"},
        {"roblox_launch_experience", R"({"input":{"placeId":"1","placeId":"2"}})",
         "invalid args `input` for command `roblox_launch_experience`: duplicate field `placeId`"},
        {"app_update_settings", R"({"settings":)" + settings + "}",
         "invalid args `settings` for command `app_update_settings`: duplicate field `enabled`"},
    };
    expect_rejections(fixture, cases);
    // Each refused command is looked for where it would have left a trace: a game row, a launch
    // request or a detection, and the settings backup.
    EXPECT_EQ(test::sqlite_query(fixture.database(), "SELECT count(*) FROM games;"), "0\n");
    EXPECT_EQ(test::sqlite_query(fixture.database(), "SELECT count(*) FROM launch_requests;"), "0\n");
    EXPECT_EQ(fixture.detect_calls(), 0) << "no launch was attempted";
    EXPECT_FALSE(std::filesystem::exists(fixture.folder() / "settings.backup.json")) << "no settings were saved";

    // The same records with each key once are taken; a key repeated in the arguments object keeps its last value.
    EXPECT_TRUE(fixture.call("library_save_game", R"({"game":{"placeId":"125","name":"A","favorite":false}})")->ok);
    // The first `json` is a number and would be refused as an invalid type. The error names a flag
    // instead, so the second value, a string, reached the validator. The call after it works the
    // same way: a `game` of "x" would be refused, yet the later record is saved.
    auto reply = fixture.call("fastflags_validate", R"({"json":5,"json":"{\"NoSuchFlagAnywhere\":1}"})");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->value, json::parse(R"({"code":"FASTFLAG_NOT_ALLOWED","details":{"field":"NoSuchFlagAnywhere"}})"));
    EXPECT_EQ(fixture.resolved("library_save_game",
                               R"({"game":"x","game":{"placeId":"126","name":"B","favorite":true}})"),
              json::parse(R"({"placeId":"126","name":"B","favorite":true})"));
}

// The inputs are read in the table's order: `state` comes first, so an unregistered state is reported even when
// the record after it is broken, and a broken record is reported before the lock is looked at.
TEST(DispatcherArguments, StateIsReadBeforeTheRecordAndTheRecordBeforeTheLock) {
    // The false leaves the application state unregistered. The record is broken as well, so the
    // call has two faults and the answer tells which of them was met first.
    CommandFixture unregistered(platform::InstallationStatus::not_installed(), false);
    auto reply = unregistered.call("library_save_game", R"({"game":"x"})");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->value, json("state not managed for field `state` on command `library_save_game`"));
    reply = unregistered.call("app_bootstrap");
    EXPECT_EQ(reply->value, json("state not managed for field `state` on command `app_bootstrap`"));
    // Commands without state keep working.
    EXPECT_TRUE(unregistered.call("fastflags_get_definitions")->ok);

    CommandFixture poisoned;
    // The lock's refusal is an object with a `code` and an argument error is a plain string, so
    // the type of the answer alone shows which check came first.
    test::poison(poisoned.state());
    reply = poisoned.call("library_save_game", R"({"game":"x"})");
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->value.is_string()) << "an argument error, not the lock's";
    reply = poisoned.call("library_remove_game", "{}");
    EXPECT_TRUE(reply->value.is_string());
}

// --- the lock -------------------------------------------------------------------------------------------------

TEST(DispatcherLock, PoisonedStateRefusesStateCommandsAndLeavesTheOthersWorking) {
    CommandFixture fixture(platform::InstallationStatus::installed(true));
    // Poisoned before any call, so each listed command meets the bad lock with arguments that are
    // otherwise valid; an argument error would come as a string and not match.
    test::poison(fixture.state());
    const json unavailable = json::parse(R"({"code":"APPLICATION_STATE_UNAVAILABLE"})");
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"app_bootstrap", "{}"},
        {"library_save_game", R"({"game":{"placeId":"123","name":"A","favorite":false}})"},
        {"library_remove_game", R"({"placeId":"123"})"},
        {"roblox_detect_installation", "{}"},
        {"skybox_read", "{}"},
        {"app_update_settings", R"({"settings":)" + domain::serialize_settings(domain::default_settings()) + "}"},
    };
    for (const auto& [command, args] : refused) {
        auto reply = fixture.call(command, args);
        ASSERT_TRUE(reply) << command;
        EXPECT_FALSE(reply->ok) << command;
        EXPECT_EQ(reply->value, unavailable) << command;
    }
    EXPECT_EQ(fixture.detect_calls(), 0) << "nothing of a refused body runs";
    // Reads the database file directly, because the poisoned state can no longer be asked.
    EXPECT_EQ(test::sqlite_query(fixture.database(), "SELECT count(*) FROM games;"), "0\n");

    // These commands take no application state and so never touch the lock. An empty flag object
    // is valid and gives a count of 0.
    EXPECT_EQ(fixture.resolved("fastflags_validate", R"({"json":"{}"})"), json::parse(R"({"values":{},"count":0})"));
    EXPECT_TRUE(fixture.resolved("fastflags_get_definitions").is_object());
    EXPECT_TRUE(fixture.resolved("performance_get_snapshot").is_object());
}

// A sink that, when the answer arrives, asks from another thread whether the lock can be taken. What it finds
// goes to memory the test owns: the responder frees its sink once the answer is delivered.
struct LockProbeSink final : shell::ReplySink {
    // Keeps references only, so the state, the future and the flag must outlive the delivery.
    LockProbeSink(app::SharedAppState& state, std::future<bool>& probe, bool& free_at_answer)
        : state_(state), probe_(probe), free_at_answer_(free_at_answer) {}
    void deliver(std::string) override {
        // The attempt needs its own thread, since locking again on the thread that may hold the
        // lock could block for good. The lambda captures the state and not the sink, which may be
        // freed while the attempt is still waiting. The future goes to the test because the
        // destructor of one from std::async waits for its task: as a local it would hang here
        // whenever the lock is held.
        probe_ = std::async(std::launch::async, [&state = state_] { return state.lock().has_value(); });
        // Two seconds bound the wait: if the command still holds the lock, this stores false and
        // lets the delivery return, so the test fails instead of hanging.
        free_at_answer_ = probe_.wait_for(2s) == std::future_status::ready;
    }
    app::SharedAppState& state_;
    std::future<bool>& probe_;
    bool& free_at_answer_;
};

TEST(DispatcherLock, LockIsFreeWhenEachLockedCommandAnswers) {
    CommandFixture fixture;
    const std::vector<std::pair<std::string, std::string>> calls = {
        {"app_bootstrap", "{}"},
        {"library_save_game", R"({"game":{"placeId":"123","name":"A","favorite":false}})"},
        {"library_save_game", R"({"game":{"placeId":"0","name":"A","favorite":false}})"},  // a failing body
        {"library_remove_game", R"({"placeId":"123"})"},
        {"roblox_detect_installation", "{}"},
        {"app_update_settings", R"({"settings":)" + domain::serialize_settings(domain::default_settings()) + "}"},
    };
    for (const auto& [command, args] : calls) {
        // Declared before the responder, whose sink refers to both, and new for each command so
        // that no result carries over.
        std::future<bool> probe;
        bool free_at_answer = false;
        shell::Invocation invocation{command, args, "main"};
        shell::Responder responder(std::make_unique<LockProbeSink>(fixture.state(), probe, free_at_answer), command);
        ASSERT_TRUE(app::dispatch_invoke(fixture.shell(), invocation, responder));
        EXPECT_TRUE(responder.answered()) << command;
        EXPECT_TRUE(free_at_answer) << command << " answered while holding the lock";
        ASSERT_TRUE(probe.valid());
        // Waits for the attempt to finish, which it can once the command has let go of the lock.
        // True also means that the lock was not poisoned.
        EXPECT_TRUE(probe.get()) << command;
    }
}

// --- the simple commands --------------------------------------------------------------------------------------

TEST(SyncCommands, BootstrapAnswersThePayloadOfTheLockedState) {
    CommandFixture fixture;
    const json answer = fixture.resolved("app_bootstrap");
    // Taken only after the command has answered, since app_bootstrap needs the same lock and would
    // wait for this guard. It is then held while the body is run directly on the state for
    // comparison.
    auto guard = fixture.state().lock();
    ASSERT_TRUE(guard);
    auto body = app::app_bootstrap_body(**guard);
    ASSERT_TRUE(body);
    EXPECT_EQ(answer, json::parse(app::app_bootstrap_to_json(*body)));
    EXPECT_EQ(answer["settingsRecovery"], "none");
    // One detection comes from the command and one from the direct call of the body; a remembered
    // result would leave the count at 1.
    EXPECT_EQ(fixture.detect_calls(), 2) << "the payload detects the installation afresh";
}

TEST(SyncCommands, DetectionAnswersWhatThePlatformFindsEachTime) {
    const std::vector<std::pair<platform::InstallationStatus, std::string>> cases = {
        {platform::InstallationStatus::installed(true), R"({"kind":"installed","protocolRegistered":true})"},
        {platform::InstallationStatus::not_installed(), R"({"kind":"not_installed"})"},
        {platform::InstallationStatus::unknown(),
         R"({"kind":"unknown","reason":"공식 Roblox Player 서명을 확인할 수 없습니다."})"},
    };
    for (const auto& [status, expected] : cases) {
        CommandFixture fixture(status);
        EXPECT_EQ(fixture.resolved("roblox_detect_installation"), json::parse(expected));
        // The second call gives the same answer but must detect again. The fixture is new for each
        // status, so the count of 2 belongs to these two calls alone.
        EXPECT_EQ(fixture.resolved("roblox_detect_installation"), json::parse(expected));
        EXPECT_EQ(fixture.detect_calls(), 2);
    }
}

TEST(SyncCommands, FastFlagValidationPassesItsErrorsOn) {
    CommandFixture fixture;
    // The argument is a string that itself holds JSON. `[]` parses but is not an object of flags,
    // so the error points at the `json` argument; in the next call the object is well formed and
    // the error points at the flag's name.
    auto reply = fixture.call("fastflags_validate", R"({"json":"[]"})");
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->ok);
    EXPECT_EQ(reply->value, json::parse(R"({"code":"INVALID_FASTFLAGS_JSON","details":{"field":"json"}})"));
    reply = fixture.call("fastflags_validate", R"({"json":"{\"NoSuchFlagAnywhere\":true}"})");
    EXPECT_EQ(reply->value["code"], "FASTFLAG_NOT_ALLOWED");
    EXPECT_EQ(reply->value["details"]["field"], "NoSuchFlagAnywhere");
}

}  // namespace
}  // namespace qel
