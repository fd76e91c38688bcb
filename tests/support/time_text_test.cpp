#include "support/time_text.hpp"

#include <chrono>
#include <cstdint>
#include <limits>
#include <regex>

#include <gtest/gtest.h>

namespace qel::support {
namespace {

struct TextCase {
    const char* name;
    UnixInstant instant;
    const char* text;  // nullptr: cannot be written
};

TEST(TimeText, WritesRfc3339UtcWithAFractionOnlyWhenNeeded) {
    const TextCase cases[] = {
        {"epoch", {0, 0}, "1970-01-01T00:00:00Z"},
        {"zero nanoseconds: no fraction", {1'709'210'096, 0}, "2024-02-29T12:34:56Z"},
        {"trailing zeros removed", {0, 120'000'000}, "1970-01-01T00:00:00.12Z"},
        {"one nanosecond keeps nine digits", {0, 1}, "1970-01-01T00:00:00.000000001Z"},
        {"all nine digits", {0, 999'999'999}, "1970-01-01T00:00:00.999999999Z"},
        {"half a second", {0, 500'000'000}, "1970-01-01T00:00:00.5Z"},
        {"end of a year", {946'684'799, 0}, "1999-12-31T23:59:59Z"},
        {"first second of the next", {946'684'800, 0}, "2000-01-01T00:00:00Z"},
        {"leap day of a leap century", {951'782'400, 0}, "2000-02-29T00:00:00Z"},
        {"1900 is no leap year", {-2'203'891'201, 0}, "1900-02-28T23:59:59Z"},
        {"after the missing 2100-02-29", {4'107'542'400, 0}, "2100-03-01T00:00:00Z"},
        {"before 1970 with a fraction", {-1, 500'000'000}, "1969-12-31T23:59:59.5Z"},
        {"first writable instant", {-62'167'219'200, 0}, "0000-01-01T00:00:00Z"},
        {"last writable instant", {253'402'300'799, 999'999'999}, "9999-12-31T23:59:59.999999999Z"},
        {"year -1", {-62'167'219'201, 0}, nullptr},
        {"year 10000", {253'402'300'800, 0}, nullptr},
        {"far future", {std::numeric_limits<std::int64_t>::max(), 0}, nullptr},
        {"far past", {std::numeric_limits<std::int64_t>::min(), 0}, nullptr},
        {"nanoseconds out of range", {0, 1'000'000'000}, nullptr},
    };
    for (const auto& c : cases) {
        const auto text = format_rfc3339_utc(c.instant);
        const auto result = time_text_at(c.instant);
        if (c.text == nullptr) {
            EXPECT_FALSE(text.has_value()) << c.name;
            ASSERT_FALSE(result.has_value()) << c.name;
            EXPECT_EQ(result.error(), new_app_error("CLOCK_UNAVAILABLE")) << c.name;
        } else {
            EXPECT_EQ(text.value_or("<none>"), c.text) << c.name;
            EXPECT_EQ(result.value_or("<error>"), c.text) << c.name;
        }
    }
}

TEST(TimeText, TimePointsSplitIntoSecondsAndNanosecondsTheSameWay) {
    using namespace std::chrono;
    const auto at = system_clock::time_point(seconds(1'709'210'096)) + milliseconds(120);
    EXPECT_EQ(format_rfc3339_utc(at).value_or(""), "2024-02-29T12:34:56.12Z");
    // Before the epoch the remainder is still counted forward from the earlier whole second.
    const auto before = system_clock::time_point(-milliseconds(1500));
    EXPECT_EQ(unix_instant_of(before), (UnixInstant{-2, 500'000'000}));
    EXPECT_EQ(format_rfc3339_utc(before).value_or(""), "1969-12-31T23:59:58.5Z");
}

TEST(TimeText, CurrentTimeHasTheFormAndFollowsTheClock) {
    const auto before = std::chrono::system_clock::now();
    const auto text = current_time_text();
    ASSERT_TRUE(text.has_value());
    static const std::regex form(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{0,8}[1-9])?Z)");
    EXPECT_TRUE(std::regex_match(*text, form)) << *text;
    // The whole-second part sorts with a text taken just before (same clock, same width).
    const auto earlier = format_rfc3339_utc(before).value();
    EXPECT_LE(earlier.substr(0, 19), text->substr(0, 19));
}

TEST(UnixMillis, TruncatesSaturatesAndRefusesInstantsBefore1970) {
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(unix_millis_of({0, 0}), 0u);
    EXPECT_EQ(unix_millis_of({1, 999'999'999}), 1999u);
    EXPECT_EQ(unix_millis_of({1'709'210'096, 120'500'000}), 1'709'210'096'120u);
    EXPECT_EQ(unix_millis_of({std::numeric_limits<std::int64_t>::max(), 0}), max);
    EXPECT_EQ(unix_millis_of({static_cast<std::int64_t>(max / 1000), 999'000'000}), max);
    EXPECT_EQ(unix_millis_of({-1, 999'999'999}), std::nullopt);

    const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    const auto now = unix_millis_now();
    ASSERT_TRUE(now.has_value());
    EXPECT_GE(*now, static_cast<std::uint64_t>(before));
}

}  // namespace
}  // namespace qel::support
