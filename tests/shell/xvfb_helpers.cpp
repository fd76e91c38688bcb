/*
 * Starts programs for tests, gives them a private X display and looks at their windows from
 * outside. A VirtualDisplay runs Xvfb, and openbox if wanted, and ends them in its destructor. A
 * ChildProcess collects a program's output on a reader thread, which shares the lines with waiting
 * callers under one mutex. Window queries either open a short connection of their own through Xlib
 * or run a command-line tool and parse what it prints. Waits have a time limit, and most of them
 * work by asking again at short intervals.
 */
#include "xvfb_helpers.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <thread>
#include <utility>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace qel::test {

namespace {

using Clock = std::chrono::steady_clock;

// Builds the NAME=value list for a child: the current environment with the overrides applied. An
// override with a value replaces or adds the variable, and one without a value removes it. With
// HOME=/a inherited, {HOME: "/b"} gives HOME=/b, and {HOME: nullopt} leaves HOME out.
std::vector<std::string> merged_environment(const std::map<std::string, std::optional<std::string>>& overrides) {
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const auto name = entry.substr(0, entry.find('='));
        if (!overrides.contains(name)) out.push_back(entry);
    }
    for (const auto& [name, value] : overrides)
        if (value) out.push_back(name + "=" + *value);
    return out;
}

// Makes the null-terminated pointer array that execve expects. The pointers refer into the given
// strings, so these must stay alive and unchanged until the call; taking them by reference avoids
// pointing into a copy.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Waits for a child by asking every 10 ms, since waitpid has no time limit of its own. Gives the
// exit code, -1 if the child cannot be waited for, or nothing if it still runs at the deadline.
// Once a status is returned the pid is released and may be reused, so it must not be signalled
// again.
std::optional<int> reap(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (true) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            // The shell's convention for a death by signal: SIGKILL, number 9, gives 137.
            if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
            return -1;
        }
        if (r < 0) return -1;
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void stop(pid_t pid) {
    // To kill, 0 means the caller's own process group and -1 every process it may signal. This
    // check therefore also covers a display whose program was never started and a fork that
    // failed.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    if (!reap(pid, std::chrono::milliseconds(3000))) {
        kill(pid, SIGKILL);
        (void)reap(pid, std::chrono::milliseconds(3000));
    }
}

// Starts a program with its standard streams on /dev/null, optionally passing one more descriptor
// under a chosen number. A failed fork returns -1, which stop ignores; a failed execve shows only
// as exit code 127.
pid_t spawn_plain(const std::vector<std::string>& argv, const std::map<std::string, std::optional<std::string>>& env,
                  int extra_fd = -1, int extra_target = -1) {
    // The lists are prepared before the fork because the child of a threaded process may only make
    // async-signal-safe calls until execve, and allocating memory is not one of them.
    auto args = argv;
    auto envs = merged_environment(env);
    auto argp = pointers(args);
    auto envp = pointers(envs);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        if (extra_fd >= 0) dup2(extra_fd, extra_target);
        execve(argp[0], argp.data(), envp.data());
        // Unlike exit, this runs no exit handlers and flushes no buffers copied from the parent.
        _exit(127);
    }
    return pid;
}

}  // namespace

// Returns the first executable match in PATH order, or in /usr/bin and /bin if PATH is not set.
// Empty entries, which a shell would take as the current folder, are skipped: "/a::/b" searches /a
// and /b only.
std::optional<std::filesystem::path> find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const auto end = dirs.find(':', start);
        const auto dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty()) {
            const auto candidate = std::filesystem::path(dir) / name;
            if (access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return std::nullopt;
}

// --- ChildProcess ---------------------------------------------------------------------------------------------------

std::optional<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv,
                                                const std::map<std::string, std::optional<std::string>>& env) {
    int fds[2];
    // Close-on-exec keeps other programs started meanwhile from inheriting the write end, which
    // would hold the pipe open after this child has ended. The copies that dup2 makes in the child
    // do not have the flag and survive execve.
    if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    auto args = argv;
    auto envs = merged_environment(env);
    auto argp = pointers(args);
    auto envp = pointers(envs);
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return std::nullopt;
    }
    if (pid == 0) {
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(fds[1], 1);
        // Both output streams share the pipe, so lines() holds error messages along with normal
        // output.
        dup2(fds[1], 2);
        execve(argp[0], argp.data(), envp.data());
        _exit(127);
    }
    // The parent must give up its write end, or the reader would never see the end of the output.
    close(fds[1]);
    ChildProcess child;
    child.pid_ = pid;
    child.shared_ = std::make_shared<Shared>();
    // The thread holds its own reference to the shared state and not to the ChildProcess, because
    // that object is moved to the caller while the thread is running.
    child.reader_ = std::thread([fd = fds[0], shared = child.shared_] {
        std::string pending;
        std::array<char, 4096> buffer;
        while (true) {
            const ssize_t n = read(fd, buffer.data(), buffer.size());
            if (n <= 0) break;
            pending.append(buffer.data(), static_cast<std::size_t>(n));
            std::size_t pos;
            // One read may bring several lines or only part of one. After "ab\ncd" the line "ab"
            // is published and "cd" waits in pending for the rest.
            while ((pos = pending.find('\n')) != std::string::npos) {
                std::lock_guard lock(shared->mutex);
                shared->lines.push_back(pending.substr(0, pos));
                pending.erase(0, pos + 1);
                shared->changed.notify_all();
            }
        }
        close(fd);
        std::lock_guard lock(shared->mutex);
        // Output that ends without a newline still counts as a line. Setting closed afterwards
        // releases waiters whose line can no longer come.
        if (!pending.empty()) shared->lines.push_back(pending);
        shared->closed = true;
        shared->changed.notify_all();
    });
    return child;
}

// Leaves -1 behind as the pid, so that destroying the moved-from object does not stop the child
// that now belongs to the new one.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      status_(other.status_),
      shared_(std::move(other.shared_)),
      reader_(std::move(other.reader_)) {}

// The child is stopped before the join, because the reader ends only when the pipe's write end is
// closed. The join itself is needed since destroying a joinable thread ends the program.
ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !status_) stop(pid_);
    if (reader_.joinable()) reader_.join();
}

// Looks through all lines from the first on each wake-up, so a line printed before the call is
// found as well, and repeated calls can return the same one. The match function runs with the
// mutex held and must not call lines() or another wait on this object.
std::optional<std::string> ChildProcess::wait_for_line(const std::function<bool(const std::string&)>& match,
                                                       std::chrono::milliseconds timeout) {
    std::unique_lock lock(shared_->mutex);
    std::optional<std::string> found;
    shared_->changed.wait_for(lock, timeout, [&] {
        for (const auto& line : shared_->lines)
            if (match(line)) {
                found = line;
                return true;
            }
        // Ends the wait early once the output is closed; found is then still empty, just as after
        // a timeout.
        return shared_->closed;
    });
    return found;
}

std::optional<std::string> ChildProcess::wait_for_prefix(const std::string& prefix,
                                                         std::chrono::milliseconds timeout) {
    return wait_for_line([&](const std::string& line) { return line.starts_with(prefix); }, timeout);
}

std::vector<std::string> ChildProcess::lines() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->lines;
}

// Keeps the status, because a child can be waited for only once. After a timeout nothing is stored
// and the call can be repeated.
std::optional<int> ChildProcess::wait_exit(std::chrono::milliseconds timeout) {
    if (status_) return status_;
    status_ = reap(pid_, timeout);
    // Once the reader has finished, lines() holds everything that was printed, including a last
    // line without a newline.
    if (status_ && reader_.joinable()) reader_.join();
    return status_;
}

void ChildProcess::signal(int sig) {
    // A pid that has been waited for may already belong to another process, hence the check of
    // status_.
    if (pid_ > 0 && !status_) kill(pid_, sig);
}

// --- VirtualDisplay -------------------------------------------------------------------------------------------------

std::unique_ptr<VirtualDisplay> VirtualDisplay::start(std::string& why, WindowManager manager) {
    const auto xvfb = find_program("Xvfb");
    const auto openbox = find_program("openbox");
    if (!xvfb || (!openbox && manager == WindowManager::openbox)) {
        why = "Xvfb or openbox is not installed";
        return nullptr;
    }
    int fds[2];
    if (pipe(fds) != 0) {
        why = "pipe failed";
        return nullptr;
    }
    // Owned from here on, so each early return below also stops the programs started so far.
    std::unique_ptr<VirtualDisplay> display(new VirtualDisplay());
    // -displayfd: Xvfb picks a free display number itself and writes it to the descriptor.
    display->xvfb_ = spawn_plain({xvfb->string(), "-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten",
                                  "tcp", "-noreset"},
                                 {}, fds[1], 3);
    // With the write end closed here, an Xvfb that dies early ends the read below at once instead
    // of using up the 20 seconds.
    close(fds[1]);
    std::string number;
    pollfd pfd{fds[0], POLLIN, 0};
    // One limit covers both the wait for the display number and the later wait for the window
    // manager.
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (number.find('\n') == std::string::npos && Clock::now() < deadline) {
        // Waits in slices of 200 ms so that the deadline is checked even while Xvfb stays silent.
        // The number is complete only at its newline, as "12" could be the start of "123".
        if (poll(&pfd, 1, 200) > 0) {
            char c;
            if (read(fds[0], &c, 1) != 1) break;
            number += c;
        }
    }
    close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == '\r')) number.pop_back();
    if (number.empty()) {
        why = "Xvfb did not report a display";
        return nullptr;
    }
    display->name_ = ":" + number;
    if (manager == WindowManager::none) return display;
    display->wm_ = spawn_plain({openbox->string(), "--sm-disable"}, {{"DISPLAY", display->name_}});
    // The window manager is ready once it has claimed the root window.
    while (Clock::now() < deadline) {
        // Connects afresh for each attempt, and a connection that fails is simply tried again
        // after the pause.
        if (Display* x = XOpenDisplay(display->name_.c_str())) {
            const Atom check = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False);
            Atom type;
            int format;
            unsigned long count = 0, after;
            unsigned char* data = nullptr;
            // A property that is not set also reports Success, with a count of 0, so the count
            // decides whether the window manager has announced itself.
            const bool ready = XGetWindowProperty(x, DefaultRootWindow(x), check, 0, 1, False, XA_WINDOW, &type,
                                                  &format, &count, &after, &data) == Success &&
                               count == 1;
            if (data) XFree(data);
            XCloseDisplay(x);
            if (ready) return display;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    why = "openbox did not start";
    return nullptr;
}

VirtualDisplay::~VirtualDisplay() {
    // The window manager goes first, while the display it is connected to still exists.
    stop(wm_);
    stop(xvfb_);
}

// Reads the list of windows that the window manager keeps on the root window, so it finds nothing
// without one. Titles must match exactly, and an unreachable display gives an empty result like a
// display without such windows.
std::vector<unsigned long> client_windows_titled(const std::string& display_name, const std::string& title) {
    std::vector<unsigned long> out;
    Display* x = XOpenDisplay(display_name.c_str());
    if (!x) return out;
    const Atom list = XInternAtom(x, "_NET_CLIENT_LIST", False);
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x, DefaultRootWindow(x), list, 0, 1024, False, XA_WINDOW, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        const auto* windows = reinterpret_cast<const Window*>(data);
        for (unsigned long i = 0; i < count; ++i) {
            char* name = nullptr;
            if (XFetchName(x, windows[i], &name) && name) {
                if (title == name) out.push_back(windows[i]);
                XFree(name);
            }
        }
        XFree(data);
    }
    XCloseDisplay(x);
    return out;
}

// Returns the window's icons in the order they are stored. Reading stops at the first entry that
// is not square, is empty or claims more pixels than are left, and the images before it are kept.
std::vector<WindowIconImage> window_icon_images(const std::string& display_name, unsigned long window) {
    std::vector<WindowIconImage> images;
    Display* x = XOpenDisplay(display_name.c_str());
    if (!x) return images;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom icon = XInternAtom(x, "_NET_WM_ICON", False);
    // The length counts 32-bit items: 1,048,576 of them, where a 256 × 256 icon takes 65,538 with
    // its two size values.
    if (XGetWindowProperty(x, window, icon, 0, 1L << 20, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data && format == 32) {
        // Width, height and width × height values, image after image; Xlib hands 32-bit items over as longs.
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        // For a 16 × 16 image at the start, items 0 and 1 hold the size, 2 to 257 the pixels, and
        // the next image begins at 258.
        for (unsigned long i = 0; i + 2 <= count;) {
            const auto width = items[i], height = items[i + 1];
            i += 2;
            if (width != height || width == 0 || i + width * height > count) break;
            WindowIconImage image;
            image.size = static_cast<int>(width);
            for (unsigned long p = 0; p < width * height; ++p) image.argb.push_back(static_cast<std::uint32_t>(items[i + p]));
            i += width * height;
            images.push_back(std::move(image));
        }
    }
    if (data) XFree(data);
    XCloseDisplay(x);
    return images;
}

// Sends the message a window manager sends when the user clicks the close button. The program may
// still refuse or ask first, so true means only that the request was sent, not that the window has
// closed.
bool send_close_request(const std::string& display_name, unsigned long window) {
    Display* x = XOpenDisplay(display_name.c_str());
    if (!x) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(x, window, False, NoEventMask, &event) != 0;
    XFlush(x);
    XCloseDisplay(x);
    return sent;
}

// Runs a shell command and returns its standard output, or what had arrived when the time ran out.
// The exit status is not reported, so a failed command is seen only by what it printed.
std::string run_capture(const std::string& command, std::chrono::seconds limit) {
    std::string out;
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return out;
    const pid_t pid = fork();
    if (pid < 0) {
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        return out;
    }
    if (pid == 0) {
        // A process group of its own, so that everything the command starts can be killed with it.
        setpgid(0, 0);
        dup2(pipe_fds[1], STDOUT_FILENO);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    setpgid(pid, pid);  // also here, so the group exists before any kill below
    close(pipe_fds[1]);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd pfd{pipe_fds[0], POLLIN, 0};
        // A timeout or an interrupted poll goes back to the top, where the time left is worked out
        // again and ends the loop if it is used up.
        if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[4096];
        const ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipe_fds[0]);
    kill(-pid, SIGKILL);  // whatever of the group is still there once the output ended or the time ran out
    // Collects the killed shell so that it does not remain as a zombie process.
    waitpid(pid, nullptr, 0);
    return out;
}

// Gives the first window with this title, or 0 after the timeout; 0 is never the number of a real
// X window.
unsigned long VirtualDisplay::wait_for_window(const std::string& title, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        auto windows = client_windows_titled(name_, title);
        if (!windows.empty()) return windows.front();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
}

std::string VirtualDisplay::x_command(const std::string& command) const {
    // The command goes to the shell as it is, so callers must quote where needed. On display :5 a
    // call becomes "DISPLAY=:5 xwininfo ... 2>/dev/null".
    return run_capture("DISPLAY=" + name_ + " " + command + " 2>/dev/null", std::chrono::seconds(20));
}

std::pair<int, int> VirtualDisplay::window_size(unsigned long window) const {
    // Kept in a variable because the match results point into this text and are read after the
    // searches.
    const auto info = x_command("xwininfo -id " + std::to_string(window));
    std::smatch w, h;
    std::regex_search(info, w, std::regex(R"(Width:\s+(\d+))"));
    std::regex_search(info, h, std::regex(R"(Height:\s+(\d+))"));
    if (w.empty() || h.empty()) return {-1, -1};
    return {std::stoi(w[1]), std::stoi(h[1])};
}

bool VirtualDisplay::wait_until_not_viewable(unsigned long window) const {
    const auto not_viewable = [&] {
        const auto info = x_command("xwininfo -id " + std::to_string(window));
        // The "Map State:" line must be there, so that empty output from a failed command is not
        // taken for a hidden window.
        return info.find("Map State:") != std::string::npos && info.find("IsViewable") == std::string::npos;
    };
    for (int i = 0; i < 200; ++i) {
        if (not_viewable()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return not_viewable();
}

// Asks for a size and returns the first one that differs from the size before, or the old size
// after 50 tries. The window manager may grant something else, so callers must compare the result
// themselves. Asking for the current size uses up all the tries.
std::pair<int, int> VirtualDisplay::request_window_size(unsigned long window, int width, int height) const {
    const auto before = window_size(window);
    x_command("xdotool windowsize " + std::to_string(window) + " " + std::to_string(width) + " " +
              std::to_string(height));
    auto size = before;
    for (int i = 0; i < 50 && size == before; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        size = window_size(window);
    }
    return size;
}

// Points a program's home, data, cache and configuration folders below the given home, so that it
// does not touch the user's own. Entries without a value are removed from the inherited
// environment when the program starts. The folders are only named here, not created.
std::map<std::string, std::optional<std::string>> isolated_desktop_environment(
    const std::string& display, const std::filesystem::path& home,
    const std::map<std::string, std::optional<std::string>>& overrides) {
    std::map<std::string, std::optional<std::string>> env = {
        {"DISPLAY", display},
        {"WAYLAND_DISPLAY", std::nullopt},
        {"GDK_BACKEND", "x11"},
        {"HOME", home.string()},
        {"APPDATA", (home / "appdata").string()},
        {"WINEPREFIX", (home / "no-prefix").string()},
        {"LOCALAPPDATA", std::nullopt},
        {"XDG_DATA_HOME", (home / "data").string()},
        {"XDG_CACHE_HOME", (home / "cache").string()},
        {"XDG_CONFIG_HOME", (home / "config").string()},
        {"XDG_RUNTIME_DIR", (home / "run").string()},
    };
    // Applied last, so a test can replace a default or remove it by giving no value.
    for (const auto& [name, value] : overrides) env[name] = value;
    return env;
}

}  // namespace qel::test
