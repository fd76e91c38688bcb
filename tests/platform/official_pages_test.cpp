// The official pages: the destination names, their addresses, and the byte-for-byte allow-list in front of the
// browser.

#include "platform/official_pages.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/fake_platform.hpp"
#include "domain/official_web.hpp"

namespace qel::platform {
namespace {

// Whole errors are compared, so a refusal must carry this code and name this field, with nothing
// extra attached.
const AppError invalid_url = app_error_with_field(new_app_error("INVALID_INPUT"), "url");

struct OpenOutcome {
    Status status;
    std::vector<std::string> opened;
};

// Runs one address through the allow-list with a browser that writes to a shared log. The result
// pairs the returned status with the addresses the browser was asked to open, so a test can tell a
// refusal by the allow-list (empty log) from a failure of the browser (one entry).
OpenOutcome open_with_recording_browser(std::string_view address, bool browser_opens = true) {
    auto log = std::make_shared<test::PlatformLog>();
    test::RecordingBrowser browser(log, browser_opens);
    Status status = open_allowed_address(&browser, address);
    return OpenOutcome{std::move(status), log->opened};
}

// Ties three things together for each row: the destination's address, its acceptance by the
// allow-list, and the browser receiving that same text unchanged. An address changed in one place
// only fails here.
TEST(OfficialPages, EachDestinationHasItsFixedAddressAndOpensExactlyThat) {
    const std::vector<std::pair<OfficialDestination, std::string>> table = {
        {OfficialDestination::install, "https://www.roblox.com/download"},
        {OfficialDestination::home, "https://www.roblox.com/home"},
        {OfficialDestination::marketplace, "https://www.roblox.com/catalog"},
        {OfficialDestination::avatar, "https://www.roblox.com/my/avatar"},
        {OfficialDestination::settings, "https://www.roblox.com/my/account"},
        {OfficialDestination::portfolio, std::string(domain::maker_page_address)},
        {OfficialDestination::login, "https://www.roblox.com/login"},
    };
    for (const auto& [destination, address] : table) {
        EXPECT_EQ(official_page_address(destination), address);
        const auto outcome = open_with_recording_browser(address);
        EXPECT_TRUE(outcome.status.has_value()) << address;
        EXPECT_EQ(outcome.opened, std::vector<std::string>{address});
    }
}

// Every row differs from an accepted address in some small way, so any trimming, case folding, URL
// normalising or prefix matching added to the check would let one through. The last digit row uses
// a full-width one, which is three bytes in UTF-8 and none of them an ASCII digit.
TEST(OfficialPages, NearMissesAreRefusedBeforeTheBrowserIsAsked) {
    const std::string home = "https://www.roblox.com/home";
    const std::string start = "https://www.roblox.com/games/start?placeId=";
    const std::vector<std::string> refused = {
        home + "/",
        home + "?x=1",
        home + "#top",
        "https://www.roblox.com/Home",
        "HTTPS://www.roblox.com/home",
        "https://WWW.ROBLOX.COM/home",
        "http://www.roblox.com/home",
        "https://www.roblox.com.evil.example/home",
        "https://roblox.com/home",
        "https://www.roblox.com:443/home",
        " " + home,
        home + " ",
        home + std::string(1, '\0'),
        "https://www.roblox.com",
        "https://www.roblox.com/",
        std::string(domain::maker_page_address) + "x",
        "",
        // The start-experience form: the place id rule, and nothing after it.
        start,
        start + "0",
        start + "01",
        start + std::string(21, '1'),
        start + "+1",
        start + "-1",
        start + " 1",
        start + "1 ",
        start + "1&gameInstanceId=abc",
        start + "1&x",
        start + "1#x",
        start + "1/",
        start + "１",
        "https://www.roblox.com/games/start?placeid=1",
        "https://www.roblox.com/games/start?gameInstanceId=abc&placeId=1",
        "https://www.roblox.com/games/start/?placeId=1",
        "http://www.roblox.com/games/start?placeId=1",
    };
    for (const auto& address : refused) {
        EXPECT_FALSE(is_allowed_official_address(address)) << address;
        const auto outcome = open_with_recording_browser(address);
        // Must be fatal, since the next line reads the error, which exists only when the call
        // failed.
        ASSERT_FALSE(outcome.status.has_value()) << address;
        EXPECT_EQ(outcome.status.error(), invalid_url) << address;
        // The empty log proves the order: the address is judged before the browser is called, not
        // after.
        EXPECT_TRUE(outcome.opened.empty()) << address;
    }
}

// Covers both ends of the accepted length; 21 digits are refused in the test above. Twenty nines
// exceed the largest unsigned 64-bit number, 18446744073709551615, so the id has to be checked as
// text: parsing it into an integer would overflow and refuse a valid row.
TEST(OfficialPages, StartExperienceAddressOfOneToTwentyDigitsOpens) {
    const std::string start = "https://www.roblox.com/games/start?placeId=";
    for (const std::string place : {"1", "9", "123", "10000000000000000000", "99999999999999999999"}) {
        const auto outcome = open_with_recording_browser(start + place);
        EXPECT_TRUE(outcome.status.has_value()) << place;
        EXPECT_EQ(outcome.opened, std::vector<std::string>{start + place});
    }
}

// A browser that reports failure and a null browser must give the same error, so callers need only
// one case for both.
TEST(OfficialPages, ABrowserThatFailsOrIsMissingGivesTheOpenFailure) {
    const AppError failure =
        app_error_with_reason(new_app_error("PLATFORM_OPEN_FAILED"), "기본 브라우저에서 공식 페이지를 열 수 없습니다.");
    const auto refused_by_browser = open_with_recording_browser("https://www.roblox.com/login", false);
    ASSERT_FALSE(refused_by_browser.status.has_value());
    EXPECT_EQ(refused_by_browser.status.error(), failure);
    // One entry shows that the address passed the allow-list and the failure came from the browser
    // itself.
    EXPECT_EQ(refused_by_browser.opened.size(), 1u);

    // A null browser is a permitted argument and yields an error value.
    const Status headless = open_allowed_address(nullptr, "https://www.roblox.com/login");
    ASSERT_FALSE(headless.has_value());
    EXPECT_EQ(headless.error(), failure);
    // The allow-list still comes first.
    EXPECT_EQ(open_allowed_address(nullptr, "https://example.com/").error(), invalid_url);
}

TEST(OfficialDestinationDecoding, NamesAndTheOneMemberObjectFormOnly) {
    // Parses first, then decodes. The inputs below must therefore all be well-formed JSON, so that
    // a refusal comes from the decoder and not from the parser.
    auto decode = [](std::string_view text) {
        auto tree = support::read_json_document(text);
        EXPECT_TRUE(tree.has_value()) << text;
        return official_destination_from_value(*tree);
    };
    EXPECT_EQ(decode(R"("install")"), OfficialDestination::install);
    EXPECT_EQ(decode(R"("portfolio")"), OfficialDestination::portfolio);
    EXPECT_EQ(decode(R"({"home":null})"), OfficialDestination::home);
    EXPECT_EQ(official_destination_variant("login"), OfficialDestination::login);

    // Names are matched exactly and by destination, not by address: "catalog" ends the marketplace
    // address but is no name. In the object form the single key is the name and its value must be
    // null, so a second key or a value of 1 is refused.
    for (const std::string refused : {R"("Install")", R"("download")", R"("catalog")", "3", "null", "true", "[]",
                                      R"(["home"])", "{}", R"({"home":null,"login":null})", R"({"home":1})",
                                      R"({"Home":null})"}) {
        EXPECT_FALSE(decode(refused).has_value()) << refused;
    }
    const auto unknown = official_destination_variant("download");
    ASSERT_FALSE(unknown.has_value());
    // The error for an unknown name has to list each accepted name in backticks; a destination
    // added to the names array is checked here without editing the test.
    for (const auto name : official_destination_names)
        EXPECT_NE(unknown.error().message.find("`" + std::string(name) + "`"), std::string::npos) << name;
}

}  // namespace
}  // namespace qel::platform
