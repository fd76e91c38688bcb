// The GTK 3 + WebKitGTK shell. Every toolkit call happens on the main thread: the public members hand their work
// over through main_thread, and every GLib callback catches whatever its body throws.

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include "config/app_icon.hpp"
#include "shell/context_thread.hpp"
#include "shell/core.hpp"
#include "shell/gtk/desktop.hpp"
#include "shell/gtk/gtk_access.hpp"
#include "shell/gtk/gtk_bridge.hpp"
#include "shell/gtk/gtk_scheme.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/web_view_settings.hpp"
#include "shell/gtk/window_icon.hpp"
#include "shell/page_event.hpp"

namespace qel::shell {

namespace {

class GtkShell;

struct WindowRecord : BridgeEndpoint {
    GtkShell* shell = nullptr;
    GtkWidget* window = nullptr;
    WebKitUserContentManager* content = nullptr;
    bool focusable = true;
    // A window the user cannot resize: held at its size by equal minimum and maximum hints. GTK's own
    // non-resizable mode sizes a window by what its content asks for, so a web view could never be made smaller.
    bool fixed_size = false;
};

// Holds a window the user cannot resize at exactly this size.
void hold_size(GtkWindow* window, int width, int height) {
    GdkGeometry hints{};
    hints.min_width = hints.max_width = width;
    hints.min_height = hints.max_height = height;
    gtk_window_set_geometry_hints(window, nullptr, &hints,
                                  static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

class GtkShell final : public Shell, public DesktopApp {
public:
    GtkShell(config::AppContext context, ShellHandlers handlers)
        : context_(std::move(context)), handlers_(std::move(handlers)) {}

    bool prepare(std::string& error) {
        web_context_ = webkit_web_context_new();
        if (!web_context_) {
            error = "the web context cannot be created";
            return false;
        }
        configure_web_context(web_context_);
        register_app_scheme(web_context_, context_);
        bridge_script_ = bridge_script(context_.files.bridge);
        return true;
    }

    // --- DesktopApp -----------------------------------------------------------------------------------------------

    Shell& shell() override { return *this; }

    int run(RunEventHandler on_run) override {
        on_run_ = std::move(on_run);
        loop_ = g_main_loop_new(nullptr, FALSE);
        g_unix_signal_add(SIGTERM, &GtkShell::on_signal, this);
        g_unix_signal_add(SIGINT, &GtkShell::on_signal, this);
        g_idle_add_full(G_PRIORITY_HIGH, &GtkShell::on_ready, this, nullptr);
        g_main_loop_run(loop_);
        main_thread::shut_down();
        deliver_run_event(RunEvent{RunEventKind::exit, exit_code_});
        return exit_code_;
    }

    // --- Shell ----------------------------------------------------------------------------------------------------

    StateRegistry& state() override { return state_; }

    Result<std::filesystem::path> app_data_dir() const override {
        return resolve_app_data_dir(context_.config.identity.identifier);
    }

    Status create_window(const WindowOptions& options) override {
        return main_thread::call([&]() -> Status { return create_window_now(options); });
    }

    bool has_window(std::string_view label) override {
        bool found = false;
        (void)main_thread::run([&] { found = windows_.contains(label); });
        return found;
    }

    Status show_window(std::string_view label) override {
        return with_window(label, [](WindowRecord& w) -> Status {
            gtk_widget_show_all(w.window);
            return {};
        });
    }
    Status hide_window(std::string_view label) override {
        return with_window(label, [](WindowRecord& w) -> Status {
            gtk_widget_hide(w.window);
            return {};
        });
    }
    Status unminimize_window(std::string_view label) override {
        return with_window(label, [](WindowRecord& w) -> Status {
            gtk_window_deiconify(GTK_WINDOW(w.window));
            return {};
        });
    }
    Status focus_window(std::string_view label) override {
        return with_window(label, [](WindowRecord& w) -> Status {
            if (w.focusable) gtk_window_present(GTK_WINDOW(w.window));
            return {};
        });
    }
    Status request_close_window(std::string_view label) override {
        return with_window(label, [](WindowRecord& w) -> Status {
            gtk_window_close(GTK_WINDOW(w.window));  // the same path as the close button: "delete-event"
            return {};
        });
    }
    Status set_ignore_cursor_events(std::string_view label, bool ignore) override {
        return with_window(label, [ignore](WindowRecord& w) -> Status {
            if (ignore) {
                cairo_region_t* empty = cairo_region_create();
                gtk_widget_input_shape_combine_region(w.window, empty);
                cairo_region_destroy(empty);
            } else {
                gtk_widget_input_shape_combine_region(w.window, nullptr);
            }
            return {};
        });
    }
    Status set_window_size(std::string_view label, LogicalSize size) override {
        if (!(size.width > 0 && size.height > 0)) return fail(kInvalidWindow);
        return with_window(label, [size](WindowRecord& w) -> Status {
            const int width = static_cast<int>(size.width + 0.5), height = static_cast<int>(size.height + 0.5);
            if (w.fixed_size) hold_size(GTK_WINDOW(w.window), width, height);
            gtk_window_resize(GTK_WINDOW(w.window), width, height);
            return {};
        });
    }
    Status set_window_position(std::string_view label, LogicalPosition position) override {
        return with_window(label, [position](WindowRecord& w) -> Status {
            gtk_window_move(GTK_WINDOW(w.window), static_cast<int>(position.x), static_cast<int>(position.y));
            return {};
        });
    }
    Result<LogicalSize> window_inner_size(std::string_view label) override {
        LogicalSize size;
        auto status = with_window(label, [&](WindowRecord& w) -> Status {
            int width = 0, height = 0;
            gtk_window_get_size(GTK_WINDOW(w.window), &width, &height);
            size = {double(width), double(height)};
            return {};
        });
        if (!status) return std::unexpected(status.error());
        return size;
    }
    Result<LogicalPosition> window_outer_position(std::string_view label) override {
        LogicalPosition position;
        auto status = with_window(label, [&](WindowRecord& w) -> Status {
            if (GdkWindow* gdk = gtk_widget_get_window(w.window)) {
                GdkRectangle frame;
                gdk_window_get_frame_extents(gdk, &frame);
                position = {double(frame.x), double(frame.y)};
            } else {
                int x = 0, y = 0;
                gtk_window_get_position(GTK_WINDOW(w.window), &x, &y);
                position = {double(x), double(y)};
            }
            return {};
        });
        if (!status) return std::unexpected(status.error());
        return position;
    }
    Result<bool> window_visible(std::string_view label) override {
        bool visible = false;
        auto status = with_window(label, [&](WindowRecord& w) -> Status {
            visible = gtk_widget_get_visible(w.window);
            return {};
        });
        if (!status) return std::unexpected(status.error());
        return visible;
    }
    Result<std::optional<MonitorInfo>> window_monitor(std::string_view label) override {
        std::optional<MonitorInfo> info;
        auto status = with_window(label, [&](WindowRecord& w) -> Status {
            GdkWindow* gdk = gtk_widget_get_window(w.window);
            GdkDisplay* display = gtk_widget_get_display(w.window);
            GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(display, gdk) : nullptr;
            if (!monitor) return {};
            GdkRectangle geometry;
            gdk_monitor_get_geometry(monitor, &geometry);
            const char* model = gdk_monitor_get_model(monitor);
            info = MonitorInfo{model ? model : "", {double(geometry.x), double(geometry.y)},
                               {double(geometry.width), double(geometry.height)},
                               double(gdk_monitor_get_scale_factor(monitor))};
            return {};
        });
        if (!status) return std::unexpected(status.error());
        return info;
    }
    void* native_window(std::string_view label) override {
        void* handle = nullptr;
        (void)with_window(label, [&](WindowRecord& w) -> Status {
            handle = w.window;
            return {};
        });
        return handle;
    }

    void emit(std::string_view event, std::string_view payload_json) override {
        auto script = page_event_script(event, payload_json);
        if (!script) return;
        (void)main_thread::post([this, script = std::move(*script)] {
            for (const auto& [label, record] : windows_) {
                const char* uri = webkit_web_view_get_uri(record->view);
                // A page that navigated elsewhere is not the app's: it hears nothing.
                if (!uri || !is_app_page(uri)) continue;
                webkit_web_view_evaluate_javascript(record->view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                                    nullptr, nullptr);
            }
        });
    }

    void exit(int code) override {
        (void)main_thread::post([this, code] { exit_now(code); });
    }

    WebKitWebView* web_view(std::string_view label) {
        const auto it = windows_.find(label);
        return it == windows_.end() ? nullptr : it->second->view;
    }

private:
    template <class F>
    Status with_window(std::string_view label, F&& f) {
        return main_thread::call([&]() -> Status {
            const auto it = windows_.find(label);
            if (it == windows_.end()) return fail(kWindowNotFound);
            return f(*it->second);
        });
    }

    void deliver_run_event(const RunEvent& event) {
        if (!on_run_) return;
        try {
            on_run_(*this, event);
        } catch (...) {
        }
    }

    void exit_now(int code) {
        if (exiting_) return;
        exiting_ = true;
        exit_code_ = code;
        deliver_run_event(RunEvent{RunEventKind::exit_requested, code});
        if (loop_) g_main_loop_quit(loop_);
    }

    void start_up() {
        for (const auto& window : context_.config.windows) {
            if (!window.create) continue;
            if (auto created = create_window_now(window_options_from_config(window)); !created) {
                std::cerr << kRuntimeFailureText << ": the window " << window.label
                          << " cannot be created: " << display_text(created.error()) << std::endl;
                exit_now(kStartupFailureExitCode);
                return;
            }
        }
        if (!handlers_.setup) return;
        Status status;
        try {
            status = handlers_.setup(*this);
        } catch (...) {
            status = fail("SETUP_FAILED");
        }
        if (!status) {
            std::cerr << kSetupFailureText << ": " << display_text(status.error()) << std::endl;
            exit_now(kStartupFailureExitCode);
        }
    }

    Status create_window_now(const WindowOptions& options) {
        if (auto valid = validate_window_options(options); !valid) return valid;
        if (exiting_) return fail(kShellUnavailable);
        if (windows_.contains(options.label)) return fail(kWindowExists);
        const auto url = app_url_for(options.url);

        auto record = std::make_unique<WindowRecord>();
        record->shell = this;
        record->route = &route_;
        record->label = options.label;
        record->focusable = options.focusable;

        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        record->window = window;
        GtkWindow* gwin = GTK_WINDOW(window);
        gtk_window_set_title(gwin, options.title.c_str());
        gtk_window_set_default_size(gwin, static_cast<int>(options.size.width + 0.5),
                                    static_cast<int>(options.size.height + 0.5));
        GdkGeometry hints{};
        int mask = 0;
        if (options.min_size) {
            hints.min_width = static_cast<int>(options.min_size->width + 0.5);
            hints.min_height = static_cast<int>(options.min_size->height + 0.5);
            mask |= GDK_HINT_MIN_SIZE;
        }
        if (options.max_size) {
            hints.max_width = static_cast<int>(options.max_size->width + 0.5);
            hints.max_height = static_cast<int>(options.max_size->height + 0.5);
            mask |= GDK_HINT_MAX_SIZE;
        }
        if (mask) gtk_window_set_geometry_hints(gwin, nullptr, &hints, static_cast<GdkWindowHints>(mask));
        record->fixed_size = !options.resizable;
        if (record->fixed_size)
            hold_size(gwin, static_cast<int>(options.size.width + 0.5), static_cast<int>(options.size.height + 0.5));
        gtk_window_set_decorated(gwin, options.decorations);
        gtk_window_set_keep_above(gwin, options.always_on_top);
        gtk_window_set_accept_focus(gwin, options.focusable);
        gtk_window_set_focus_on_map(gwin, options.focused && options.focusable);
        gtk_window_set_skip_taskbar_hint(gwin, !options.taskbar_button);
        gtk_window_set_skip_pager_hint(gwin, !options.taskbar_button);
        if (options.center) gtk_window_set_position(gwin, GTK_WIN_POS_CENTER);
        if (options.position)
            gtk_window_move(gwin, static_cast<int>(options.position->x), static_cast<int>(options.position->y));
        if (options.transparent) {
            if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window)))
                gtk_widget_set_visual(window, visual);
            gtk_widget_set_app_paintable(window, TRUE);
        }

        WebKitUserContentManager* content = new_bridge_content_manager(bridge_script_, record.get());
        record->content = content;

        WebKitSettings* settings = new_web_view_settings();

        auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                                  "user-content-manager", content, "settings", settings, nullptr));
        g_object_unref(settings);
        record->view = view;
        if (options.transparent) {
            GdkRGBA clear{0, 0, 0, 0};
            webkit_web_view_set_background_color(view, &clear);
        }
        // Dropped files would be opened as a navigation; the view takes no drops at all.
        gtk_drag_dest_unset(GTK_WIDGET(view));
        g_signal_connect(view, "decide-policy", G_CALLBACK(&GtkShell::on_decide_policy), record.get());
        g_signal_connect(view, "create", G_CALLBACK(&GtkShell::on_create), record.get());
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

        g_signal_connect(window, "delete-event", G_CALLBACK(&GtkShell::on_delete), record.get());
        g_signal_connect(window, "destroy", G_CALLBACK(&GtkShell::on_destroy), record.get());
        g_signal_connect(window, "focus-in-event", G_CALLBACK(&GtkShell::on_focus_in), record.get());
        g_signal_connect(window, "focus-out-event", G_CALLBACK(&GtkShell::on_focus_out), record.get());
        g_signal_connect(window, "configure-event", G_CALLBACK(&GtkShell::on_configure), record.get());

        webkit_web_view_load_uri(view, url->c_str());
        WindowRecord* raw = record.get();
        windows_.emplace(options.label, std::move(record));
        if (options.visible) {
            gtk_widget_show_all(window);
            if (options.focused && options.focusable) gtk_window_present(gwin);
        } else {
            gtk_widget_realize(window);
            gtk_widget_show(GTK_WIDGET(raw->view));
        }
        return {};
    }

    void window_event(const WindowRecord& record, WindowEventKind kind) {
        if (!handlers_.window_event) return;
        try {
            handlers_.window_event(*this, record.label, WindowEvent{kind});
        } catch (...) {
        }
    }

    // --- callbacks (each catches everything: nothing may unwind through GLib) ---------------------------------

    static gboolean on_ready(gpointer data) {
        auto* self = static_cast<GtkShell*>(data);
        try {
            self->start_up();
        } catch (...) {
            std::cerr << kRuntimeFailureText << ": start-up ended abnormally" << std::endl;
            self->exit_now(kStartupFailureExitCode);
        }
        return G_SOURCE_REMOVE;
    }

    static gboolean on_signal(gpointer data) {
        auto* self = static_cast<GtkShell*>(data);
        try {
            self->exit_now(0);
        } catch (...) {
        }
        return G_SOURCE_CONTINUE;
    }

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer) {
        try {
            if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
                auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
                WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
                WebKitURIRequest* request = webkit_navigation_action_get_request(action);
                const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
                if (!uri || !is_app_url(uri)) {
                    webkit_policy_decision_ignore(decision);
                    return TRUE;
                }
            }
        } catch (...) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        return FALSE;
    }

    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
        auto* record = static_cast<WindowRecord*>(data);
        try {
            record->shell->window_event(*record, WindowEventKind::close_requested);
        } catch (...) {
        }
        return FALSE;  // a close request is never cancelled
    }

    static void on_destroy(GtkWidget*, gpointer data) {
        auto* record = static_cast<WindowRecord*>(data);
        try {
            GtkShell* self = record->shell;
            g_signal_handlers_disconnect_by_data(record->view, record);
            detach_bridge(record->content, record);
            const std::string label = record->label;
            auto node = self->windows_.extract(label);
            self->last_geometry_.erase(record);
            self->window_event(*record, WindowEventKind::destroyed);
            // `node` (and with it the record) goes away here, after the handler saw the event.
        } catch (...) {
        }
    }

    static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
        auto* record = static_cast<WindowRecord*>(data);
        record->shell->window_event(*record, WindowEventKind::focused);
        return FALSE;
    }

    static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
        auto* record = static_cast<WindowRecord*>(data);
        record->shell->window_event(*record, WindowEventKind::unfocused);
        return FALSE;
    }

    static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
        auto* record = static_cast<WindowRecord*>(data);
        try {
            GdkRectangle& last = record->shell->last_geometry_[record];
            const bool moved = event->x != last.x || event->y != last.y;
            const bool resized = event->width != last.width || event->height != last.height;
            last = GdkRectangle{event->x, event->y, event->width, event->height};
            if (moved) record->shell->window_event(*record, WindowEventKind::moved);
            if (resized) record->shell->window_event(*record, WindowEventKind::resized);
        } catch (...) {
        }
        return FALSE;
    }

    config::AppContext context_;
    ShellHandlers handlers_;
    BridgeRoute route_{context_, *this, handlers_.command};
    RunEventHandler on_run_;
    StateRegistry state_;
    WebKitWebContext* web_context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::string bridge_script_;
    std::map<std::string, std::unique_ptr<WindowRecord>, std::less<>> windows_;
    std::map<const WindowRecord*, GdkRectangle> last_geometry_;
    bool exiting_ = false;
    int exit_code_ = 0;
};

}  // namespace

WebKitWebView* gtk_web_view(Shell& shell, std::string_view label) {
    auto* gtk = dynamic_cast<GtkShell*>(&shell);
    return gtk ? gtk->web_view(label) : nullptr;
}

ShellBuilder& ShellBuilder::setup(SetupHook hook) {
    handlers_.setup = std::move(hook);
    return *this;
}

ShellBuilder& ShellBuilder::invoke_handler(CommandHandler handler) {
    handlers_.command = std::move(handler);
    return *this;
}

ShellBuilder& ShellBuilder::on_window_event(WindowEventHandler handler) {
    handlers_.window_event = std::move(handler);
    return *this;
}

Result<std::unique_ptr<DesktopApp>> ShellBuilder::build(config::AppContext context) && {
    const auto failed = [](std::string reason) {
        return fail(app_error_with_reason(new_app_error("SHELL_BUILD_FAILED"), reason));
    };
    g_set_prgname("qel");
    g_set_application_name(context.config.identity.product_name.c_str());
    // Placing windows, keeping the overlay above and passing its clicks through need X11; under Wayland that is
    // XWayland, where the player under Wine runs too.
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) return failed("cannot open the display");
    main_thread::bind_current_thread();
    set_default_window_icon(config::app_icon_svg());
    auto shell = std::make_unique<GtkShell>(std::move(context), std::move(handlers_));
    std::string error;
    if (!shell->prepare(error)) return failed(error);
    return std::unique_ptr<DesktopApp>(std::move(shell));
}

int run_desktop(ShellBuilder builder, RunEventHandler on_run, config::EmbeddedFiles files,
                const ContextMain& context_main) {
    auto context = build_context_on_thread([&] { return context_main(files); });
    if (!context) {
        if (context.error().code == kContextThreadUnavailable) {
            const auto& details = context.error().details;
            std::cerr << kThreadFailureText;
            if (details && details->reason) std::cerr << ": " << *details->reason;
            std::cerr << std::endl;
        } else {
            std::cerr << kContextFailureText << std::endl;
        }
        return kStartupFailureExitCode;
    }
    auto app = std::move(builder).build(std::move(*context));
    if (!app) {
        const auto& details = app.error().details;
        std::cerr << kRuntimeFailureText << ": "
                  << (details && details->reason ? *details->reason : display_text(app.error())) << std::endl;
        return kStartupFailureExitCode;
    }
    return (*app)->run(std::move(on_run));
}

int run_desktop(ShellBuilder builder, RunEventHandler on_run) {
    return run_desktop(std::move(builder), std::move(on_run), config::embedded_front_end());
}

[[noreturn]] void run_desktop_and_exit(ShellBuilder builder, RunEventHandler on_run) {
    const int code = run_desktop(std::move(builder), std::move(on_run));
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace qel::shell
