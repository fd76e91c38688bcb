// The experience launch against a real launcher database (read back with the sqlite3 tool) and a fake platform
// object whose browser records what it was handed. The request id and the clock are injected, and every step
// writes itself into one log, so the order of the steps and where each failure stops are visible.

#include "infrastructure/experience_launch.hpp"

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/fake_platform.hpp"
#include "common/sqlite_cli.hpp"
#include "common/temp_dir.hpp"

namespace qel::infra {
namespace {

using platform::InstallationStatus;
using Events = std::vector<std::string>;

constexpr std::string_view fixed_id = "1b4e28ba-2fa1-41d2-883f-0016d3cca427";
constexpr std::string_view fixed_time = "2026-12-22T00:00:00.5Z";
const std::string start_123 = "https://www.roblox.com/games/start?placeId=123";

// One launch setup per object: a temporary directory, a database file in it, and a fake platform
// that shares the event log with the injected sources. A new object starts with an empty history
// and an empty log, so cases cannot affect each other.
class Launch {
public:
    // open() runs while the members are being initialised and reads dir_, so dir_ has to be
    // declared before database_, and log_ before platform_, whatever order this list has.
    explicit Launch(InstallationStatus status = InstallationStatus::installed(true), bool browser_opens = true)
        : database_(open()), platform_(std::move(status), log_, browser_opens) {}

    // Each source writes its event before it decides to fail, so a failing step is still seen in
    // the log: with id_ok false the events end in "id" and "time" is absent. The lambdas hold
    // this, so the sources must not outlive the Launch.
    LaunchSources sources(bool id_ok = true, bool time_ok = true) {
        return LaunchSources{[this, id_ok]() -> std::optional<std::string> {
                                 log_->events.emplace_back("id");
                                 if (!id_ok) return std::nullopt;
                                 return std::string(fixed_id);
                             },
                             [this, time_ok]() -> Result<std::string> {
                                 log_->events.emplace_back("time");
                                 if (!time_ok) return fail("CLOCK_UNAVAILABLE");
                                 return std::string(fixed_time);
                             }};
    }

    Result<domain::LaunchResponse> run(std::string place_id, const LaunchSources& sources) {
        return launch_experience(platform_, database_, domain::LaunchInput{std::move(place_id)}, sources);
    }

    // Reads the file through the sqlite3 tool rather than through database_, so it shows what was
    // really stored. Each row ends in a newline, and an empty history gives an empty string.
    std::string rows() const {
        return test::sqlite_query(file(), "SELECT id||'|'||place_id||'|'||requested_at||'|'||status FROM "
                                          "launch_requests ORDER BY requested_at;");
    }
    std::filesystem::path file() const { return dir_ / "launcher.sqlite3"; }
    const test::PlatformLog& log() const { return *log_; }
    LauncherDatabase& database() { return database_; }

private:
    // Throws because it runs inside the constructor, which has no result a test could check; gtest
    // reports the exception as a failure of that test.
    LauncherDatabase open() {
        auto database = open_database(dir_ / "launcher.sqlite3");
        if (!database) throw std::runtime_error("open_database: " + database.error().code);
        return std::move(*database);
    }

    // Members are destroyed in reverse order, so the database goes before the directory that holds
    // its file.
    test::TempDir dir_;
    std::shared_ptr<test::PlatformLog> log_ = std::make_shared<test::PlatformLog>();
    LauncherDatabase database_;
    test::FakePlatform platform_;
};

const AppError unverified =
    app_error_with_reason(new_app_error("INSTALLATION_UNVERIFIED"), "OFFICIAL_PLAYER_REGISTRATION_REQUIRED");
const AppError open_failed =
    app_error_with_reason(new_app_error("PLATFORM_OPEN_FAILED"), "기본 브라우저에서 공식 페이지를 열 수 없습니다.");

// Every field has a default, so a case names only what differs from it, in the order declared
// here, as C++20 requires. The empty default for events is itself an expectation: a rejected place
// id stops the launch before even the installation is detected.
struct StepCase {
    std::string name = {};
    std::string place_id = {};
    InstallationStatus installation = InstallationStatus::installed(true);
    bool id_ok = true;
    bool time_ok = true;
    bool browser_opens = true;
    bool database_refuses = false;
    std::optional<AppError> error = {};  // nothing: the launch succeeds
    Events events = {};
    std::vector<std::string> opened = {};
    std::string rows = {};  // the history afterwards, as the sqlite3 tool prints it
};

// The order is detect, id, time, open, then the database write, which leaves no event and shows
// only in rows. The outcome of the opening decides the stored status, opened or failed, so the row
// has to come after it. When both fail, DATABASE_WRITE_FAILED is returned and the browser error is
// not reported.
TEST(ExperienceLaunch, StepsRunInOrderAndEachFailureStopsWhereItShould) {
    const Events all = {"detect", "id", "time", "open"};
    const std::string opened_row = std::string(fixed_id) + "|123|" + std::string(fixed_time) + "|opened\n";
    const std::string failed_row = std::string(fixed_id) + "|123|" + std::string(fixed_time) + "|failed\n";
    const std::vector<StepCase> cases = {
        {.name = "leading zero", .place_id = "01",
         .error = app_error_with_field(new_app_error("INVALID_PLACE_ID"), "placeId")},
        {.name = "21 digits", .place_id = std::string(21, '1'),
         .error = app_error_with_field(new_app_error("INVALID_PLACE_ID"), "placeId")},
        {.name = "no protocol", .place_id = "123", .installation = InstallationStatus::installed(false),
         .error = unverified, .events = {"detect"}},
        {.name = "not installed", .place_id = "123", .installation = InstallationStatus::not_installed(),
         .error = unverified, .events = {"detect"}},
        {.name = "unknown", .place_id = "123", .installation = InstallationStatus::unknown(), .error = unverified,
         .events = {"detect"}},
        {.name = "random source", .place_id = "123", .id_ok = false,
         .error = new_app_error("RANDOM_SOURCE_UNAVAILABLE"), .events = {"detect", "id"}},
        {.name = "clock", .place_id = "123", .time_ok = false, .error = new_app_error("CLOCK_UNAVAILABLE"),
         .events = {"detect", "id", "time"}},
        {.name = "browser fails", .place_id = "123", .browser_opens = false, .error = open_failed, .events = all,
         .opened = {start_123}, .rows = failed_row},
        {.name = "write fails after a good opening", .place_id = "123", .database_refuses = true,
         .error = new_app_error("DATABASE_WRITE_FAILED"), .events = all, .opened = {start_123}},
        {.name = "write and browser fail", .place_id = "123", .browser_opens = false, .database_refuses = true,
         .error = new_app_error("DATABASE_WRITE_FAILED"), .events = all, .opened = {start_123}},
        {.name = "success", .place_id = "123", .events = all, .opened = {start_123}, .rows = opened_row},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        Launch launch(c.installation, c.browser_opens);
        // The trigger aborts each insert, so the write fails while the table can still be read for
        // the final check on rows.
        if (c.database_refuses) {
            test::sqlite_query(launch.file(), "CREATE TRIGGER refuse BEFORE INSERT ON launch_requests "
                                              "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
        }
        const auto result = launch.run(c.place_id, launch.sources(c.id_ok, c.time_ok));
        if (c.error) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), *c.error);
        } else {
            ASSERT_TRUE(result.has_value()) << result.error().code;
            // The extra parentheses keep the commas inside the braces from splitting the macro's
            // arguments.
            EXPECT_EQ(*result, (domain::LaunchResponse{std::string(fixed_id), "123", start_123, "opened"}));
        }
        EXPECT_EQ(launch.log().events, c.events);
        EXPECT_EQ(launch.log().opened, c.opened);
        EXPECT_EQ(launch.rows(), c.rows);
    }
}

TEST(ExperienceLaunch, TheSystemSourcesGiveAFreshIdAndTheCurrentTime) {
    Launch launch;
    const auto first = launch.run("920587237", system_launch_sources());
    const auto second = launch.run("920587237", system_launch_sources());
    ASSERT_TRUE(first.has_value() && second.has_value());
    EXPECT_NE(first->requestId, second->requestId);
    EXPECT_EQ(first->launchUrl, "https://www.roblox.com/games/start?placeId=920587237");

    // The id must have the version 4 UUID form: the third group starts with 4 and the fourth with
    // 8, 9, a or b. The fraction may be absent or have one to nine digits, the last not zero, so
    // .5Z matches and .50Z does not.
    static const std::regex row(
        "([0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})\\|920587237\\|"
        "(\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(\\.\\d{0,8}[1-9])?Z)\\|opened");
    const std::string rows = test::sqlite_query(launch.file(), "SELECT id||'|'||place_id||'|'||requested_at||'|'||"
                                                               "status FROM launch_requests WHERE id='" +
                                                                   first->requestId + "';");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(rows, match, row)) << rows;
    EXPECT_EQ(match[1].str(), first->requestId);
}

TEST(ExperienceLaunch, HistoryKeepsTheHundredNewestRequests) {
    Launch launch;
    // i runs from 0 to 104 and gives times from 00:00:00 to 00:01:44, so request order and time
    // order agree and the five oldest are id-0 to id-4.
    for (int i = 0; i < 105; ++i) {
        char time[32];
        std::snprintf(time, sizeof time, "2026-01-01T00:%02d:%02dZ", i / 60, i % 60);
        LaunchSources sources{[i] { return std::optional<std::string>("id-" + std::to_string(i)); },
                              [time = std::string(time)]() -> Result<std::string> { return time; }};
        ASSERT_TRUE(launch.run(std::to_string(i + 1), sources).has_value()) << i;
    }
    // Leaving out the five oldest ids still counts 100 rows, and the total below is 100 as well,
    // so exactly those five were dropped. min(id) compares text, which puts id-10 before id-5.
    EXPECT_EQ(test::sqlite_query(launch.file(), "SELECT count(*), min(id), max(requested_at) FROM launch_requests "
                                                "WHERE id NOT IN ('id-0','id-1','id-2','id-3','id-4');"),
              "100|id-10|2026-01-01T00:01:44Z\n");
    EXPECT_EQ(test::sqlite_query(launch.file(), "SELECT count(*) FROM launch_requests;"), "100\n");
    // Of the 100 stored rows only 20 are listed, newest first, hence id-104 at the front.
    auto recent = list_recent_launch_requests(launch.database());
    ASSERT_TRUE(recent.has_value());
    ASSERT_EQ(recent->size(), 20u);
    EXPECT_EQ(recent->front().id, "id-104");
}

}  // namespace
}  // namespace qel::infra
