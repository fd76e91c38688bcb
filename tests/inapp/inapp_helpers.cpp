/*
 * Fixture that runs the test host on its own virtual display with a temporary home, and drives it
 * by scripts through a named pipe and by real input through xdotool. SetUp makes the display and
 * the home; start_app launches the host, waits for "ready", opens the pipe and finds the main
 * window, so scripts, keys, clicks and screenshots need it first. Script answers are picked out of
 * the host's output by a running number. Settings and database rows are written straight to the
 * application's folder.
 */
#include "inapp_helpers.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "common/process_runner.hpp"
#include "infrastructure/settings_store.hpp"

// Last: Xlib defines macros (Status, Bool, None) that clash with names of the headers above.
#include <X11/Xlib.h>

namespace qel::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Lies in the build folder, not in the temporary home, so that its files outlast the test.
fs::path test_artifact_folder() {
    const fs::path folder = fs::path(QEL_BINARY_DIR) / "test-artifacts";
    fs::create_directories(folder);
    return folder;
}

// Only builds the script; the caller passes it to page(). The name goes unescaped into a quoted
// selector inside a quoted string, so it must hold no quotes or backslashes. Without a matching
// item the script throws and page() answers an error.
std::string click_nav(const std::string& name) {
    return "document.querySelector('.nav-item[aria-label=\"" + name + "\"]').click(); return true;";
}

void InAppTest::SetUp() {
    // A missing tool skips the test instead of failing it. The skip leaves SetUp at once, and
    // TearDown still runs, with the members empty.
    for (const char* tool : {"Xvfb", "openbox", "xdotool", "import", "sqlite3"})
        if (!find_program(tool)) GTEST_SKIP() << tool << " is not installed";
    std::string why;
    display_ = VirtualDisplay::start(why);
    ASSERT_NE(display_, nullptr) << why;
    home_ = std::make_unique<TempDir>();
    fs::create_directories(home_->path() / "run");
    fs::permissions(home_->path() / "run", fs::perms::owner_all);
}

// The process must end before its display and home are removed. Resetting the pipe to -1 makes a
// later page() answer that nothing is running.
void InAppTest::TearDown() {
    if (pipe_ >= 0) close(pipe_);
    pipe_ = -1;
    if (app_) {
        // SIGTERM is the application's own exit request; the helper kills it if that does not end it.
        app_->signal(SIGTERM);
        (void)app_->wait_exit(10s);
    }
    app_.reset();
    display_.reset();
    home_.reset();
}

fs::path InAppTest::app_folder() const { return home_->path() / "appdata" / "xyz.tolvane.qel"; }

std::map<std::string, std::string> InAppTest::tool_environment() const {
    auto environment = minimal_environment();
    environment["HOME"] = home_->path().string();
    environment["LC_ALL"] = "C.UTF-8";  // xdotool reads the text it types in the locale's encoding
    if (display_) environment["DISPLAY"] = display_->name();
    return environment;
}

// Runs the real program once, so that a test can insert rows into the database before start_app.
void InAppTest::initialise_folder() {
    auto environment = tool_environment();
    environment["APPDATA"] = (home_->path() / "appdata").string();
    environment["WINEPREFIX"] = (home_->path() / "no-prefix").string();
    const auto outcome = run_process({std::string(QEL_BINARY_DIR) + "/qel", "--smoke-check"}, environment);
    ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
}

// Creates the folder itself, so it works without initialise_folder.
void InAppTest::store_settings(const domain::Settings& settings) {
    fs::create_directories(app_folder());
    ASSERT_TRUE(infra::save_settings_verified(app_folder(), "settings.json", settings));
}

// `-init /dev/null` keeps a user's start-up file from changing the output. Columns are joined by
// "|" and each row ends with a newline, as in "606849621|Jailbreak|1\n". Only standard output is
// returned, not the exit code.
std::string InAppTest::sqlite(const std::string& sql) const {
    return run_process({"/usr/bin/sqlite3", "-init", "/dev/null", (app_folder() / "launcher.sqlite3").string(), sql},
                       tool_environment())
        .out;
}

void InAppTest::start_app() {
    const fs::path fifo = home_->path() / "commands";
    // The pipe must exist before the host starts, because the host opens it without creating it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const auto& home = home_->path();
    std::vector<std::string> argv{QEL_INAPP_HOST, "--commands", fifo.string()};
    argv.insert(argv.end(), host_arguments.begin(), host_arguments.end());
    auto child = ChildProcess::start(argv,
                                     isolated_desktop_environment(display_->name(), home, app_environment_overrides));
    ASSERT_TRUE(child) << "cannot start the test host";
    app_.emplace(std::move(*child));
    ASSERT_TRUE(app_->wait_for_line([](const std::string& l) { return l == "ready"; }, kAppStartTimeout))
        << testing::PrintToString(app_->lines());
    // A non-blocking open for writing fails while no process has the pipe open for reading, which
    // is why "ready" is awaited first.
    pipe_ = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(pipe_, 0) << "the host does not read its command pipe";
    const auto deadline = std::chrono::steady_clock::now() + kAppStartTimeout;
    // The window manager may list the window later than "ready", so it is polled every 50 ms; 0
    // stands for not found yet.
    while (window_ == 0 && std::chrono::steady_clock::now() < deadline) {
        const auto windows = client_windows_titled(display_->name(), "Qel");
        if (!windows.empty()) window_ = windows.front();
        else std::this_thread::sleep_for(50ms);
    }
    ASSERT_NE(window_, 0u) << "no managed window titled Qel";
}

bool InAppTest::wait_home_drawn() {
    return app_ && app_->wait_for_prefix("home-drawn ", kAppStartTimeout).has_value();
}

// Sends one eval command and blocks until the line with its number arrives or the timeout passes.
// Failures come back as an empty value with a reason, not as a test failure.
PageAnswer InAppTest::page(const std::string& body, std::chrono::milliseconds timeout) {
    if (pipe_ < 0) return {std::nullopt, "the application is not running"};
    const std::string id = std::to_string(++next_id_);
    // The JSON dump turns line breaks into escapes, so a script of many lines still travels as one
    // command line.
    const std::string line = "eval " + id + " " + nlohmann::json(body).dump() + "\n";
    std::size_t written = 0;
    // A non-blocking write may take only part of a long line, or nothing while the pipe is full
    // (EAGAIN), so the rest is sent as the host drains it.
    while (written < line.size()) {
        const ssize_t n = write(pipe_, line.data() + written, line.size() - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            std::this_thread::sleep_for(5ms);
        } else {
            return {std::nullopt, "the command pipe is closed"};
        }
    }
    // The space after the number matters: without it, waiting for 1 would also accept "result 12
    // ...".
    const auto answer = app_->wait_for_line(
        [&](const std::string& l) { return l.starts_with("result " + id + " ") || l.starts_with("error " + id + " "); },
        timeout);
    if (!answer) return {std::nullopt, "no answer from the page"};
    // Skips the word, the number and two spaces: for number 12, an error text starts at 9 and a
    // result at 10.
    if (answer->starts_with("error ")) return {std::nullopt, answer->substr(7 + id.size())};
    return {nlohmann::json::parse(answer->substr(8 + id.size()), nullptr, false), ""};
}

// Polls inside the page, so one command covers the whole wait. Answers the first truthy value or,
// after the deadline, the last falsy one; a condition can therefore be written as `test &&
// 'replaced'`.
nlohmann::json InAppTest::page_wait(const std::string& expression, std::chrono::milliseconds timeout) {
    const std::string body = "const deadline = Date.now() + " + std::to_string(timeout.count()) +
                             ";\nlet value;\nwhile (true) {\n  value = (" + expression +
                             ");\n  if (value || Date.now() > deadline) return value ?? null;\n"
                             "  await new Promise((resolve) => setTimeout(resolve, 50));\n}";
    // The extra 10 s let the page's own deadline pass first, so a late condition returns its value
    // instead of "no answer from the page".
    auto answer = page(body, timeout + 10s);
    if (!answer.value) {
        ADD_FAILURE() << "page script failed: " << answer.error;
        return nullptr;
    }
    return *answer.value;
}

// xdotool sends keys to whichever window has the focus, so the main window is activated before
// each call.
void InAppTest::keys(const std::vector<std::string>& arguments) {
    const auto wid = std::to_string(window_);
    (void)run_process({"/usr/bin/xdotool", "windowactivate", "--sync", wid}, tool_environment(), 10s);
    std::vector<std::string> argv = {"/usr/bin/xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const auto outcome = run_process(argv, tool_environment(), 30s);
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
}

// Gives each character beyond ASCII a keycode of its own, so that xdotool can type it with a plain
// key press. Answers false when the display cannot be opened or no free keycode is left.
bool InAppTest::map_keys_for(const std::string& text) {
    std::vector<unsigned long> code_points;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length and the mask its payload bits. For 탈 (ED 83 88) the
        // length is 3, ED & 0F is D, and adding six bits from each following byte gives D0C8.
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        unsigned long cp = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length && i + k < text.size(); ++k) cp = (cp << 6) | (text[i + k] & 0x3F);
        if (cp >= 0x80) code_points.push_back(cp);
        i += static_cast<std::size_t>(length);
    }
    Display* x = XOpenDisplay(display_->name().c_str());
    if (!x) return false;
    int min_code = 0, max_code = 0, per_code = 0;
    XDisplayKeycodes(x, &min_code, &max_code);
    KeySym* map = XGetKeyboardMapping(x, static_cast<KeyCode>(min_code), max_code - min_code + 1, &per_code);
    std::vector<bool> taken(static_cast<std::size_t>(max_code - min_code + 1));
    // A keycode has per_code columns in the flat map; one used column is enough to leave that key
    // alone.
    for (int code = min_code; code <= max_code; ++code)
        for (int k = 0; k < per_code; ++k)
            if (map[(code - min_code) * per_code + k] != NoSymbol) taken[static_cast<std::size_t>(code - min_code)] = true;
    XFree(map);
    bool mapped = true;
    // Searches downwards from the highest keycode and never goes back, since the codes already
    // passed are taken.
    int next = max_code;
    for (const auto cp : code_points) {
        // For 탈 this is 0x0100D0C8. A character that the keyboard map already holds gets no new
        // key.
        const KeySym keysym = 0x01000000 | cp;  // the keysym of a Unicode character
        if (XKeysymToKeycode(x, keysym) != 0) continue;
        while (next >= min_code && taken[static_cast<std::size_t>(next - min_code)]) --next;
        if (next < min_code) {
            mapped = false;
            break;
        }
        std::vector<KeySym> row(static_cast<std::size_t>(per_code), NoSymbol);
        row[0] = keysym;
        // The same character in the second column makes it come out with Shift held too.
        if (per_code > 1) row[1] = keysym;
        XChangeKeyboardMapping(x, next, per_code, row.data(), 1);
        // Waits until the server has processed the change before the next one.
        XSync(x, False);
        taken[static_cast<std::size_t>(next - min_code)] = true;
    }
    XCloseDisplay(x);
    // The application reads the new map when its mapping notification arrives.
    std::this_thread::sleep_for(300ms);
    return mapped;
}

// Asks the page for the element's centre and clicks there with the real pointer. Answers false
// when the selector matches nothing, as the script then returns null, not an array.
bool InAppTest::click(const std::string& selector, int button) {
    // The web view fills the window: page coordinates are the window's own.
    const auto centre = page("const element = document.querySelector(" + nlohmann::json(selector).dump() +
                             "); if (!element) return null; const box = element.getBoundingClientRect(); "
                             "return [Math.round(box.left + box.width / 2), Math.round(box.top + box.height / 2)];");
    if (!centre.value || !centre.value->is_array()) return false;
    keys({"mousemove", "--window", std::to_string(window_), std::to_string((*centre.value)[0].get<int>()),
          std::to_string((*centre.value)[1].get<int>()), "click", std::to_string(button)});
    return true;
}

bool InAppTest::screenshot(const fs::path& file) { return capture_window(window_, file); }

// The "png:" prefix fixes the format whatever the file's extension. Success needs both a zero exit
// code and the file itself.
bool InAppTest::capture_window(unsigned long window, const fs::path& file) const {
    const auto outcome =
        run_process({"/usr/bin/import", "-window", std::to_string(window), "png:" + file.string()}, tool_environment());
    return outcome.exit_code == 0 && fs::exists(file);
}

// Menus and tooltips set override_redirect to bypass the window manager, so they stay direct
// children of the root window, where this looks. The list follows the stacking order, with the
// topmost last.
std::vector<unsigned long> InAppTest::mapped_popups() const {
    std::vector<unsigned long> popups;
    Display* x = XOpenDisplay(display_->name().c_str());
    if (!x) return popups;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(x, children[i], &attributes) && attributes.override_redirect &&
                attributes.map_state == IsViewable)
                popups.push_back(children[i]);
        }
        if (children) XFree(children);
    }
    XCloseDisplay(x);
    return popups;
}

// Answers "R,G,B" with no newline, so it can be compared directly with text such as "11,13,18".
// Each channel is a fraction from 0 to 1, scaled to 255 and cut to an integer.
std::string InAppTest::pixel(const fs::path& file, int x, int y) {
    const auto outcome = run_process({"/usr/bin/convert", file.string(), "-format",
                                      "%[fx:int(255*p{" + std::to_string(x) + "," + std::to_string(y) +
                                          "}.r)],%[fx:int(255*p{" + std::to_string(x) + "," + std::to_string(y) +
                                          "}.g)],%[fx:int(255*p{" + std::to_string(x) + "," + std::to_string(y) +
                                          "}.b)]",
                                      "info:"},
                                     minimal_environment());
    return outcome.out;
}

}  // namespace qel::test
