#pragma once
// A stand-in for the official player under Wine: a tiny Windows program named RobloxPlayerBeta.exe, built at
// test time with the mingw-w64 cross compiler and signed with the test PKI, started under Debian's `wine` in a
// prefix that is made once and shared by every test program of the build. Every wine call is bounded in time.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

namespace qel::test {

// Why Wine tests cannot run here; empty when `wine` is on PATH. Tests skip only for this.
std::string wine_missing_reason();

struct SharedWinePrefix {
    std::filesystem::path path;  // WINEPREFIX
    std::string error;           // empty when the prefix is ready
};

// Programs with windows get a prefix of their own: Wine's desktop process is started by the first program of a
// prefix's session and keeps that program's display, so a windowless program started first (no DISPLAY) would
// leave every later window of the session off the screen.
enum class WinePrefixUse { windowless, desktop };

// <build folder>/wine-prefix (or wine-prefix-desktop), made by the first program that needs it (the others wait
// on a lock file) and kept for later runs while the Wine version stays the same.
const SharedWinePrefix& shared_wine_prefix(WinePrefixUse use = WinePrefixUse::windowless);

struct StandInOptions {
    bool window = false;  // a visible top-level window that closes on WM_CLOSE (needs a display)
    std::string window_title = "Roblox";
    std::string signer = "official";  // a leaf of the test PKI ("official", "other", ...); empty: unsigned
    // With a window: digits of a user id that the program writes, as it starts, into a player log of its own
    // (%LOCALAPPDATA%\Roblox\logs\0.0_Player_<Windows pid>_last.log) with a join, its load time and an
    // accepted connection. Empty: no log.
    std::string log_user_id;
};

struct StandInPlayer {
    std::filesystem::path prefix;          // the shared prefix it was built into (by whether it has a window)
    std::filesystem::path file;            // <prefix>/drive_c/<folder>/RobloxPlayerBeta.exe
    std::string windows_path;              // C:\<folder>\RobloxPlayerBeta.exe
    std::string error;                     // empty when it was built (and signed)
    std::shared_ptr<void> folder_removal;  // removes the program's folder once the last copy is dropped
};

// Builds the program into a fresh folder of the drive C of the shared prefix for its use.
StandInPlayer build_stand_in_player(const StandInOptions& options = {});

// A running stand-in; its program and the time-out wrapper are killed and reaped when dropped.
class RunningStandIn {
public:
    enum class StartForm { windows_path, relative_unix_path };

    // Starts `wine <path>` with the player's prefix, current folder the program's own, standard streams on
    // /dev/null, and the extra environment variables given (DISPLAY, for one). Killed after `limit` at the latest.
    RunningStandIn(const StandInPlayer& player, StartForm form = StartForm::windows_path,
                   const std::string& display = {}, std::chrono::seconds limit = std::chrono::seconds(300));
    RunningStandIn(const RunningStandIn&) = delete;
    RunningStandIn& operator=(const RunningStandIn&) = delete;
    ~RunningStandIn() { stop(); }

    // The pids running this stand-in's program: a process of the Wine loader in the player's prefix whose first
    // argument names the program.
    std::set<std::uint32_t> program_pids() const;
    bool runs_this_program(std::uint32_t pid) const;
    // Waits until the program runs (its image mapped in a process), at most `wait`; its pid, or 0.
    std::uint32_t wait_until_running(std::chrono::milliseconds wait = std::chrono::seconds(60)) const;
    void stop();

private:
    std::string argument_;  // as given to wine
    std::string prefix_;    // the WINEPREFIX it runs with
    pid_t launcher_ = -1;   // the time-out wrapper around wine
};

}  // namespace qel::test
