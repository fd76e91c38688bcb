#pragma once
// The desktop web-view shell as the rest of the program sees it: windows by label, page command calls with their
// responders, events, exit, the application-data folder and the state registry. The GTK implementation lives in
// shell/gtk; FakeShell (fake_shell.hpp) runs the same rules in process, without a display.
//
// Every member may be called from any thread; the GTK implementation hands the work to the main thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/responder.hpp"
#include "shell/state_registry.hpp"
#include "support/app_error.hpp"

namespace qel::shell {

// A page's command call. The window label is the one the shell knows the calling page by, never a value the page
// sent. `args` is the argument object as compact JSON text, "{}" when the page gave none.
struct Invocation {
    std::string command;
    std::string args;
    std::string window_label;
};

struct LogicalSize {
    double width = 0;
    double height = 0;
    bool operator==(const LogicalSize&) const = default;
};

struct LogicalPosition {
    double x = 0;
    double y = 0;
    bool operator==(const LogicalPosition&) const = default;
};

struct MonitorInfo {
    std::string name;
    LogicalPosition position;  // top-left corner in the desktop's logical coordinates
    LogicalSize size;
    double scale_factor = 1;
};

// A window with a web view showing the application's own page at `url` ("index.html#monitor").
struct WindowOptions {
    std::string label;
    std::string url = "index.html";
    std::string title = "Qel";
    LogicalSize size{800, 600};
    std::optional<LogicalSize> min_size;
    std::optional<LogicalSize> max_size;
    std::optional<LogicalPosition> position;  // none: the system places the window
    bool center = false;
    bool resizable = true;
    bool visible = true;
    bool transparent = false;
    bool decorations = true;
    bool always_on_top = false;
    bool focused = true;
    bool focusable = true;
    bool taskbar_button = true;
};

enum class WindowEventKind { close_requested, destroyed, focused, unfocused, moved, resized };

struct WindowEvent {
    WindowEventKind kind;
};

enum class RunEventKind {
    exit_requested,  // the loop is about to end
    exit,            // the loop has ended; the process ends with `exit_code` next
};

struct RunEvent {
    RunEventKind kind;
    int exit_code = 0;
};

// Error codes of the shell's own failures.
inline constexpr std::string_view kWindowNotFound = "WINDOW_NOT_FOUND";
inline constexpr std::string_view kWindowExists = "WINDOW_ALREADY_EXISTS";
inline constexpr std::string_view kInvalidWindow = "INVALID_WINDOW_OPTIONS";
inline constexpr std::string_view kShellUnavailable = "SHELL_UNAVAILABLE";   // the main loop has ended
inline constexpr std::string_view kAppDataUnavailable = "APP_DATA_UNAVAILABLE";

// How the toolkit draws what it paints for the pages itself (a select's pop-up list, and what the engine draws
// in the system's colours): dark or light as the user chose, or as the desktop has it for `system`.
enum class ColorScheme { system, dark, light };

class Shell {
public:
    virtual ~Shell() = default;

    virtual StateRegistry& state() = 0;
    // The per-user roaming application-data folder joined with the application identifier.
    virtual Result<std::filesystem::path> app_data_dir() const = 0;

    virtual Status create_window(const WindowOptions& options) = 0;
    virtual bool has_window(std::string_view label) = 0;
    virtual Status show_window(std::string_view label) = 0;
    virtual Status hide_window(std::string_view label) = 0;
    virtual Status unminimize_window(std::string_view label) = 0;
    virtual Status focus_window(std::string_view label) = 0;
    // Asks the window to close, as its close button does: the window-event handler sees `close_requested`.
    virtual Status request_close_window(std::string_view label) = 0;
    virtual Status set_ignore_cursor_events(std::string_view label, bool ignore) = 0;
    virtual Status set_window_size(std::string_view label, LogicalSize size) = 0;
    virtual Status set_window_position(std::string_view label, LogicalPosition position) = 0;
    virtual Result<LogicalSize> window_inner_size(std::string_view label) = 0;
    virtual Result<LogicalPosition> window_outer_position(std::string_view label) = 0;
    virtual Result<bool> window_visible(std::string_view label) = 0;
    virtual Result<std::optional<MonitorInfo>> window_monitor(std::string_view label) = 0;
    // The toolkit's window object (a GtkWindow* in the GTK shell) for native dialogs; nullptr when none.
    virtual void* native_window(std::string_view label) = 0;

    // Sends an event to every page of the app origin that listens for it (page_event.hpp), as a DOM event on its
    // `window` with the payload (a JSON text) as `detail`. A page that does not listen is not woken. A payload
    // that is not JSON is not sent.
    virtual void emit(std::string_view event, std::string_view payload_json) = 0;

    // Takes effect in every window; the engine's colour-scheme query follows it too.
    virtual void set_color_scheme(ColorScheme scheme) = 0;

    // Ends the event loop; the process then ends with `code`. Only the first request counts.
    virtual void exit(int code) = 0;
};

using CommandHandler = std::function<void(Shell&, Invocation, Responder)>;
using SetupHook = std::function<Status(Shell&)>;
using WindowEventHandler = std::function<void(Shell&, std::string_view label, const WindowEvent&)>;
using RunEventHandler = std::function<void(Shell&, const RunEvent&)>;

struct ShellHandlers {
    CommandHandler command;
    SetupHook setup;
    WindowEventHandler window_event;
    RunEventHandler run_event;
};

}  // namespace qel::shell
