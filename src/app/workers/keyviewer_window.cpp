#include "app/workers/keyviewer_window.hpp"

#include <cmath>

#include "app/commands/keyviewer/keyviewer_state.hpp"
#include "infrastructure/keyviewer/keyviewer_layout.hpp"
#include "support/poisonable.hpp"

namespace qel::app {

namespace {

// Guards no data: it only keeps two passes from creating or closing the window at once.
support::Poisonable<bool>& keyviewer_window_lock() {
    static auto* lock = new support::Poisonable<bool>(false);  // lives for the whole run
    return *lock;
}

std::int32_t to_physical(double logical, double scale_factor) {
    return static_cast<std::int32_t>(std::lround(logical * scale_factor));
}

infra::LayoutMonitor physical_monitor(const shell::MonitorInfo& monitor) {
    const double f = monitor.scale_factor;
    return {to_physical(monitor.position.x, f), to_physical(monitor.position.y, f), to_physical(monitor.size.width, f),
            to_physical(monitor.size.height, f), f};
}

void size_and_place(shell::Shell& shell, std::string_view label, const domain::KeyViewerSettings& settings,
                    const shell::MonitorInfo& monitor) {
    if (!(monitor.scale_factor > 0)) return;
    const auto geometry = infra::layout_keyviewer_geometry(settings, physical_monitor(monitor));
    const double f = monitor.scale_factor;

    const auto inner = shell.window_inner_size(label);
    if (!inner || !infra::reaches_physical_size(inner->width, geometry.physical_width, f) ||
        !infra::reaches_physical_size(inner->height, geometry.physical_height, f)) {
        (void)shell.set_window_size(label, {geometry.logical_width, geometry.logical_height});
    }

    // The shell places windows at whole logical coordinates: the comparison is made with the position the window
    // can reach, as for the size, or an unreachable physical position would be asked for again at every answer.
    const shell::LogicalPosition wanted{infra::reachable_logical_position(geometry.x, f),
                                        infra::reachable_logical_position(geometry.y, f)};
    const auto outer = shell.window_outer_position(label);
    if (!outer || std::round(outer->x) != wanted.x || std::round(outer->y) != wanted.y) {
        (void)shell.set_window_position(label, wanted);
    }
}

class ShellKeyViewerWindow final : public KeyViewerWindowStep {
public:
    Status sync_keyviewer_window(ApplicationHandle& app, const domain::KeyViewerSettings& settings) override {
        return app::sync_keyviewer_window(app.shell(), settings);
    }
};

}  // namespace

shell::WindowOptions keyviewer_window_options() {
    shell::WindowOptions options;
    options.label = std::string(keyviewer_window_label);
    options.url = "index.html#keyviewer";
    options.title = "Qel · 키뷰어";
    options.size = {580, 360};
    options.resizable = false;
    options.visible = false;
    options.transparent = true;
    options.decorations = false;
    options.always_on_top = true;
    options.focused = false;
    options.focusable = false;
    options.taskbar_button = false;
    return options;
}

Status sync_keyviewer_window(shell::Shell& shell, const domain::KeyViewerSettings& settings) {
    try {
        auto guard = keyviewer_window_lock().lock();
        if (!guard) return fail("KEYVIEWER_OPEN_FAILED");
        if (!settings.enabled) {
            if (shell.has_window(keyviewer_window_label)) (void)shell.request_close_window(keyviewer_window_label);
            return {};
        }
        if (shell.has_window(keyviewer_window_label)) return {};
        if (!shell.create_window(keyviewer_window_options())) return fail("KEYVIEWER_OPEN_FAILED");
        if (!shell.set_ignore_cursor_events(keyviewer_window_label, true)) {
            // Kept, it would take the game's clicks the first time it shows; the next pass builds a new one.
            (void)shell.request_close_window(keyviewer_window_label);
            return fail("KEYVIEWER_OPEN_FAILED");
        }
        return {};
    } catch (...) {
        return fail("KEYVIEWER_OPEN_FAILED");
    }
}

void layout_keyviewer_window(shell::Shell& shell, std::string_view label, const KeyViewerState& state) {
    try {
        if (auto monitor = shell.window_monitor(label); monitor && *monitor) {
            size_and_place(shell, label, state.settings, **monitor);
        }
        const auto visible = shell.window_visible(label);
        if (state.active) {
            if (!visible || !*visible) (void)shell.show_window(label);
        } else if (visible && *visible) {
            (void)shell.hide_window(label);
        }
    } catch (...) {
        // Every failure of the layout is dropped; the next answer tries again.
    }
}

std::shared_ptr<KeyViewerWindowStep> keyviewer_window_step() { return std::make_shared<ShellKeyViewerWindow>(); }

}  // namespace qel::app
