#pragma once
// The machine's processes as the performance sampler sees them: a list with each process's image file name, and
// per process its creation and CPU times, the file its image was loaded from, and its memory counters. The
// product reads /proc; tests give a made-up table.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/official_signature.hpp"

namespace qel::platform {

// 100-nanosecond intervals between 1601-01-01 and 1970-01-01 UTC: creation times are kept in the Windows
// FILETIME form, which the player's identity (and the key viewer's comparisons) are built on.
inline constexpr std::uint64_t filetime_unix_epoch = 116444736000000000ULL;

struct ProcessListEntry {
    std::uint32_t pid = 0;
    // The file name of the process's image ("RobloxPlayerBeta.exe"); for a Windows program under the Wine loader,
    // the last component of its Windows image path. Nothing when it could not be read.
    std::optional<std::string> image_name;
    // The kernel's short name, cut to 15 bytes; only used when the image name could not be read.
    std::string short_name;
};

struct ProcessList {
    enum class Outcome {
        complete,     // read to its end
        unavailable,  // the list could not be taken, or its first entry could not be read
        incomplete,   // a later entry could not be read; the entries before it are still given
    };
    Outcome outcome = Outcome::complete;
    std::vector<ProcessListEntry> entries;  // in the order the system lists them; zombies are never listed
};

struct ProcessTimes {
    std::uint64_t creation_filetime = 0;  // FILETIME form
    std::uint64_t cpu_time = 0;           // user plus system time, 100-nanosecond units
};

struct ProcessMemory {
    std::uint64_t working_set_bytes = 0;
    std::uint64_t private_bytes = 0;
};

// The file a process's image was loaded from, and the identity of the file the process really runs, when that
// can be told: a file verified at `path` stands for the process only when its device and inode are these.
struct ProcessImage {
    std::filesystem::path path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    // The image was loaded from the file that passed the check, whatever stands at its path now.
    bool is_file(const FileIdentity& verified) const noexcept {
        return device == verified.device && inode == verified.inode;
    }
};

// One opened process; reading from it never blocks for long. Released when dropped.
class OpenedProcess {
public:
    virtual ~OpenedProcess() = default;
    virtual std::optional<ProcessTimes> times() = 0;
    // Nothing when the image cannot be told, or no longer exists under its name (it was deleted or replaced).
    virtual std::optional<ProcessImage> image() = 0;
    virtual std::optional<ProcessMemory> memory() = 0;
};

class ProcessSource {
public:
    virtual ~ProcessSource() = default;
    virtual ProcessList list_processes() = 0;
    // Nothing when the process is gone or cannot be opened.
    virtual std::unique_ptr<OpenedProcess> open_process(std::uint32_t pid) = 0;
    // This process's own creation time in FILETIME form.
    virtual std::optional<std::uint64_t> own_creation_filetime() = 0;
    // Logical processors of the machine that are online; 0 when unknown.
    virtual std::uint32_t logical_processor_count() = 0;
    // Total physical memory in bytes; nothing (or 0) when unknown.
    virtual std::optional<std::uint64_t> physical_memory_total() = 0;
};

// The processes of this machine, read from /proc. The list is remembered between calls and only what may have
// changed is read again; entries for which `watched` is true (the ones the caller looks at closely) are read
// again in every list, so one that ends or becomes a zombie leaves the next list. Without `watched`, all are.
std::shared_ptr<ProcessSource> system_process_source(std::function<bool(const ProcessListEntry&)> watched = {});

}  // namespace qel::platform
