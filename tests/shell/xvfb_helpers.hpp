#pragma once
// Test helpers for the real shell: a private X display (Xvfb with openbox) and child processes whose output is
// read line by line.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qel::test {

// Looks a program up on PATH.
std::optional<std::filesystem::path> find_program(const std::string& name);

// A child process with standard output and standard error merged into one pipe, read by a thread.
class ChildProcess {
public:
    // `env` entries override (or, with an empty optional, remove) variables of this process's environment.
    static std::optional<ChildProcess> start(const std::vector<std::string>& argv,
                                             const std::map<std::string, std::optional<std::string>>& env);
    ChildProcess(ChildProcess&&) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ~ChildProcess();  // kills the process if it still runs

    pid_t pid() const { return pid_; }
    // Waits until a line satisfies `match`; returns it.
    std::optional<std::string> wait_for_line(const std::function<bool(const std::string&)>& match,
                                             std::chrono::milliseconds timeout);
    std::optional<std::string> wait_for_prefix(const std::string& prefix, std::chrono::milliseconds timeout);
    std::vector<std::string> lines() const;
    // The exit status once the process ended: the exit code, or 128 + signal number.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout);
    void signal(int sig);

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::string> lines;
        bool closed = false;
    };
    ChildProcess() = default;

    pid_t pid_ = -1;
    std::optional<int> status_;
    std::shared_ptr<Shared> shared_;
    std::thread reader_;
};

// Xvfb on a display number it picks itself, with openbox managing its windows (or, asked for, no window manager).
class VirtualDisplay {
public:
    enum class WindowManager { openbox, none };
    // None when Xvfb or openbox cannot be started; `why` then says what failed.
    static std::unique_ptr<VirtualDisplay> start(std::string& why, WindowManager manager = WindowManager::openbox);
    ~VirtualDisplay();
    const std::string& name() const { return name_; }

    // The managed top-level window titled `title`, once it is mapped; 0 after `timeout`.
    unsigned long wait_for_window(const std::string& title, std::chrono::milliseconds timeout) const;
    // Runs a command line against this display and returns its standard output (errors dropped); killed after
    // 20 s, so a tool waiting for a window that has gone ends the reading.
    std::string x_command(const std::string& command) const;
    // The window's size as xwininfo reports it; {-1, -1} when it cannot be read.
    std::pair<int, int> window_size(unsigned long window) const;
    // Waits until the X server no longer draws the window (its map state, as xwininfo reads it, is IsUnmapped or
    // IsUnviewable: minimised, on another workspace, hidden); false when it still does after about 10 s.
    bool wait_until_not_viewable(unsigned long window) const;
    // Asks for a new size and returns the size once it differs from the one before (the window manager applies
    // the request asynchronously); the unchanged size after about 2.5 s.
    std::pair<int, int> request_window_size(unsigned long window, int width, int height) const;

private:
    VirtualDisplay() = default;
    std::string name_;
    pid_t xvfb_ = -1;
    pid_t wm_ = -1;
};

// The client windows openbox manages whose title is `title`.
std::vector<unsigned long> client_windows_titled(const std::string& display, const std::string& title);
// One image of a window's icon as window managers read it (_NET_WM_ICON): a square of ARGB values, row by row.
struct WindowIconImage {
    int size = 0;
    std::vector<std::uint32_t> argb;

    std::uint32_t alpha(int x, int y) const { return argb[static_cast<std::size_t>(y * size + x)] >> 24; }
};
// Every image of the window's icon, in the order the property holds them; none when it has no icon.
std::vector<WindowIconImage> window_icon_images(const std::string& display, unsigned long window);
// Sends the close request a window manager sends when the user clicks the close button.
bool send_close_request(const std::string& display, unsigned long window);

// The environment of a desktop process under test: on `display` (X11 only), with HOME and the XDG folders inside
// `home`, APPDATA at <home>/appdata, an empty Wine prefix and no LOCALAPPDATA, so nothing of the real user's
// folders is seen. Entries of `overrides` replace or (with an empty optional) remove these.
std::map<std::string, std::optional<std::string>> isolated_desktop_environment(
    const std::string& display, const std::filesystem::path& home,
    const std::map<std::string, std::optional<std::string>>& overrides = {});

// Runs a command line with the shell and returns its standard output. The command and everything it starts are
// killed once `limit` has passed (what it wrote by then is returned), so a tool waiting for a window that has
// gone fails the test fast instead of holding it up.
std::string run_capture(const std::string& command, std::chrono::seconds limit = std::chrono::seconds(60));

}  // namespace qel::test
