/*
 * Turns the text of /proc stat files into numbers, and clock ticks into 100-ns units. A process's
 * start ticks are converted and added to the boot time, which is read from the machine-wide stat
 * file and kept for the run, as is the tick rate. Parsing refuses incomplete text, whereas the
 * arithmetic saturates: the largest value marks an overflow, and creation_filetime_of turns it
 * into nothing.
 */
#include "platform/linux/proc/proc_stat.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <limits>
#include <string>

#include "platform/linux/proc/proc_files.hpp"
#include "platform/process_source.hpp"
#include "support/unique_fd.hpp"

namespace qel::platform::linux_proc {

namespace {

constexpr std::uint64_t units_per_second = 10'000'000;  // 100-ns units
constexpr std::uint64_t max_u64 = std::numeric_limits<std::uint64_t>::max();

std::optional<std::uint64_t> parse_u64(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is no digit, so the end must be reached: "12x"
    // is refused, not read as 12.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
    // Dividing the limit tests for overflow without causing it; the zero test protects that
    // division.
    if (a != 0 && b > max_u64 / a) return max_u64;
    return a * b;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return b > max_u64 - a ? max_u64 : a + b; }

std::uint64_t ticks_per_second() {
    // Asked once, on first use; 100 stands in when the system gives no positive rate.
    static const std::uint64_t ticks = [] {
        const long value = ::sysconf(_SC_CLK_TCK);
        return value > 0 ? static_cast<std::uint64_t>(value) : 100;
    }();
    return ticks;
}

std::optional<std::uint64_t> read_boot_time() {
    const support::UniqueFd proc(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!proc) return std::nullopt;
    // The btime line sits after one cpu line per processor; 1 MiB holds it on any machine.
    const auto text = read_leading_bytes(proc.get(), "stat", 1 << 20);
    if (!text) return std::nullopt;
    return parse_boot_time(*text);
}

}  // namespace

std::optional<ProcStat> parse_proc_stat(std::string_view text) {
    const auto close = text.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view rest = text.substr(close + 1);
    // Field 3 is the first after the name; field n is token n - 3.
    std::string_view tokens[20];
    std::size_t count = 0;
    // Twenty tokens reach from field 3 to field 22, the start time; whatever follows is left
    // unread.
    while (count < std::size(tokens)) {
        const auto start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        const auto end = rest.find_first_of(" \n");
        tokens[count++] = rest.substr(0, end);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end);
    }
    // Fewer tokens mean that the text was cut, and a state longer than one letter that the fields
    // are not where they should be.
    if (count < std::size(tokens) || tokens[0].size() != 1) return std::nullopt;
    const auto utime = parse_u64(tokens[14 - 3]);
    const auto stime = parse_u64(tokens[15 - 3]);
    const auto starttime = parse_u64(tokens[22 - 3]);
    if (!utime || !stime || !starttime) return std::nullopt;
    return ProcStat{tokens[0][0], *utime, *stime, *starttime};
}

std::optional<std::uint64_t> parse_boot_time(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        auto end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(at, end - at);
        // The blank belongs to the prefix, so "btime 1700000000" leaves only digits for the strict
        // parser.
        if (line.starts_with("btime ")) return parse_u64(line.substr(6));
        at = end + 1;
    }
    return std::nullopt;
}

// At 100 ticks per second, 250 ticks are 2 whole seconds, 20,000,000 units, plus 50 ticks,
// 5,000,000 units: 25,000,000 in all.
std::uint64_t ticks_to_filetime_units(std::uint64_t ticks) {
    const std::uint64_t per_second = ticks_per_second();
    // Whole seconds and the remainder apart, so that neither overflows nor loses the fraction.
    return saturating_add(saturating_mul(ticks / per_second, units_per_second),
                          (ticks % per_second) * units_per_second / per_second);
}

std::optional<std::uint64_t> creation_filetime_of(std::uint64_t starttime_ticks) {
    // A failed read is kept as well: creation times then stay unavailable until the program ends.
    static const std::optional<std::uint64_t> boot_time = read_boot_time();
    if (!boot_time) return std::nullopt;
    const std::uint64_t boot = saturating_add(filetime_unix_epoch, saturating_mul(*boot_time, units_per_second));
    const std::uint64_t created = saturating_add(boot, ticks_to_filetime_units(starttime_ticks));
    if (created == max_u64) return std::nullopt;
    return created;
}

std::optional<ProcStat> read_proc_stat(int folder_fd) {
    const auto text = read_leading_bytes(folder_fd, "stat", 4096);
    if (!text) return std::nullopt;
    return parse_proc_stat(*text);
}

}  // namespace qel::platform::linux_proc
