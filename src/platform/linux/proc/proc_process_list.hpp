#pragma once
// The machine's processes from /proc, remembered from one list to the next so that a list once a second costs
// little even with thousands of processes.
//
// Walking /proc means a directory read and at least one link read per process: about 8 microseconds each, 25 ms
// a second with 3,000 processes. Most of them are the same processes as a second ago, and what a process was
// (its image name) changes only when it execs or, under the Wine loader, rewrites its command line. So:
//
// - New processes are found by the pids handed out since the last list: the kernel hands them out in increasing
//   order and tells the last one (ns_last_pid); only those pids are looked at. A pid handed out again (pid reuse)
//   is among them, so a remembered process under a reused pid is read anew. A pid handed out but not yet visible
//   (a fork still in progress) is looked at once more in the next list. The kernel's count of forks since boot
//   guards the count of pids: more forks than pids since the last list (the pids went round pid_max and past
//   the last one, or some were handed out in another way) and the list walks instead.
// - Read again in every list: processes the caller watches (those that may be the player: a zombie or an ended
//   one then leaves the list at once), processes of the Wine loader (their command line names their image), and
//   young processes in their first lists (a new process usually execs, sometimes several times, at its start).
// - When the pids cannot be followed (no ns_last_pid, the counter wrapped at pid_max, or more new pids than a
//   walk would cost), /proc is walked lightly: its listing alone, which gives each process folder's inode. A
//   folder of the same pid and inode is the same process as before (a new process under a reused pid gets a new
//   folder), so only new folders are read, and then the processes read again in every list.
// - Everything is walked and read again every `walk_every` lists: a long-running process that execs is seen at
//   the latest there. In a pid namespace below the machine's, forks outside it make every
//   list walk: the list is then as costly as before, never wrong.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "platform/process_source.hpp"

namespace qel::platform::linux_proc {

struct ListCadence {
    unsigned walk_every = 30;     // lists; the first list always walks
    // Lists in which a new process is read again: its start's execs (a script that execs the Wine loader) take
    // well under a second; a process of the Wine loader is read again in every list anyway.
    unsigned young_lists = 3;
    // More pids handed out since the last list than this share of the folders known: walk lightly instead. A new
    // pid costs a link read and a look at its task folder (about three link reads), a known folder of a light
    // walk its directory entry (about a third of one), and threads, most of the new pids on a busy machine, are
    // not listed at all: under a storm of forks or threads the light walk is the cheaper.
    double most_new_pids_per_process = 0.1;  // below 0: never follow the pids, always walk
};

// Whether the caller looks closely at a process of this entry (the sampler: one that may be the player).
using WatchedEntry = std::function<bool(const ProcessListEntry&)>;

class RememberedProcessList {
public:
    // Without `watched`, every remembered process is read again in every list.
    explicit RememberedProcessList(WatchedEntry watched = {}, ListCadence cadence = {});

    ProcessList list();

private:
    struct Known {
        ProcessListEntry entry;
        bool wine_loader = false;
        unsigned young_lists_left = 0;
        bool read_in_this_list = false;  // found among the new pids just now
        std::uint64_t folder_inode = 0;  // of its /proc folder, as the last walk listed it; 0 when not known
    };

    // `read_all`: every process is read; otherwise only folders that were not there at the last walk.
    ProcessList walk(std::optional<std::uint64_t> last_pid, std::optional<std::uint64_t> forks, bool read_all);
    ProcessList known_list() const;
    void follow_new_pids(std::uint64_t last_pid);
    void read_again();
    bool read_each_list(const Known& known) const;

    WatchedEntry watched_;
    ListCadence cadence_;
    std::map<std::uint32_t, Known> known_;
    // Folders the last walk found without an image (kernel threads, zombies), by pid, with their inode: a light
    // walk passes over them. On a machine whose kernel threads are listed they are most of /proc.
    std::map<std::uint32_t, std::uint64_t> imageless_;
    std::optional<std::uint64_t> last_pid_;       // the last pid handed out before the previous list
    std::optional<std::uint64_t> forks_;          // the forks since boot before the previous list
    std::vector<std::uint32_t> look_again_;        // pids handed out but not found in the previous list
    unsigned lists_since_walk_ = 0;
    bool walked_ = false;
};

// The last pid the kernel handed out in this process's pid namespace; nothing when it cannot be read.
std::optional<std::uint64_t> last_pid_handed_out();
// The processes and threads created on the machine since boot ("processes" of /proc/stat); nothing when unknown.
std::optional<std::uint64_t> forks_since_boot();

}  // namespace qel::platform::linux_proc
