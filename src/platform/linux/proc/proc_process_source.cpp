/*
 * Answers questions about Linux processes from the files under /proc. The source object keeps the
 * remembered process list and opens single processes; an opened process holds its folder
 * descriptor, and its times, image and memory are read afresh through that descriptor on each
 * call. An answer that cannot be read, parsed or calculated without overflow comes back empty
 * instead of partly filled. The image has two routes: an ordinary program is identified by its exe
 * link, while a Wine loader is followed from argv[0] to a real file and from there to the
 * process's mappings.
 */
#include "platform/linux/proc/proc_process_source.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <system_error>
#include <vector>

#include "platform/linux/proc/proc_files.hpp"
#include "platform/linux/proc/proc_stat.hpp"
#include "platform/linux/wine/wine_prefix.hpp"
#include "platform/process_creation_time.hpp"
#include "platform/process_source.hpp"

namespace qel::platform {

namespace linux_proc {

namespace {

constexpr std::string_view deleted_suffix = " (deleted)";
constexpr std::size_t environment_bytes = 1 << 20;

// argv[0] of a NUL-separated command line; nothing when it is empty or was cut.
std::optional<std::string_view> first_argument(std::string_view command_line) {
    // The closing NUL proves that the argument is whole: "a.exe\0-x\0" gives "a.exe", while "a.ex"
    // without a NUL may be half a name. The result points into `command_line`, which must outlive
    // it.
    const auto end = command_line.find('\0');
    if (end == std::string_view::npos || end == 0) return std::nullopt;
    return command_line.substr(0, end);
}

// Accepts `C:\x` and `z:\x`, but not `C:x`, which names no full path. The size test comes first
// because the others index up to 2.
bool is_drive_letter_path(std::string_view path) {
    return path.size() >= 3 && path[1] == ':' && path[2] == '\\' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// "Name:   123 kB" lines of /proc/<pid>/status, in bytes.
std::optional<std::uint64_t> status_kilobytes(std::string_view status, std::string_view name) {
    std::size_t at = 0;
    while (at < status.size()) {
        auto end = status.find('\n', at);
        // A last line without a newline is still examined; `at` then lands past the end and stops
        // the loop.
        if (end == std::string_view::npos) end = status.size();
        std::string_view line = status.substr(at, end - at);
        at = end + 1;
        // The colon must follow the name directly, so that a longer field name starting with the
        // same letters is not taken for this one. The size test keeps that index in range.
        if (!line.starts_with(name) || line.size() <= name.size() || line[name.size()] != ':') continue;
        line.remove_prefix(name.size() + 1);
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos || !line.ends_with(" kB")) return std::nullopt;
        // For "RssAnon:   123 kB" the remaining line is "   123 kB": 9 characters, less the 3 of
        // the unit and the 3 blanks in front, leave "123", which becomes 125952 bytes.
        const auto kilobytes = parse_decimal(line.substr(first, line.size() - 3 - first));
        if (!kilobytes || *kilobytes > std::numeric_limits<std::uint64_t>::max() / 1024) return std::nullopt;
        return *kilobytes * 1024;
    }
    return std::nullopt;
}

// The environment of another process as a lookup, for the Wine prefix it runs in.
EnvironmentLookup environment_of(std::string environ_text) {
    // The lookup owns the text, so it stays usable after the caller's buffer is gone.
    return [text = std::move(environ_text)](std::string_view name) -> std::optional<std::string> {
        std::string_view rest(text);
        while (!rest.empty()) {
            const auto end = rest.find('\0');
            const std::string_view entry = rest.substr(0, end);
            // The '=' must come right after the name, so asking for "WINE" does not find
            // "WINEPREFIX=/x". The first match wins, and "NAME=" yields an empty string, which
            // differs from an unset variable.
            if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') {
                return std::string(entry.substr(name.size() + 1));
            }
            if (end == std::string_view::npos) break;
            rest.remove_prefix(end + 1);
        }
        return std::nullopt;
    };
}

// The device and inode under which the process has `path` mapped: the file it really loaded, whatever now
// stands at that path. Nothing when no mapping names the path.
std::optional<ProcessImage> mapped_identity(int folder_fd, const std::filesystem::path& path) {
    const int fd = ::openat(folder_fd, "maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    // From here the stream owns the descriptor and fclose closes both. When fdopen fails there is
    // no stream, so the descriptor has to be closed by hand.
    std::unique_ptr<FILE, int (*)(FILE*)> maps(::fdopen(fd, "r"), &::fclose);
    if (!maps) {
        ::close(fd);
        return std::nullopt;
    }
    const std::string& wanted = path.native();
    // getline allocates this buffer, grows it as needed and reuses it for each line, so it is
    // freed once, after the loop.
    char* line = nullptr;
    std::size_t capacity = 0;
    std::optional<ProcessImage> found;
    ssize_t length;
    while (!found && (length = ::getline(&line, &capacity, maps.get())) > 0) {
        std::string_view text(line, static_cast<std::size_t>(length));
        if (text.ends_with('\n')) text.remove_suffix(1);
        // The path is matched from the end of the line because it may contain spaces itself. The
        // space required before it keeps "/a/x.exe" from matching "/b/a/x.exe". A mapping whose
        // file was removed ends in " (deleted)" and does not match either.
        if (!text.ends_with(wanted) || text.size() <= wanted.size() || text[text.size() - wanted.size() - 1] != ' ') {
            continue;
        }
        // address perms offset major:minor inode path
        unsigned int major_number = 0;
        unsigned int minor_number = 0;
        unsigned long long inode = 0;
        // The device numbers are hexadecimal and the inode decimal: "08:01 1234" gives major 8,
        // minor 1, inode 1234. makedev then packs the pair into the form st_dev has. A line that
        // does not parse is passed over and the search goes on.
        if (std::sscanf(line, "%*s %*s %*s %x:%x %llu", &major_number, &minor_number, &inode) == 3) {
            found = ProcessImage{path, ::makedev(major_number, minor_number), inode};
        }
    }
    std::free(line);
    return found;
}

// The file of the Windows program a Wine loader process runs: its argv[0], a Windows path mapped through
// the process's own prefix, or a Unix path relative to its current folder; resolved to the real file, as
// the kernel names it in the process's mappings.
std::optional<std::filesystem::path> windows_program_file(int folder_fd) {
    const auto command_line = read_leading_bytes(folder_fd, "cmdline", command_line_bytes);
    if (!command_line) return std::nullopt;
    const auto program = first_argument(*command_line);
    if (!program) return std::nullopt;
    std::filesystem::path file;
    if (is_drive_letter_path(*program)) {
        // Only a drive-letter path needs the environment: the prefix decides which Unix folder the
        // drive stands for, and it must be the one of that process, not of the launcher.
        auto environ_text = read_leading_bytes(folder_fd, "environ", environment_bytes);
        if (!environ_text) return std::nullopt;
        const auto prefix = wine_prefix(environment_of(std::move(*environ_text)));
        if (!prefix) return std::nullopt;
        auto mapped = map_windows_path(*program, *prefix);
        if (!mapped) return std::nullopt;
        file = std::move(*mapped);
    } else if (program->starts_with('/')) {
        file = std::string(*program);
    } else {
        const auto cwd = read_link(folder_fd, "cwd");
        // With the suffix the link no longer spells a folder that a relative path could be joined
        // to.
        if (!cwd || cwd->ends_with(deleted_suffix)) return std::nullopt;
        file = std::filesystem::path(*cwd) / std::string(*program);
    }
    std::error_code ec;
    // Symbolic links and ".." must be resolved here, since mapped_identity compares text with the
    // real paths the kernel lists. canonical also fails when the file does not exist, which ends
    // the search.
    auto real = std::filesystem::canonical(file, ec);
    if (ec) return std::nullopt;
    return real;
}

// One process, pinned by its open /proc folder. The descriptor stays bound to that process, so
// once it is gone the reads fail instead of reaching a newer process that was given the same pid.
class ProcOpenedProcess final : public OpenedProcess {
public:
    explicit ProcOpenedProcess(support::UniqueFd folder) : folder_(std::move(folder)) {}

    std::optional<ProcessTimes> times() override {
        const auto stat = read_proc_stat(folder_.get());
        // A zombie still has a stat file but runs no more, so it counts as ended.
        if (!stat || stat->state == 'Z') return std::nullopt;
        if (stat->utime > std::numeric_limits<std::uint64_t>::max() - stat->stime) return std::nullopt;
        const auto created = creation_filetime_of(stat->starttime);
        if (!created) return std::nullopt;
        // CPU time is user and system time together: at 100 ticks per second, 150 and 50 ticks
        // make 200 ticks, or 20,000,000 units.
        return ProcessTimes{*created, ticks_to_filetime_units(stat->utime + stat->stime)};
    }

    std::optional<ProcessImage> image() override {
        const auto target = read_link(folder_.get(), "exe");
        // A program whose file was deleted has no image here, although image_name_of still names
        // it.
        if (!target || target->ends_with(deleted_suffix)) return std::nullopt;
        if (!is_wine_loader(last_path_component(*target))) {
            struct stat info {};
            // Without AT_SYMLINK_NOFOLLOW the call follows the exe link, so device and inode
            // belong to the running executable and not to the link in /proc.
            if (::fstatat(folder_.get(), "exe", &info, 0) != 0) return std::nullopt;
            return ProcessImage{*target, static_cast<std::uint64_t>(info.st_dev),
                                static_cast<std::uint64_t>(info.st_ino)};
        }
        return loader_program_image(folder_.get());
    }

    std::optional<ProcessMemory> memory() override {
        const auto statm = read_leading_bytes(folder_.get(), "statm", 256);
        const auto status = read_leading_bytes(folder_.get(), "status", 16384);
        if (!statm || !status) return std::nullopt;
        const std::string_view text(*statm);
        const auto first_end = text.find(' ');
        if (first_end == std::string_view::npos) return std::nullopt;
        // The second number of statm is the resident page count: "5000 1200 300" gives 1200, which
        // with pages of 4096 bytes is 4,915,200 bytes.
        auto second = text.substr(first_end + 1);
        second = second.substr(0, second.find_first_of(" \n"));
        const auto resident_pages = parse_decimal(second);
        const long page_size = ::sysconf(_SC_PAGESIZE);
        const auto anonymous = status_kilobytes(*status, "RssAnon");
        const auto swapped = status_kilobytes(*status, "VmSwap");
        // All the figures are required. A kernel thread, for example, has no RssAnon or VmSwap
        // line and so gets no answer, not a zero.
        if (!resident_pages || page_size <= 0 || !anonymous || !swapped) return std::nullopt;
        const auto page = static_cast<std::uint64_t>(page_size);
        if (*resident_pages > std::numeric_limits<std::uint64_t>::max() / page) return std::nullopt;
        if (*anonymous > std::numeric_limits<std::uint64_t>::max() - *swapped) return std::nullopt;
        // Swapped pages are added to the resident anonymous ones, so the second figure does not
        // drop merely because the system moved memory to swap.
        return ProcessMemory{*resident_pages * page, *anonymous + *swapped};
    }

private:
    support::UniqueFd folder_;
};

// Keeps the remembered list as its only state; opened processes own their descriptors and do not
// depend on this object.
class ProcProcessSource final : public ProcessSource {
public:
    ProcProcessSource(WatchedEntry watched, ListCadence cadence) : list_(std::move(watched), cadence) {}

    ProcessList list_processes() override { return list_.list(); }

    std::unique_ptr<OpenedProcess> open_process(std::uint32_t pid) override {
        auto folder = open_process_folder(pid);
        if (!folder) return nullptr;
        return std::make_unique<ProcOpenedProcess>(std::move(folder));
    }

    std::optional<std::uint64_t> own_creation_filetime() override {
        return process_creation_filetime(static_cast<std::uint32_t>(::getpid()));
    }

    // The machine's online processors, as the share of "the whole machine" is meant; the launcher's own
    // affinity mask (sched_getaffinity) says nothing about the processors the player may use.
    std::uint32_t logical_processor_count() override {
        const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
        // sysconf reports failure as -1. The answer 0 means that the count is unknown, so a caller
        // must not divide by it unchecked.
        if (count <= 0 || count > std::numeric_limits<std::uint32_t>::max()) return 0;
        return static_cast<std::uint32_t>(count);
    }

    std::optional<std::uint64_t> physical_memory_total() override {
        struct sysinfo info {};
        if (::sysinfo(&info) != 0) return std::nullopt;
        // totalram is counted in blocks of mem_unit bytes: 2,000,000 blocks of 4096 make
        // 8,192,000,000 bytes. A unit of 0 is taken as 1, which also keeps the overflow test below
        // from dividing by zero.
        const std::uint64_t unit = info.mem_unit == 0 ? 1 : info.mem_unit;
        const std::uint64_t pages = info.totalram;
        if (pages > std::numeric_limits<std::uint64_t>::max() / unit) return std::nullopt;
        return pages * unit;
    }

private:
    RememberedProcessList list_;
};

}  // namespace

std::optional<ProcessImage> loader_program_image(int folder_fd) {
    const auto path = windows_program_file(folder_fd);
    if (!path) return std::nullopt;
    return mapped_identity(folder_fd, *path);
}

std::string_view strip_deleted(std::string_view target) {
    if (target.ends_with(deleted_suffix)) target.remove_suffix(deleted_suffix.size());
    return target;
}

// Compares whole names, case included, so callers pass the last path component: "/usr/bin/wine64"
// as a full path would not match.
bool is_wine_loader(std::string_view file_name) {
    return file_name == "wine64-preloader" || file_name == "wine-preloader" || file_name == "wine64" ||
           file_name == "wine";
}

// Both separators count because argv[0] may be a Windows path: `C:\Games\a.exe` gives `a.exe`. A
// path ending in a separator gives an empty view, which image_name_of turns into nothing.
std::string_view last_path_component(std::string_view path) {
    const auto separator = path.find_last_of("\\/");
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

std::optional<std::string> image_name_of(std::string_view exe_target, std::optional<std::string_view> command_line) {
    // The suffix goes first, or "/usr/bin/wine64 (deleted)" would not be recognised as the loader
    // and its own name would be returned in place of the program's.
    const std::string_view image = last_path_component(strip_deleted(exe_target));
    if (!is_wine_loader(image)) {
        if (image.empty()) return std::nullopt;
        return std::string(image);
    }
    if (!command_line) return std::nullopt;
    const auto program = first_argument(*command_line);
    if (!program) return std::nullopt;
    const auto name = last_path_component(*program);
    if (name.empty()) return std::nullopt;
    return std::string(name);
}

}  // namespace linux_proc

std::shared_ptr<ProcessSource> linux_proc::proc_process_source(WatchedEntry watched, ListCadence cadence) {
    return std::make_shared<ProcProcessSource>(std::move(watched), cadence);
}

// Leaves the cadence at its default; only the filter is the caller's choice.
std::shared_ptr<ProcessSource> system_process_source(std::function<bool(const ProcessListEntry&)> watched) {
    return linux_proc::proc_process_source(std::move(watched));
}

}  // namespace qel::platform
