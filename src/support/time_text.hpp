#pragma once
// Instants as text and as Unix milliseconds. Texts are RFC 3339 in UTC: "YYYY-MM-DDTHH:MM:SS", then a full stop
// and the nanoseconds with their trailing zeros removed (1 to 9 digits) only when the sub-second part is not
// zero, then "Z". Whole-second texts therefore carry no fraction at all.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "support/app_error.hpp"

namespace qel::support {

// A wall-clock reading: whole seconds since 1970-01-01T00:00:00Z (negative before it) and the nanoseconds
// past that second, 0 to 999,999,999.
struct UnixInstant {
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;

    bool operator==(const UnixInstant&) const = default;
};

// The system's real-time clock, or nothing when it cannot be read.
std::optional<UnixInstant> read_realtime_clock();

UnixInstant unix_instant_of(std::chrono::system_clock::time_point time);

// The RFC 3339 text of the instant; nothing when its year lies outside 0000..9999 or the nanoseconds are out of
// range.
std::optional<std::string> format_rfc3339_utc(UnixInstant instant);
std::optional<std::string> format_rfc3339_utc(std::chrono::system_clock::time_point time);

// The text of the given instant, or CLOCK_UNAVAILABLE (no details) when it cannot be written in that form.
Result<std::string> time_text_at(UnixInstant instant);
// The current time as text, or CLOCK_UNAVAILABLE when the clock cannot be read or its year cannot be written.
Result<std::string> current_time_text();

// Unix milliseconds (seconds * 1000 + nanoseconds / 1,000,000), saturating at the largest value; nothing for an
// instant before 1970.
std::optional<std::uint64_t> unix_millis_of(UnixInstant instant);
// The current time in Unix milliseconds; nothing when the clock cannot be read or reads before 1970.
std::optional<std::uint64_t> unix_millis_now();

}  // namespace qel::support
