/*
 * Looks up when a process was created by opening its /proc folder and converting the start ticks
 * from its stat file, as FILETIME or as Unix milliseconds.
 */
#include "platform/process_creation_time.hpp"

#include "platform/linux/proc/proc_files.hpp"
#include "platform/linux/proc/proc_stat.hpp"
#include "platform/process_source.hpp"

namespace qel::platform {

std::optional<std::uint64_t> process_creation_filetime(std::uint32_t pid) {
    const auto folder = linux_proc::open_process_folder(pid);
    if (!folder) return std::nullopt;
    const auto stat = linux_proc::read_proc_stat(folder.get());
    if (!stat) return std::nullopt;
    return linux_proc::creation_filetime_of(stat->starttime);
}

std::optional<std::uint64_t> process_started_at_unix_ms(std::uint32_t pid) {
    const auto filetime = process_creation_filetime(pid);
    if (!filetime) return std::nullopt;
    return filetime_to_unix_ms(*filetime);
}

std::optional<std::uint64_t> filetime_to_unix_ms(std::uint64_t filetime) {
    // Times before 1970 are refused, since the unsigned subtraction would wrap. One millisecond is
    // 10,000 units, rounded down: 25,000 units after the epoch give 2.
    if (filetime < filetime_unix_epoch) return std::nullopt;
    return (filetime - filetime_unix_epoch) / 10'000;
}

}  // namespace qel::platform
