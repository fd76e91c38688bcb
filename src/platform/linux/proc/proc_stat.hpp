#pragma once
// /proc/<pid>/stat and the machine's boot time: the source of a process's state, CPU times and creation time.

#include <cstdint>
#include <optional>
#include <string_view>

namespace qel::platform::linux_proc {

struct ProcStat {
    char state = '?';             // field 3: 'R', 'S', ..., 'Z' for a zombie
    std::uint64_t utime = 0;      // field 14, clock ticks
    std::uint64_t stime = 0;      // field 15, clock ticks
    std::uint64_t starttime = 0;  // field 22, clock ticks after boot
};

// The fields after the last ')': the command name before it may hold spaces and parentheses of its own.
std::optional<ProcStat> parse_proc_stat(std::string_view text);

// The `btime` line of /proc/stat text: boot time in whole Unix seconds.
std::optional<std::uint64_t> parse_boot_time(std::string_view proc_stat_text);

// Clock ticks to 100-ns units, saturating.
std::uint64_t ticks_to_filetime_units(std::uint64_t ticks);

// A start time in ticks after boot as FILETIME. The boot time is read once per run, so the same process always
// gets the same value, even if the system clock is stepped; nothing when it cannot be read.
std::optional<std::uint64_t> creation_filetime_of(std::uint64_t starttime_ticks);

// The parsed stat file of the process whose /proc folder is open.
std::optional<ProcStat> read_proc_stat(int folder_fd);

}  // namespace qel::platform::linux_proc
