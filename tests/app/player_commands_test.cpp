// roblox_launch_experience and roblox_open_official through the real dispatcher and the in-process shell, with
// a real application state and a fake platform object whose browser records what it was handed.

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "app/commands/settings/bootstrap.hpp"
#include "command_helpers.hpp"

namespace qel {
namespace {

using nlohmann::json;
using platform::InstallationStatus;
using test::CommandFixture;

// Compared as a parsed value, so key order and spacing in the reply do not count.
const json unverified =
    json::parse(R"({"code":"INSTALLATION_UNVERIFIED","details":{"reason":"OFFICIAL_PLAYER_REGISTRATION_REQUIRED"}})");
// Both commands give this answer when the browser fails. The parse runs during static
// initialization and throws on invalid UTF-8, so the file must stay saved as UTF-8.
const json open_failed = json::parse(
    R"({"code":"PLATFORM_OPEN_FAILED","details":{"reason":"기본 브라우저에서 공식 페이지를 열 수 없습니다."}})");

// The input is spliced in as raw JSON, so a string brings its own quotes: `["42"]` becomes
// `{"input":["42"]}`.
std::string launch_args(const std::string& input) { return R"({"input":)" + input + "}"; }

TEST(LaunchCommand, ASuccessfulLaunchAnswersTheRecordedRequest) {
    CommandFixture fixture(InstallationStatus::installed(true));
    const json answer = fixture.resolved("roblox_launch_experience", launch_args(R"({"placeId":"123"})"));
    ASSERT_TRUE(answer.is_object()) << answer;
    EXPECT_EQ(answer["placeId"], "123");
    EXPECT_EQ(answer["launchUrl"], "https://www.roblox.com/games/start?placeId=123");
    EXPECT_EQ(answer["status"], "opened");
    const std::string id = answer["requestId"];
    // Only the shape can be checked: a lower-case version 4 UUID, with 4 opening the third group
    // and 8, 9, a or b the fourth. The same id must then turn up in the table and in the bootstrap
    // answer.
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    EXPECT_EQ(fixture.platform_log().opened, std::vector<std::string>{"https://www.roblox.com/games/start?placeId=123"});

    // One row and one newline: a second row for the same launch would make the text differ.
    EXPECT_EQ(test::sqlite_query(fixture.database(), "SELECT id||'|'||place_id||'|'||status FROM launch_requests;"),
              id + "|123|opened\n");
    const json bootstrap = fixture.resolved("app_bootstrap");
    ASSERT_EQ(bootstrap["recentLaunches"].size(), 1u);
    EXPECT_EQ(bootstrap["recentLaunches"][0]["id"], id);
}

// The array form of the argument, and the answer's text: compact, keys in declared order.
TEST(LaunchCommand, ArrayFormIsAcceptedAndTheAnswerIsWrittenInOrder) {
    CommandFixture fixture(InstallationStatus::installed(true));
    const json answer = fixture.resolved("roblox_launch_experience", launch_args(R"(["42"])"));
    EXPECT_EQ(answer["placeId"], "42");
    // Compared as text, because parsing into json would lose the key order. The quote inside the
    // third value shows that values are escaped.
    EXPECT_EQ(app::serialize_launch_response(domain::LaunchResponse{"i", "1", "u\"", "opened"}),
              R"({"requestId":"i","placeId":"1","launchUrl":"u\"","status":"opened"})");
}

TEST(LaunchCommand, ArgumentErrorsComeBeforeThePlaceIdRule) {
    CommandFixture fixture(InstallationStatus::installed(true));
    const std::string prefix = "invalid args `input` for command `roblox_launch_experience`: ";
    // Each input is refused while it is being decoded. The array form must hold exactly one
    // string, so `[]` and `["1","2"]` both fail, each with its own message.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {R"({"placeId":123})", "invalid type: integer `123`, expected a string"},
        {R"({"placeId":"1","extra":1})", "unknown field `extra`, expected `placeId`"},
        {"{}", "missing field `placeId`"},
        {"[]", "invalid length 0, expected struct LaunchInput with 1 element"},
        {R"(["1","2"])", "invalid length 2, expected fewer elements in array"},
        {"[1]", "invalid type: integer `1`, expected a string"},
        {R"("123")", "invalid type: string \"123\", expected struct LaunchInput"},
        {"null", "invalid type: null, expected struct LaunchInput"},
    };
    for (const auto& [input, reason] : refused) {
        auto reply = fixture.call("roblox_launch_experience", launch_args(input));
        ASSERT_TRUE(reply) << input;
        EXPECT_FALSE(reply->ok) << input;
        // Decoding errors are plain strings, while the refusals by the command itself are objects
        // with a code.
        ASSERT_TRUE(reply->value.is_string()) << input << " " << reply->value;
        EXPECT_TRUE(reply->value.get<std::string>().starts_with(prefix + reason)) << reply->value;
    }
    auto missing = fixture.call("roblox_launch_experience", "{}");
    EXPECT_EQ(missing->value, json(prefix + "command roblox_launch_experience missing required key input"));

    // `"0"` is a string and so decodes; the place id rule then refuses it, and the answer changes
    // from a string to an object.
    auto zero = fixture.call("roblox_launch_experience", launch_args(R"({"placeId":"0"})"));
    EXPECT_EQ(zero->value, json::parse(R"({"code":"INVALID_PLACE_ID","details":{"field":"placeId"}})"));
    // None of the refusals above may have asked for the installation status, opened a page or
    // written a row.
    EXPECT_EQ(fixture.detect_calls(), 0);
    EXPECT_TRUE(fixture.platform_log().opened.empty());
    EXPECT_EQ(test::sqlite_query(fixture.database(), "SELECT count(*) FROM launch_requests;"), "0\n");
}

TEST(LaunchCommand, WithoutARegisteredPlayerNothingIsOpenedOrRecorded) {
    for (const auto& status :
         {InstallationStatus::installed(false), InstallationStatus::not_installed(), InstallationStatus::unknown()}) {
        // A fresh fixture for each status keeps the counts independent. `installed(false)` is
        // refused just like a missing player: being installed is not enough.
        CommandFixture fixture(status);
        auto reply = fixture.call("roblox_launch_experience", launch_args(R"({"placeId":"123"})"));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->value, unverified);
        EXPECT_TRUE(fixture.platform_log().opened.empty());
        EXPECT_EQ(test::sqlite_query(fixture.database(), "SELECT count(*) FROM launch_requests;"), "0\n");
    }
}

TEST(LaunchCommand, ABrowserThatFailsIsRecordedAsFailedAndListedByTheNextBootstrap) {
    CommandFixture fixture(InstallationStatus::installed(true), true, false);
    auto reply = fixture.call("roblox_launch_experience", launch_args(R"({"placeId":"77"})"));
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->ok);
    EXPECT_EQ(reply->value, open_failed);
    // The call fails, yet its row stays with status `failed`; undoing the insert on error would
    // leave this list empty.
    const json bootstrap = fixture.resolved("app_bootstrap");
    ASSERT_EQ(bootstrap["recentLaunches"].size(), 1u);
    EXPECT_EQ(bootstrap["recentLaunches"][0]["placeId"], "77");
    EXPECT_EQ(bootstrap["recentLaunches"][0]["status"], "failed");
}

TEST(OfficialPagesCommand, EachDestinationOpensItsAddress) {
    // Opening a page does not depend on the player, so each call must succeed with nothing
    // installed.
    CommandFixture fixture(InstallationStatus::not_installed());
    // Destinations are raw JSON. `{"home":null}` is a second accepted spelling of `"home"`, which
    // is why that address appears twice.
    const std::vector<std::pair<std::string, std::string>> table = {
        {R"("install")", "https://www.roblox.com/download"},  {R"("home")", "https://www.roblox.com/home"},
        {R"("marketplace")", "https://www.roblox.com/catalog"}, {R"("avatar")", "https://www.roblox.com/my/avatar"},
        {R"("settings")", "https://www.roblox.com/my/account"}, {R"("portfolio")", "https://tolvane.xyz/"},
        {R"("login")", "https://www.roblox.com/login"},         {R"({"home":null})", "https://www.roblox.com/home"},
    };
    for (const auto& [destination, address] : table) {
        EXPECT_EQ(fixture.resolved("roblox_open_official", R"({"destination":)" + destination + "}"), nullptr);
        // Calling back() on an empty vector is undefined, so the test stops here if nothing was
        // opened.
        ASSERT_FALSE(fixture.platform_log().opened.empty());
        EXPECT_EQ(fixture.platform_log().opened.back(), address) << destination;
    }
    // Eight entries, eight opens: back() alone would not notice a call that opened two pages.
    EXPECT_EQ(fixture.platform_log().opened.size(), table.size());
}

TEST(OfficialPagesCommand, NamesThatAreNotMembersAreArgumentErrorsAndOpenNothing) {
    CommandFixture fixture(InstallationStatus::not_installed());
    const std::string prefix = "invalid args `destination` for command `roblox_open_official`: ";
    // `catalog` and `download` occur in the addresses but are not destination names. `Home` shows
    // that case counts, and an object naming two destinations is refused as well.
    for (const std::string destination : {R"("catalog")", R"("Home")", R"("download")", "1", "null", "[]",
                                          R"({"home":null,"login":null})"}) {
        auto reply = fixture.call("roblox_open_official", R"({"destination":)" + destination + "}");
        ASSERT_TRUE(reply);
        ASSERT_TRUE(reply->value.is_string()) << destination;
        EXPECT_TRUE(reply->value.get<std::string>().starts_with(prefix)) << reply->value;
    }
    EXPECT_TRUE(fixture.platform_log().opened.empty());
}

TEST(OfficialPagesCommand, FailingBrowserAndPoisonedStateAnswerTheirCodes) {
    CommandFixture failing(InstallationStatus::not_installed(), true, false);
    EXPECT_EQ(failing.call("roblox_open_official", R"({"destination":"home"})")->value, open_failed);

    // The player is registered and the browser works, which leaves the poisoned state as the cause
    // of both refusals.
    CommandFixture poisoned(InstallationStatus::installed(true));
    test::poison(poisoned.state());
    const json unavailable = json::parse(R"({"code":"APPLICATION_STATE_UNAVAILABLE"})");
    EXPECT_EQ(poisoned.call("roblox_open_official", R"({"destination":"home"})")->value, unavailable);
    EXPECT_EQ(poisoned.call("roblox_launch_experience", launch_args(R"({"placeId":"1"})"))->value, unavailable);
    EXPECT_TRUE(poisoned.platform_log().events.empty());
}

}  // namespace
}  // namespace qel
