/*
 * Checks how a running Roblox process and its log become the JSON of a presence activity. Log text
 * from small builders goes through build_game_presence, which gets the game's name and icon from a
 * local TLS server, and the resulting JSON is compared. The fixture owns hand-moved clocks, the
 * log and the PresenceState, which carries the last activity and the cached answers from one call
 * to the next, so tests change the pid or advance the clock to force a rebuild. The later tests
 * call fetch_json and the text rules directly, without the fixture.
 */
#include "infrastructure/game_presence/game_presence.hpp"

#include <chrono>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "common/tls_test_server.hpp"
#include "infrastructure/game_presence/presence_lookup.hpp"
#include "infrastructure/game_presence/presence_texts.hpp"
#include "support/strict_json.hpp"

namespace qel::infra {
namespace {

using namespace std::chrono_literals;
using test::http_reply;
using test::TlsReply;
using test::TlsRequest;
using test::TlsTestServer;

constexpr const char* instance_id = "0b3f2a1c-9d8e-4f7a-8b6c-5d4e3f2a1b0c";
constexpr std::uint64_t process_start_ms = 1797847200000;  // 2026-12-21T10:00:00Z
// In seconds, while process_start_ms is in milliseconds: 1797847202 is two seconds after the
// process start, matching the 10:00:02 in accepted_line.
constexpr std::int64_t connected_at = 1797847202;           // the accepted connection below

std::string join_line(const std::string& place) {
    return std::string("2026-12-21T10:00:00.100Z,1.0,1,6 [FLog::Output] ! Joining game '") + instance_id +
           "' place " + place + " at 10.0.0.1\n";
}
std::string load_line(const std::string& place, const std::string& universe, const std::string& user) {
    std::string line = "2026-12-21T10:00:01.000Z,1.0,1,6 [FLog::GameJoinLoadTime] Report game_join_loadtime: placeid:" +
                       place;
    if (!universe.empty()) line += ", universeid:" + universe;
    if (!user.empty()) line += ", userid:" + user;
    return line + "\n";
}
std::string accepted_line(const std::string& time = "2026-12-21T10:00:02.000Z") {
    return time + ",1.0,1,6 [DFLog::NetworkClient] Connection accepted\n";
}
// The lines of a full join in log order: place and server first, then universe and user, then the
// accepted connection, whose time becomes the start timestamp.
std::string game_log(const std::string& universe = "4242", const std::string& user = "777") {
    return join_line("1818") + load_line("1818", universe, user) + accepted_line();
}

// The universe id of a service request ("/v1/games?universeIds=4242...").
std::string universe_of(const std::string& target) {
    const auto at = target.find("universeIds=");
    if (at == std::string::npos) return "";
    // 12 is the length of "universeIds=". Without a following & the search gives npos, and substr
    // then cuts the oversized length at the end of the string.
    const auto begin = at + 12;
    return target.substr(begin, target.find('&', begin) - begin);
}

std::string icon_body(const std::string& universe, const std::string& state, const std::string& url) {
    return R"({"data":[{"targetId":)" + universe + R"(,"state":")" + state + R"(","imageUrl":")" + url + R"("}]})";
}

// The games and thumbnails services on 127.0.0.1, answering by the path asked; the answers may change.
class FakeServices {
public:
    using Route = std::function<TlsReply(const TlsRequest&)>;

    // The handler picks the route at each request under mutex_, so a test may swap answers between
    // builds. The route runs with the lock held and so must not call set_games or set_icons
    // itself.
    FakeServices()
        : server_([this](const TlsRequest& request) {
              std::lock_guard lock(mutex_);
              // The icons path also starts with /v1/games, so the longer path is the one to test
              // for.
              const bool icons = request.target.starts_with("/v1/games/icons");
              return icons ? icons_(request) : games_(request);
          }) {
        set_games([](const TlsRequest& r) {
            const auto u = universe_of(r.target);
            return http_reply(200, R"({"data":[{"id":)" + u + R"(,"name":"Game )" + u + R"("}]})");
        });
        set_icons([](const TlsRequest& r) {
            const auto u = universe_of(r.target);
            return http_reply(200, icon_body(u, "Completed", "https://tr.rbxcdn.com/icon-" + u + ".png"));
        });
    }
    void set_games(Route route) {
        std::lock_guard lock(mutex_);
        games_ = std::move(route);
    }
    void set_icons(Route route) {
        std::lock_guard lock(mutex_);
        icons_ = std::move(route);
    }
    std::size_t requests_to(std::string_view path) const {
        std::size_t count = 0;
        for (const auto& request : server_.requests()) {
            // The added ? keeps "/v1/games" from also counting requests to /v1/games/icons.
            if (request.target.starts_with(std::string(path) + "?")) ++count;
        }
        return count;
    }
    const TlsTestServer& server() const { return server_; }

private:
    std::mutex mutex_;
    Route games_;
    Route icons_;
    // Declared last so that the mutex and routes its handler uses exist before it does and are
    // destroyed after it.
    TlsTestServer server_;
};

class GamePresenceTest : public ::testing::Test {
protected:
    GamePresenceTest() : state_(new_presence_state(environment())) {}

    // The lambdas read the fixture's members at each call, so changing now_, unix_now_ or log_
    // takes effect on the next rebuild without a new state. connect_to sends requests to the local
    // server while the host names stay the real ones, and ca_file lets its test certificate be
    // accepted.
    PresenceEnvironment environment(std::chrono::milliseconds limit = presence_request_limit) {
        PresenceEnvironment env;
        env.steady_now = [this] { return now_; };
        env.unix_seconds_now = [this] { return unix_now_; };
        env.read_log = [this](std::uint64_t started) -> std::optional<std::string> {
            ++log_reads_;
            last_log_start_ = started;
            return log_;
        };
        env.request_limit = limit;
        env.ca_file = test::test_tls().ca_file;
        env.connect_to = {services_.server().connect_to_all()};
        return env;
    }

    static PerformanceSnapshot snapshot_of(std::vector<PlayerProcess> processes) {
        PerformanceSnapshot snapshot;
        snapshot.robloxState = "running";
        snapshot.processes = std::move(processes);
        return snapshot;
    }
    // The same pid and start within two seconds gives the last activity again without reading the
    // log, so a test that builds twice has to pass a new pid or move now_.
    std::optional<nlohmann::json> build(std::uint32_t pid = 4100, std::uint64_t start = process_start_ms) {
        return build_game_presence(state_, snapshot_of({{pid, start, 5}}));
    }
    static std::string text(const std::optional<nlohmann::json>& activity) {
        return activity ? support::to_compact_text(*activity) : "none";
    }
    static std::string state_of(const std::optional<nlohmann::json>& activity) {
        return activity ? activity->value("state", "") : "none";
    }

    FakeServices services_;
    PresenceInstant now_ = PresenceInstant{} + 10000s;
    // One minute after the connection, which puts now at 10:01:02.
    std::int64_t unix_now_ = connected_at + 60;
    std::optional<std::string> log_ = game_log();
    int log_reads_ = 0;
    std::uint64_t last_log_start_ = 0;
    // Declared last because environment() uses services_ while state_ is being built.
    PresenceState state_;
};

// The start timestamp is the accepted connection, 1797847202, not the process start. The name is
// asked before the icon, with one request each. nlohmann::json keeps object keys sorted, so the
// compared text has a fixed order.
TEST_F(GamePresenceTest, InGameActivityCarriesNameIconJoinTimeAndBothButtons) {
    ASSERT_TRUE(services_.server().ok()) << services_.server().error();
    EXPECT_EQ(text(build()),
              R"({"assets":{"large_image":"https://tr.rbxcdn.com/icon-4242.png","large_text":"Game 4242"},)"
              R"("buttons":[{"label":"해당 서버 참가","url":"https://www.roblox.com/games/start?placeId=1818&)"
              R"(gameInstanceId=0b3f2a1c-9d8e-4f7a-8b6c-5d4e3f2a1b0c"},)"
              R"({"label":"플레이 계정 프로필","url":"https://www.roblox.com/users/777/profile"}],)"
              R"("details":"게임 플레이 중","state":"Game 4242","timestamps":{"start":1797847202},"type":0})");
    const auto requests = services_.server().requests();
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(requests[0].server_name, "games.roblox.com");
    EXPECT_EQ(requests[0].target, "/v1/games?universeIds=4242");
    EXPECT_EQ(requests[1].server_name, "thumbnails.roblox.com");
    EXPECT_EQ(requests[1].target, "/v1/games/icons?universeIds=4242&size=512x512&format=Png&isCircular=false");
}

// Without a usable join the start timestamp is the process start cut to whole seconds:
// 1700000000999 gives 1700000000. A missing log and a log without a join have different state
// texts. A connection before the process start or after now is not taken as a join: 09:59:59 is
// before 10:00:00, and 10:05:00 is after 10:01:02.
TEST_F(GamePresenceTest, PlainFormsWithoutAGame) {
    struct Case {
        const char* name;
        std::optional<std::string> log;
        std::uint64_t start_ms;
        std::string expected;
    };
    const std::string join_before_start = join_line("1818") + accepted_line("2026-12-21T09:59:59.000Z");
    const std::string join_in_future = join_line("1818") + accepted_line("2026-12-21T10:05:00.000Z");
    const Case cases[] = {
        {"no log", std::nullopt, 1700000000999,
         R"({"details":"Roblox","state":"Roblox 실행 중","timestamps":{"start":1700000000},"type":0})"},
        {"log without a join", "nothing here\n", process_start_ms,
         R"({"details":"Roblox","state":"홈 화면","timestamps":{"start":1797847200},"type":0})"},
        {"connection before the start second", join_before_start, process_start_ms,
         R"({"details":"Roblox","state":"홈 화면","timestamps":{"start":1797847200},"type":0})"},
        {"connection after now", join_in_future, process_start_ms,
         R"({"details":"Roblox","state":"홈 화면","timestamps":{"start":1797847200},"type":0})"},
    };
    std::uint32_t pid = 1;
    for (const Case& c : cases) {
        log_ = c.log;
        EXPECT_EQ(text(build(pid++, c.start_ms)), c.expected) << c.name;
    }
    EXPECT_EQ(services_.server().requests().size(), 0U);
}

// Name and icon are looked up by universe, so without one the place id is shown in place of the
// name and no request is sent. The server button needs only the place and the instance, the
// profile button needs the user id.
TEST_F(GamePresenceTest, WithoutUniverseThePlaceIsShownAndNothingIsAsked) {
    log_ = join_line("1818") + load_line("1818", "", "777") + accepted_line();
    EXPECT_EQ(text(build()),
              R"({"buttons":[{"label":"해당 서버 참가","url":"https://www.roblox.com/games/start?placeId=1818&)"
              R"(gameInstanceId=0b3f2a1c-9d8e-4f7a-8b6c-5d4e3f2a1b0c"},)"
              R"({"label":"플레이 계정 프로필","url":"https://www.roblox.com/users/777/profile"}],)"
              R"("details":"게임 플레이 중","state":"Roblox · Place 1818","timestamps":{"start":1797847202},"type":0})");
    EXPECT_EQ(services_.server().requests().size(), 0U);

    log_ = join_line("1818") + load_line("1818", "", "") + accepted_line();
    const auto without_user = build(4101);
    ASSERT_TRUE(without_user);
    EXPECT_EQ((*without_user)["buttons"].size(), 1U) << "no profile button without a user id";
}

TEST_F(GamePresenceTest, TheUniverseIsAskedEvenWhenTheJoinLacksItsPlace) {
    // A load-time line without a place sets the universe only while no place is known: a join with a bad place.
    log_ = join_line("0123") +
           "2026-12-21T10:00:01.000Z,1,1,6 [FLog::GameJoinLoadTime] Report universeid:4242, userid:777\n" +
           accepted_line();
    // The place 0123 is not accepted, so the result is the home screen, yet the universe was asked
    // once and its answer cached.
    EXPECT_EQ(state_of(build()), "홈 화면");
    EXPECT_EQ(services_.requests_to("/v1/games"), 1U);
    EXPECT_EQ(state_.game_info_cache.count("4242"), 1U);
}

// After the rebuild at 10 s the same activity is returned 1900 ms later, although the log now has
// a game, and at exactly 2000 ms the log is read again. Since each rebuild reads the log once,
// log_reads_ counts the rebuilds.
TEST_F(GamePresenceTest, TheEarliestProcessIsDescribedAndRebuiltEveryTwoSeconds) {
    log_ = std::nullopt;
    // Equal starts: the first listed wins; an earlier start wins over the order.
    build_game_presence(state_, snapshot_of({{7, 5000, 1}, {8, 5000, 1}}));
    EXPECT_EQ(state_.last_process, (std::pair<std::uint32_t, std::uint64_t>{7, 5000}));
    now_ += 10s;
    build_game_presence(state_, snapshot_of({{7, 5000, 1}, {9, 4000, 1}}));
    EXPECT_EQ(state_.last_process, (std::pair<std::uint32_t, std::uint64_t>{9, 4000}));
    EXPECT_EQ(log_reads_, 2);
    EXPECT_EQ(last_log_start_, 4000U);

    const auto first = build_game_presence(state_, snapshot_of({{9, 4000, 1}}));
    EXPECT_EQ(log_reads_, 2) << "within 2 s the last activity is given again";
    log_ = game_log();
    now_ += 1900ms;
    EXPECT_EQ(build_game_presence(state_, snapshot_of({{9, 4000, 1}})), first);
    EXPECT_EQ(log_reads_, 2);
    now_ += 100ms;
    EXPECT_EQ(state_of(build_game_presence(state_, snapshot_of({{9, 4000, 1}}))), "Game 4242");
    EXPECT_EQ(log_reads_, 3);
    // Another pid, or the same pid with another start, is described at once.
    build_game_presence(state_, snapshot_of({{10, 4000, 1}}));
    build_game_presence(state_, snapshot_of({{10, 4001, 1}}));
    EXPECT_EQ(log_reads_, 5);

    const auto kept = state_.last_activity;
    EXPECT_FALSE(build_game_presence(state_, snapshot_of({})));
    EXPECT_EQ(state_.last_activity, kept) << "an empty snapshot leaves the state alone";
}

// The first entry whose id is the number 4242 decides: the string "4242" does not match, and a
// later entry with a name is not tried. Without a usable name the icon is left out too, even a
// good one. A bad icon answer costs only the assets, not the name.
TEST_F(GamePresenceTest, NamesAndIconsAsTheServicesGiveThem) {
    struct Case {
        const char* name;
        std::string games_body;
        std::string icons_body;
        std::string expected_state;
        bool expect_assets;
    };
    const std::string u = "4242";
    const std::string ok_icons = icon_body(u, "Completed", "https://tr.rbxcdn.com/a.png");
    const Case cases[] = {
        {"plain", R"({"data":[{"id":4242,"name":"Obby"}]})", ok_icons, "Obby", true},
        {"other ids first", R"({"data":[{"id":1,"name":"A"},{"id":"4242","name":"B"},{"id":4242,"name":"C"}]})",
         ok_icons, "C", true},
        {"matching id without name, later one with", R"({"data":[{"id":4242},{"id":4242,"name":"Late"}]})", ok_icons,
         "Roblox · Place 1818", false},
        {"blank name", R"({"data":[{"id":4242,"name":"   \u3000"}]})", ok_icons, "Roblox · Place 1818", false},
        {"controls removed", R"({"data":[{"id":4242,"name":"Ob\nby\u0085!"}]})", ok_icons, "Obby!", true},
        {"empty data", R"({"data":[]})", ok_icons, "Roblox · Place 1818", false},
        {"icon pending", R"({"data":[{"id":4242,"name":"Obby"}]})", icon_body(u, "Pending", "https://tr.rbxcdn.com/a.png"),
         "Obby", false},
        {"icon for another universe", R"({"data":[{"id":4242,"name":"Obby"}]})",
         icon_body("4243", "Completed", "https://tr.rbxcdn.com/a.png"), "Obby", false},
        {"icon over http", R"({"data":[{"id":4242,"name":"Obby"}]})",
         icon_body(u, "Completed", "http://tr.rbxcdn.com/a.png"), "Obby", false},
        {"icons failing", R"({"data":[{"id":4242,"name":"Obby"}]})", "not json", "Obby", false},
    };
    std::uint32_t pid = 100;
    for (const Case& c : cases) {
        services_.set_games([body = c.games_body](const TlsRequest&) { return http_reply(200, body); });
        services_.set_icons([body = c.icons_body](const TlsRequest&) { return http_reply(200, body); });
        // The cached answer for 4242 would still be fresh, as now_ does not move, so it is dropped
        // by hand, and the new pid below forces the rebuild. Without both, later cases would see
        // an earlier case's answer.
        state_.game_info_cache.clear();
        const auto activity = build(pid++);
        EXPECT_EQ(state_of(activity), c.expected_state) << c.name;
        ASSERT_TRUE(activity) << c.name;
        EXPECT_EQ(activity->contains("assets"), c.expect_assets) << c.name;
    }
}

// A failed answer at 0 s is still used at 28 s and asked again at 30 s; the name got then is still
// used at 328 s and asked again at 330 s. So both kinds expire when their full time is reached,
// not just after it.
TEST_F(GamePresenceTest, AnswersAreKeptThirtySecondsWithoutANameAndFiveMinutesWithOne) {
    services_.set_games([](const TlsRequest&) { return http_reply(500, "{}"); });
    const auto step = [this](std::chrono::milliseconds by) {
        now_ += by;
        return state_of(build());
    };
    EXPECT_EQ(step(0ms), "Roblox · Place 1818");
    EXPECT_EQ(services_.requests_to("/v1/games"), 1U);
    // Each step is at least 2 s after the last, so the activity is rebuilt every time.
    EXPECT_EQ(step(28s), "Roblox · Place 1818");
    EXPECT_EQ(services_.requests_to("/v1/games"), 1U) << "the empty answer is kept for 30 s";
    services_.set_games([](const TlsRequest&) { return http_reply(200, R"({"data":[{"id":4242,"name":"Back"}]})"); });
    EXPECT_EQ(step(2s), "Back");
    EXPECT_EQ(services_.requests_to("/v1/games"), 2U);
    // One icon request in total: the failed name lookup at 0 s did not go on to ask for an icon.
    EXPECT_EQ(services_.requests_to("/v1/games/icons"), 1U);
    EXPECT_EQ(step(298s), "Back");
    EXPECT_EQ(services_.requests_to("/v1/games"), 2U) << "a name is kept for 300 s";
    EXPECT_EQ(step(2s), "Back");
    EXPECT_EQ(services_.requests_to("/v1/games"), 3U);
}

// The 33rd universe finds 32 answers kept, so the whole cache is dropped and only the new one,
// 1033, stays. Each round uses a new pid, since now_ does not move.
TEST_F(GamePresenceTest, TheCacheIsEmptiedWhenItWouldGrowPastThirtyTwo) {
    for (int i = 1; i <= 33; ++i) {
        log_ = game_log(std::to_string(1000 + i));
        build(static_cast<std::uint32_t>(i));
        EXPECT_EQ(state_.game_info_cache.size(), i <= 32 ? static_cast<std::size_t>(i) : 1U) << i;
    }
    EXPECT_EQ(state_.game_info_cache.count("1033"), 1U);
}

TEST_F(GamePresenceTest, WithoutAWebClientThereIsNoNameButTheGameIsShown) {
    state_.web_client.reset();
    EXPECT_EQ(state_of(build()), "Roblox · Place 1818");
    EXPECT_EQ(services_.server().requests().size(), 0U);
}

// --- fetch_json against the local server ------------------------------------------------------------------------

TEST(PresenceFetchJson, StatusesBodiesAndLimits) {
    struct Case {
        const char* name;
        TlsReply reply;
        bool parsed;
    };
    // Two brackets and presence_body_limit - 2 spaces make valid JSON of exactly the limit. One
    // more space is still valid JSON, so the cases over the limit fail on size alone.
    const std::string padded_exact = "[" + std::string(presence_body_limit - 2, ' ') + "]";
    // Well formed but 200 arrays deep, so its depth is what gets it refused.
    const std::string deep = std::string(200, '[') + std::string(200, ']');
    // A status as high as 399 is still parsed, while 204 is refused even with a body. The cases
    // without a length show that the limit applies to the bytes received, not only to an announced
    // length.
    const Case cases[] = {
        {"200", http_reply(200, R"({"data":[]})"), true},
        {"204 with a body", http_reply(204, "1"), false},
        {"399", http_reply(399, R"({"a":1})"), true},
        {"400", http_reply(400, R"({"a":1})"), false},
        {"404", http_reply(404, R"({"a":1})"), false},
        {"599", http_reply(599, R"({"a":1})"), false},
        {"redirect not followed", http_reply(302, "", {"Location: https://games.roblox.com/v1/other"}), false},
        {"invalid JSON", http_reply(200, "{"), false},
        {"nested too deep", http_reply(200, deep), false},
        {"exactly the limit", http_reply(200, padded_exact), true},
        {"one byte over", http_reply(200, padded_exact + " "), false},
        {"one byte over without a length", http_reply(200, padded_exact + " ", {}, false), false},
        {"the limit without a length", http_reply(200, padded_exact, {}, false), true},
        {"cut short", [] {
             auto reply = http_reply(200, R"({"data":[]})");
             reply.drop_after = 3;
             return reply;
         }(), false},
    };
    for (const Case& c : cases) {
        TlsTestServer server([reply = c.reply](const TlsRequest&) { return reply; });
        ASSERT_TRUE(server.ok()) << server.error();
        PresenceEnvironment env;
        env.ca_file = test::test_tls().ca_file;
        env.connect_to = {server.connect_to_all()};
        const auto state = new_presence_state(env);
        ASSERT_TRUE(state.web_client);
        EXPECT_EQ(fetch_json(*state.web_client, games_query_address("1")).has_value(), c.parsed) << c.name;
        // Each case has its own server, so this counts that case alone: one request means that a
        // failure is not retried and the redirect is not followed.
        EXPECT_EQ(server.requests().size(), 1U) << c.name;
    }
}

// The reply starts and then stalls, so the limit has to cover the body and not only the
// connection. The 3 s bound is ten times the 300 ms limit, which leaves room for a slow machine.
TEST(PresenceFetchJson, AStalledServiceGivesNothingWithinTheLimit) {
    TlsTestServer server([](const TlsRequest&) {
        auto reply = http_reply(200, R"({"data":[)");
        reply.stall = true;
        return reply;
    });
    PresenceEnvironment env;
    env.request_limit = 300ms;
    env.ca_file = test::test_tls().ca_file;
    env.connect_to = {server.connect_to_all()};
    const auto state = new_presence_state(env);
    ASSERT_TRUE(state.web_client);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(fetch_json(*state.web_client, games_query_address("1")));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
}

// --- the text rules ----------------------------------------------------------------------------------------------

TEST(PresenceTexts, GameNamesAreCleanedAndCutAtOneHundredTwentyBytes) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {std::string(150, 'a'), std::string(120, 'a')},
        {std::string(119, 'a') + "가", std::string(119, 'a')},
        {std::string(118, 'a') + "가b", std::string(118, 'a')},  // nothing after the first that does not fit
        {std::string(117, 'a') + "가b", std::string(117, 'a') + "가"},
        {"a\nb\x7f" "c\u0085d\u009f", "abcd"},
        {"\t\r\n", ""},
        {"  한 글  ", "  한 글  "},
    };
    for (const Case& c : cases) EXPECT_EQ(sanitize_game_name(c.input), c.expected) << c.input;
}

// The host is compared without regard to case and must lie under rbxcdn.com: evilrbxcdn.com lacks
// the dot, rbxcdn.com has nothing before it, and the .evil.example address has the name only in
// the middle. Port 443 may be written out but 8443 is refused, as is a user part, even one with an
// empty name.
TEST(PresenceTexts, IconAddressesOnlyFromTheImageHostOverHttps) {
    struct Case {
        std::optional<std::string> address;
        bool accepted;
    };
    const Case cases[] = {
        {std::nullopt, false},
        {"https://tr.rbxcdn.com/30DAY-Icon/512/Png", true},
        {"https://TR.RBXCDN.COM/a", true},
        {"https://tr.rbxcdn.com:443/a", true},
        {"http://tr.rbxcdn.com/a", false},
        {"https://user@tr.rbxcdn.com/a", false},
        {"https://:secret@tr.rbxcdn.com/a", false},
        {"https://tr.rbxcdn.com:8443/a", false},
        {"https://rbxcdn.com/a", false},
        {"https://tr.rbxcdn.com.evil.example/a", false},
        {"https://evilrbxcdn.com/a", false},
        {"https://xn--.rbxcdn.com/a", false},  // a label that is no name at all
        {"not an address", false},
    };
    for (const Case& c : cases) {
        const auto accepted = accept_icon_url(c.address);
        EXPECT_EQ(accepted.has_value(), c.accepted) << c.address.value_or("(absent)");
        if (accepted) {
            EXPECT_EQ(*accepted, *c.address) << "returned unchanged, not normalised";
        }
    }
}

}  // namespace
}  // namespace qel::infra
