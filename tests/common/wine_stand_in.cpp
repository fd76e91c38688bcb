#include "common/wine_stand_in.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "common/signature_fixtures.hpp"
#include "common/temp_dir.hpp"
#include "support/random_name.hpp"

namespace qel::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The shell's `command -v` exits with 0 when it finds the name. Quoting keeps the name a single
// word.
bool on_path(const std::string& program) {
    return std::system(("command -v " + shell_quote(program) + " >/dev/null 2>&1").c_str()) == 0;
}

// `out` is the prefix's own: test programs making the other prefix at the same time write theirs.
std::string wine_version(const fs::path& out, const fs::path& log) {
    // The shell empties the output file before wine starts, so a failed run cannot leave an
    // earlier version text to be read. An empty result therefore means failure to the caller.
    run_logged("timeout 60 wine --version >" + shell_quote(out.string()), log);
    std::ifstream in(out);
    std::string line;
    std::getline(in, line);
    return line;
}

// Has no way to end by itself; it runs until it is killed.
const char* const program_without_window = R"(#include <windows.h>
int main(void) {
    for (;;) Sleep(1000);
    return 0;
}
)";

// STAND_IN_TITLE and STAND_IN_USER_ID are supplied by the compile command; without the second, the
// log code is left out altogether. The log is written and closed before the window is created, so
// a test that sees the window can already read it. WM_CLOSE destroys the window, WM_DESTROY posts
// the quit message, and GetMessageA then returns 0, which ends the loop with exit code 0.
const char* const program_with_window = R"(#include <windows.h>
#include <stdio.h>
#ifdef STAND_IN_USER_ID
static void write_player_log(void) {
    char local[MAX_PATH], path[MAX_PATH + 80];
    DWORD length = GetEnvironmentVariableA("LOCALAPPDATA", local, sizeof local);
    if (length == 0 || length >= sizeof local) {
        length = GetEnvironmentVariableA("USERPROFILE", local, sizeof local - 20);
        if (length == 0 || length >= sizeof local - 20) return;
        lstrcatA(local, "\\AppData\\Local");
    }
    snprintf(path, sizeof path, "%s\\Roblox", local);
    CreateDirectoryA(path, NULL);
    snprintf(path, sizeof path, "%s\\Roblox\\logs", local);
    CreateDirectoryA(path, NULL);
    snprintf(path, sizeof path, "%s\\Roblox\\logs\\0.0_Player_%lu_last.log", local, GetCurrentProcessId());
    FILE* log = fopen(path, "wb");
    if (!log) return;
    SYSTEMTIME now;
    GetSystemTime(&now);
    char stamp[40];
    snprintf(stamp, sizeof stamp, "%04u-%02u-%02uT%02u:%02u:%02u.%03uZ", now.wYear, now.wMonth, now.wDay, now.wHour,
             now.wMinute, now.wSecond, now.wMilliseconds);
    fprintf(log, "%s,0,1 [FLog::Output] ! Joining game '0b3f2a1c-9d8e-4f7a-8b6c-5d4e3f2a1b0c' place 1818 at 1\n", stamp);
    fprintf(log, "%s,0,1 [FLog::GameJoinLoadTime] Report game_join_loadtime: placeid:1818, universeid:27, userid:%s\n",
            stamp, STAND_IN_USER_ID);
    fprintf(log, "%s,0,1 [DFLog::NetworkClient] Connection accepted from 127.0.0.1\n", stamp);
    fclose(log);
}
#endif
static LRESULT CALLBACK on_message(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_CLOSE) { DestroyWindow(window); return 0; }
    if (message == WM_DESTROY) { PostQuitMessage(0); return 0; }
    return DefWindowProcA(window, message, w, l);
}
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR line, int show) {
    (void)previous; (void)line; (void)show;
#ifdef STAND_IN_USER_ID
    write_player_log();
#endif
    WNDCLASSA type = {0};
    type.lpfnWndProc = on_message;
    type.hInstance = instance;
    type.lpszClassName = "QelStandIn";
    RegisterClassA(&type);
    HWND window = CreateWindowA("QelStandIn", STAND_IN_TITLE, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 320, 200,
                                NULL, NULL, instance, NULL);
    if (!window) return 1;
    MSG message;
    while (GetMessageA(&message, NULL, 0, 0) > 0) { TranslateMessage(&message); DispatchMessageA(&message); }
    return 0;
}
)";

// The first argument and the WINEPREFIX of a process, or empty texts.
std::pair<std::string, std::string> argument_and_prefix(const fs::path& folder) {
    // Both /proc files hold texts separated by zero bytes. For "HOME=/h", zero, "WINEPREFIX=/p",
    // zero, the first end is 7, the next entry starts at 8 and ends at 21, and at becomes 22, the
    // size, which stops the loop.
    const std::string command_line = read_text_or_empty(folder / "cmdline");
    const std::string environment = read_text_or_empty(folder / "environ");
    std::string prefix;
    std::size_t at = 0;
    while (at < environment.size()) {
        const auto end = environment.find('\0', at);
        const std::string entry = environment.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // 11 is the length of "WINEPREFIX=". If the variable occurs twice, the last one wins.
        if (entry.starts_with("WINEPREFIX=")) prefix = entry.substr(11);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    // With no zero byte, find gives npos and substr returns the whole text, so an empty command
    // line stays empty.
    return {command_line.substr(0, command_line.find('\0')), prefix};
}

}  // namespace

std::string wine_missing_reason() {
    if (!on_path("wine")) return "wine is not installed (scripts/install-deps.sh installs it)";
    return {};
}

namespace {

// The version in the marker file vouches for a finished prefix. The prefix is rebuilt when that
// text differs from the installed Wine's or drive_c is absent; otherwise it is reused as it
// stands.
SharedWinePrefix make_shared_prefix(const std::string& name) {
    SharedWinePrefix made;
    const fs::path build = QEL_BINARY_DIR;
    made.path = build / name;
    const fs::path log = build / (name + ".log");
    const fs::path marker = build / (name + ".ready");
    // The lock file lies beside the prefix, not in it, because a rebuild deletes the prefix
    // folder. O_CLOEXEC keeps the Wine processes started below from inheriting the descriptor, and
    // with it the lock.
    const int lock = ::open((build / (name + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0) {
        made.error = "cannot open the Wine prefix lock";
        return made;
    }
    // Another program may be making the prefix: wait for it, but not for ever.
    bool locked = false;
    // 2400 tries 100 ms apart: about four minutes.
    for (int i = 0; i < 2400 && !locked; ++i) {
        locked = ::flock(lock, LOCK_EX | LOCK_NB) == 0;
        if (!locked) std::this_thread::sleep_for(100ms);
    }
    if (!locked) {
        ::close(lock);
        made.error = "timed out waiting for another test program to make the Wine prefix";
        return made;
    }
    const std::string version = wine_version(build / (name + ".version"), log);
    std::error_code ec;
    if (version.empty()) {
        made.error = "wine --version failed; see " + log.string();
    } else if (read_text_or_empty(marker) != version || !fs::is_directory(made.path / "drive_c")) {
        // The marker goes first: if the rebuild is interrupted after this, no marker is left to
        // vouch for a half-made prefix.
        fs::remove(marker, ec);
        fs::remove_all(made.path, ec);
        // No Mono or Gecko installer dialogs: the stand-in needs neither.
        const std::string command =
            "timeout -s KILL 180 env -u DISPLAY WINEPREFIX=" + shell_quote(made.path.string()) +
            " WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' wineboot -i" +
            " && timeout -s KILL 60 env WINEPREFIX=" + shell_quote(made.path.string()) + " wineserver -w";
        // `wineserver -w` waits until the prefix's server has ended, so the prefix is at rest
        // before it is marked ready. The drive_c test catches a wineboot that reports success
        // without making the drive.
        if (run_logged(command, log) != 0 || !fs::is_directory(made.path / "drive_c")) {
            made.error = "wineboot could not make the prefix; see " + log.string();
        } else {
            // Written last and still under the lock. After a failure there is no marker, so the
            // next test program tries again.
            std::ofstream(marker) << version;
        }
    }
    ::flock(lock, LOCK_UN);
    ::close(lock);
    return made;
}

}  // namespace

// Function-local statics make each prefix at most once per process, on first use, even when
// threads call together. A failure is kept as well: later calls in the process get the same error
// without another try.
const SharedWinePrefix& shared_wine_prefix(WinePrefixUse use) {
    if (use == WinePrefixUse::desktop) {
        static const SharedWinePrefix desktop = make_shared_prefix("wine-prefix-desktop");
        return desktop;
    }
    static const SharedWinePrefix windowless = make_shared_prefix("wine-prefix");
    return windowless;
}

// Check player.error before using the other fields: early returns leave them partly filled. Tools,
// title and user id are checked before the compiler runs.
StandInPlayer build_stand_in_player(const StandInOptions& options) {
    StandInPlayer player;
    const auto& prefix = shared_wine_prefix(options.window ? WinePrefixUse::desktop : WinePrefixUse::windowless);
    if (!prefix.error.empty()) {
        player.error = prefix.error;
        return player;
    }
    if (!on_path("x86_64-w64-mingw32-gcc")) {
        player.error = "x86_64-w64-mingw32-gcc is not installed (scripts/install-deps.sh installs it)";
        return player;
    }
    const auto name = support::random_alphanumeric(10);
    if (!name) {
        player.error = "no random folder name";
        return player;
    }
    // The random part keeps programs built into the same shared prefix out of each other's
    // folders.
    const std::string folder = "qel-stand-in-" + *name;
    player.prefix = prefix.path;
    const fs::path dir = prefix.path / "drive_c" / folder;
    std::error_code ec;
    fs::create_directories(dir, ec);
    // A shared_ptr calls its deleter even when it holds a null pointer, so this one serves purely
    // as a clean-up hook. It is set before compiling, so failed builds are removed too, build.log
    // included. The path is captured by value because it outlives this call.
    player.folder_removal = std::shared_ptr<void>(nullptr, [dir](void*) {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    });
    const fs::path source = dir / "stand_in.c";
    std::ofstream(source) << (options.window ? program_with_window : program_without_window);
    const fs::path log = dir / "build.log";
    const fs::path unsigned_file = dir / "unsigned.exe";
    std::string title = options.window_title;
    // The title becomes a C string literal, where a quote would end it and a backslash would start
    // an escape. Where char is signed, bytes from 0x80 up are negative and refused too, so the
    // title must be ASCII.
    for (const char c : title) {
        if (c == '"' || c == '\\' || c < ' ') {
            player.error = "the window title must be plain text";
            return player;
        }
    }
    if (options.log_user_id.find_first_not_of("0123456789") != std::string::npos) {
        player.error = "the log's user id must be digits";
        return player;
    }
    // The inner quotes must reach the compiler to make the id a string literal: 42 becomes
    // -DSTAND_IN_USER_ID="42", wrapped by shell_quote so that the shell does not strip them.
    const std::string user_id_define =
        options.log_user_id.empty() ? "" : shell_quote("-DSTAND_IN_USER_ID=\"" + options.log_user_id + "\"") + " ";
    // -mwindows goes with the WinMain source; the windowless source has a plain main and is built
    // without it.
    const std::string command = "timeout -s KILL 120 x86_64-w64-mingw32-gcc -O1 -s " +
                                std::string(options.window ? "-mwindows " : "") + user_id_define +
                                shell_quote("-DSTAND_IN_TITLE=\"" + title + "\"") + " -o " +
                                shell_quote(unsigned_file.string()) + " " + shell_quote(source.string());
    if (run_logged(command, log) != 0) {
        player.error = "the stand-in did not compile; see " + log.string();
        return player;
    }
    player.file = dir / "RobloxPlayerBeta.exe";
    // drive_c in the prefix is what programs see as C:, so this names the same file as
    // player.file.
    player.windows_path = "C:\\" + folder + "\\RobloxPlayerBeta.exe";
    if (options.signer.empty()) {
        fs::rename(unsigned_file, player.file, ec);
    } else {
        // The signing fixtures are asked for only here, so unsigned players do not depend on them.
        const auto& fixtures = signature_fixtures();
        if (!fixtures.error.empty()) {
            player.error = fixtures.error;
            return player;
        }
        if (!fixtures.sign(options.signer, unsigned_file, player.file))
            player.error = "signing failed; see " + fixtures.log.string();
    }
    return player;
}

RunningStandIn::RunningStandIn(const StandInPlayer& player, StartForm form, const std::string& display,
                               std::chrono::seconds limit) {
    // The relative form resolves only because the child changes into the program's folder before
    // starting wine.
    argument_ = form == StartForm::windows_path ? player.windows_path : "./RobloxPlayerBeta.exe";
    prefix_ = player.prefix.string();
    const std::string prefix = "WINEPREFIX=" + prefix_;
    const std::string seconds = std::to_string(limit.count());
    // The environment is built from nothing, not inherited: a DISPLAY of the test run reaches the
    // program only when passed in as display.
    std::vector<std::string> environment = {prefix, "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml="};
    for (const char* name : {"PATH", "HOME", "USER"}) {
        if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
    }
    if (!display.empty()) environment.push_back("DISPLAY=" + display);
    const fs::path folder = player.file.parent_path();
    launcher_ = ::fork();
    if (launcher_ == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        if (::chdir(folder.c_str()) != 0) ::_exit(127);
        // execvpe wants arrays of pointers ended by a null. The pointers refer to the strings in
        // environment, which must stay unchanged until the exec.
        std::vector<char*> env;
        for (auto& entry : environment) env.push_back(entry.data());
        env.push_back(nullptr);
        // Named strings give argv writable text that lives until the exec. With the default limit
        // the command is: timeout -s KILL 300 wine, then the program's path.
        std::string timeout = "timeout", kill = "-s", signal = "KILL", wine = "wine";
        std::string argument = argument_;
        std::string limit_text = seconds;
        char* argv[] = {timeout.data(), kill.data(),     signal.data(), limit_text.data(),
                        wine.data(),    argument.data(), nullptr};
        ::execvpe("timeout", argv, env.data());
        ::_exit(127);
    }
}

bool RunningStandIn::runs_this_program(std::uint32_t pid) const {
    const fs::path folder = "/proc/" + std::to_string(pid);
    const auto [argument, process_prefix] = argument_and_prefix(folder);
    // Both must match exactly: the argument alone could belong to the same relative path in
    // another prefix. The time-out wrapper fails here, since its first argument is "timeout".
    if (argument != argument_ || process_prefix != prefix_) return false;
    std::error_code ec;
    const auto exe = fs::read_symlink(folder / "exe", ec);
    return !ec && exe.filename().string().starts_with("wine");
}

std::set<std::uint32_t> RunningStandIn::program_pids() const {
    std::set<std::uint32_t> pids;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename();
        // Only all-digit names in /proc are processes; entries such as "self" would make stoul
        // throw.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const auto pid = static_cast<std::uint32_t>(std::stoul(name));
        if (runs_this_program(pid)) pids.insert(pid);
    }
    return pids;
}

// Scans at least once, even with a wait of zero, then every 50 ms. Matching arguments are not
// enough, as they can appear before the program is loaded.
std::uint32_t RunningStandIn::wait_until_running(std::chrono::milliseconds wait) const {
    const auto until = std::chrono::steady_clock::now() + wait;
    do {
        for (const auto pid : program_pids()) {
            // Running once Wine has mapped the program's image.
            const std::string maps = read_text_or_empty("/proc/" + std::to_string(pid) + "/maps");
            if (maps.find("RobloxPlayerBeta.exe") != std::string::npos) {
                return pid;
            }
        }
        std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < until);
    return 0;
}

// Killing the wrapper alone would not do: SIGKILL gives `timeout` no chance to pass a signal on,
// so the program's processes are killed directly.
void RunningStandIn::stop() {
    if (launcher_ <= 0) return;
    // The program's processes and the time-out wrapper only: a wineserver started meanwhile serves the other
    // programs of the shared prefix and ends by itself.
    for (const auto pid : program_pids()) ::kill(static_cast<pid_t>(pid), SIGKILL);
    ::kill(launcher_, SIGKILL);
    ::waitpid(launcher_, nullptr, 0);
    // Makes a second call, such as the destructor's after an explicit stop, return at once instead
    // of signalling a pid that may since belong to another process.
    launcher_ = -1;
    // The program's process may be a grandchild; wait until it is gone (at most 10 s).
    for (int i = 0; i < 200 && !program_pids().empty(); ++i) std::this_thread::sleep_for(50ms);
}

}  // namespace qel::test
