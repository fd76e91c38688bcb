/*
 * Reads the real-time clock and turns instants into UTC text or Unix milliseconds. Clock readings
 * and system_clock time points both become a UnixInstant first, so the formatting and millisecond
 * rules exist once. The inner functions report failure as an empty optional; the two that return a
 * Result turn it into CLOCK_UNAVAILABLE.
 */
#include "support/time_text.hpp"

#include <time.h>

#include <cstdio>
#include <limits>

namespace qel::support {

namespace {

constexpr std::uint32_t nanos_per_second = 1'000'000'000;
// 0000-01-01T00:00:00Z and 9999-12-31T23:59:59Z: the instants whose year has four digits.
constexpr std::int64_t first_four_digit_second = -62'167'219'200;
constexpr std::int64_t last_four_digit_second = 253'402'300'799;

}  // namespace

std::optional<UnixInstant> read_realtime_clock() {
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) return std::nullopt;
    // Keeps the rule that nanoseconds stay below one second, which format_rfc3339_utc checks again
    // for instants built elsewhere.
    if (now.tv_nsec < 0 || now.tv_nsec >= static_cast<long>(nanos_per_second)) return std::nullopt;
    return UnixInstant{static_cast<std::int64_t>(now.tv_sec), static_cast<std::uint32_t>(now.tv_nsec)};
}

UnixInstant unix_instant_of(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto since_epoch = duration_cast<nanoseconds>(time.time_since_epoch());
    // Rounding down rather than towards zero keeps the remainder non-negative before 1970: -0.25 s
    // becomes second -1 plus 750,000,000 ns.
    const auto whole = floor<seconds>(since_epoch);
    return UnixInstant{static_cast<std::int64_t>(whole.count()),
                       static_cast<std::uint32_t>((since_epoch - whole).count())};
}

std::optional<std::string> format_rfc3339_utc(UnixInstant instant) {
    using namespace std::chrono;
    if (instant.nanoseconds >= nanos_per_second) return std::nullopt;
    // Must come before the calendar arithmetic: it keeps the day count and year within what
    // chrono's types hold, and "%04d" at exactly four characters.
    if (instant.seconds < first_four_digit_second || instant.seconds > last_four_digit_second) return std::nullopt;

    const sys_seconds moment{seconds{instant.seconds}};
    const sys_days day = floor<days>(moment);
    const year_month_day date{day};
    const hh_mm_ss<seconds> clock{moment - day};

    char text[40];
    int length = std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02lld", static_cast<int>(date.year()),
                               static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                               static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                               static_cast<long long>(clock.seconds().count()));
    std::string out(text, static_cast<std::size_t>(length));
    if (instant.nanoseconds != 0) {
        // Nine padded digits keep the place value before the zeros are cut: 120,000,000 ns gives
        // ".120000000", then ".12", while 5 ns stays ".000000005".
        std::snprintf(text, sizeof text, ".%09u", static_cast<unsigned>(instant.nanoseconds));
        std::string fraction(text);
        while (fraction.back() == '0') fraction.pop_back();  // at least one digit is non-zero
        out += fraction;
    }
    out += 'Z';
    return out;
}

std::optional<std::string> format_rfc3339_utc(std::chrono::system_clock::time_point time) {
    return format_rfc3339_utc(unix_instant_of(time));
}

Result<std::string> time_text_at(UnixInstant instant) {
    auto text = format_rfc3339_utc(instant);
    if (!text) return fail("CLOCK_UNAVAILABLE");
    return std::move(*text);
}

Result<std::string> current_time_text() {
    const auto now = read_realtime_clock();
    if (!now) return fail("CLOCK_UNAVAILABLE");
    return time_text_at(*now);
}

std::optional<std::uint64_t> unix_millis_of(UnixInstant instant) {
    if (instant.seconds < 0) return std::nullopt;
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    const auto seconds = static_cast<std::uint64_t>(instant.seconds);
    const std::uint64_t sub_millis = instant.nanoseconds / 1'000'000;
    // The test divides instead of multiplying, so it cannot itself overflow. In the normal case 2
    // s and 345,678,901 ns give 2 * 1000 + 345 = 2345.
    if (seconds > (max - sub_millis) / 1000) return max;
    return seconds * 1000 + sub_millis;
}

std::optional<std::uint64_t> unix_millis_now() {
    const auto now = read_realtime_clock();
    if (!now) return std::nullopt;
    return unix_millis_of(*now);
}

}  // namespace qel::support
