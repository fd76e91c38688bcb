#include "app/workers/monitor_window.hpp"

#include <variant>

#include "support/poisonable.hpp"

namespace qel::app {

namespace {

// Guards no data: it makes looking up and creating the window one step for each caller.
support::Poisonable<std::monostate>& monitor_window_lock() {
    static auto* lock = new support::Poisonable<std::monostate>();
    return *lock;
}

Status monitor_open_failed() { return fail("MONITOR_OPEN_FAILED"); }

}  // namespace

shell::WindowOptions monitor_window_options(bool focused) {
    shell::WindowOptions options;
    options.label = std::string(monitor_window_label);
    options.url = "index.html#monitor";
    options.title = "Qel · Roblox 모니터";
    options.size = {480, 700};
    options.min_size = shell::LogicalSize{400, 500};
    options.resizable = true;
    options.focused = focused;
    return options;
}

Status open_monitor_window(shell::Shell& shell, bool focus) {
    auto guard = monitor_window_lock().lock_or_unavailable();
    if (!guard) return fail(guard.error());

    if (shell.has_window(monitor_window_label)) {
        if (!focus) return {};
        if (!shell.show_window(monitor_window_label)) return monitor_open_failed();
        if (!shell.unminimize_window(monitor_window_label)) return monitor_open_failed();
        if (!shell.focus_window(monitor_window_label)) return monitor_open_failed();
        return {};
    }
    // The shell gives every window the application's default icon itself.
    if (shell.create_window(monitor_window_options(focus))) return {};
    // Another way of creating it may have won the race: a window under the label is all the caller wants.
    if (shell.has_window(monitor_window_label)) return {};
    return monitor_open_failed();
}

}  // namespace qel::app
