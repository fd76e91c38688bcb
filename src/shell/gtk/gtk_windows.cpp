// Windows are created and changed on the main thread only: the public members hand their work over through
// main_thread, and every GLib callback catches whatever its body throws.

#include "shell/gtk/gtk_windows.hpp"

#include <utility>

#include "shell/core.hpp"
#include "shell/gtk/context_menu.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/web_view_settings.hpp"
#include "shell/page_event.hpp"

namespace qel::shell {

// One window: its toolkit objects, and the bridge endpoint its page calls through.
struct WindowRecord : BridgeEndpoint {
    // The GLib callbacks get only the record as their user data; through this they reach the
    // window map and the handlers.
    GtkWindows* owner = nullptr;
    GtkWidget* window = nullptr;
    WebKitUserContentManager* content = nullptr;
    // Kept from the creation options because focus_window has to ask it on each call.
    bool focusable = true;
    // A window the user cannot resize: held at its size by equal minimum and maximum hints. GTK's own
    // non-resizable mode sizes a window by what its content asks for, so a web view could never be made smaller.
    bool fixed_size = false;
};

namespace {

// Holds a window the user cannot resize at exactly this size.
void hold_size(GtkWindow* window, int width, int height) {
    // GTK replaces a window's hints as a whole, so this also drops whatever minimum and maximum
    // were set before.
    GdkGeometry hints{};
    hints.min_width = hints.max_width = width;
    hints.min_height = hints.max_height = height;
    gtk_window_set_geometry_hints(window, nullptr, &hints,
                                  static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

// Makes the window take no pointer input: an empty input shape (NULL would restore the default).
void clear_input_shape(GtkWidget* window) {
    cairo_region_t* empty = cairo_region_create();
    gtk_widget_input_shape_combine_region(window, empty);
    // The widget keeps its own copy of the region, so ours is released here.
    cairo_region_destroy(empty);
}

// A window manager may copy a client's input shape to its frame only when the shape changes (openbox does), and
// frames the window anew at every map: the frame would catch the clicks. Setting the shape again once mapped
// hands it to the new frame.
gboolean clear_input_shape_on_map(GtkWidget* window, GdkEvent*, gpointer) {
    clear_input_shape(window);
    // FALSE lets the other map-event handlers run as well.
    return FALSE;
}

}  // namespace

GtkWindows::GtkWindows(Shell& shell, const config::AppContext& context, const ShellHandlers& handlers)
    : shell_(shell), handlers_(handlers), route_{context, shell, handlers.command} {}

// Defined here, where WindowRecord is complete: the map's unique_ptr could not delete it from the
// header.
GtkWindows::~GtkWindows() = default;

// Runs f on the record of window `label` and returns its status, or kWindowNotFound. Lookup and
// use happen in one piece of main-thread work, so the window cannot be destroyed between them. The
// caller waits for the result, which is why the lambdas below may capture their locals by
// reference.
template <class F>
Status GtkWindows::with_window(std::string_view label, F&& f) {
    return main_thread::call([&]() -> Status {
        const auto it = windows_.find(label);
        if (it == windows_.end()) return fail(kWindowNotFound);
        return f(*it->second);
    });
}

// Has to come before the first window, since create_window_now passes both values on. The context
// pointer is stored without taking a reference.
void GtkWindows::prepare(WebKitWebContext* web_context, std::string bridge_script) {
    web_context_ = web_context;
    bridge_script_ = std::move(bridge_script);
}

Status GtkWindows::create_window(const WindowOptions& options) {
    return main_thread::call([&]() -> Status { return create_window_now(options); });
}

// Also answers false when the main thread no longer takes work: the status is dropped and `found`
// keeps its initial value.
bool GtkWindows::has_window(std::string_view label) {
    bool found = false;
    (void)main_thread::run([&] { found = windows_.contains(label); });
    return found;
}

Status GtkWindows::show_window(std::string_view label) {
    return with_window(label, [](WindowRecord& w) -> Status {
        gtk_widget_show_all(w.window);
        return {};
    });
}
Status GtkWindows::hide_window(std::string_view label) {
    return with_window(label, [](WindowRecord& w) -> Status {
        gtk_widget_hide(w.window);
        return {};
    });
}
Status GtkWindows::unminimize_window(std::string_view label) {
    return with_window(label, [](WindowRecord& w) -> Status {
        gtk_window_deiconify(GTK_WINDOW(w.window));
        return {};
    });
}
// For a window that takes no focus this does nothing and still succeeds.
Status GtkWindows::focus_window(std::string_view label) {
    return with_window(label, [](WindowRecord& w) -> Status {
        if (w.focusable) gtk_window_present(GTK_WINDOW(w.window));
        return {};
    });
}
// Success means only that the close was asked for. GTK delivers the event later from the main
// loop, so the window is still in the map when this returns.
Status GtkWindows::request_close_window(std::string_view label) {
    return with_window(label, [](WindowRecord& w) -> Status {
        gtk_window_close(GTK_WINDOW(w.window));  // the same path as the close button: "delete-event"
        return {};
    });
}
Status GtkWindows::set_ignore_cursor_events(std::string_view label, bool ignore) {
    return with_window(label, [ignore](WindowRecord& w) -> Status {
        // Removed first in both cases: repeated calls with `ignore` set would otherwise pile up
        // handlers, and a handler left behind after turning it off would empty the shape again at
        // the next map.
        g_signal_handlers_disconnect_by_func(w.window, reinterpret_cast<gpointer>(&clear_input_shape_on_map),
                                             nullptr);
        if (ignore) {
            clear_input_shape(w.window);
            g_signal_connect(w.window, "map-event", G_CALLBACK(&clear_input_shape_on_map), nullptr);
        } else {
            gtk_widget_input_shape_combine_region(w.window, nullptr);
        }
        return {};
    });
}
Status GtkWindows::set_window_size(std::string_view label, LogicalSize size) {
    // Written as a negated test so that NaN is refused too, as it compares false with everything.
    // The check precedes the lookup, so a bad size is reported even for an unknown label.
    if (!(size.width > 0 && size.height > 0)) return fail(kInvalidWindow);
    return with_window(label, [size](WindowRecord& w) -> Status {
        // Rounds to the nearest pixel: 799.5 becomes 800 and 799.4 becomes 799. Adding a half and
        // truncating is right only because both values are positive here.
        const int width = static_cast<int>(size.width + 0.5), height = static_cast<int>(size.height + 0.5);
        // The hints have to move with the size: left at the old equal minimum and maximum, they
        // would hold the window where it was.
        if (w.fixed_size) hold_size(GTK_WINDOW(w.window), width, height);
        gtk_window_resize(GTK_WINDOW(w.window), width, height);
        return {};
    });
}
Status GtkWindows::set_window_position(std::string_view label, LogicalPosition position) {
    return with_window(label, [position](WindowRecord& w) -> Status {
        // Coordinates may be zero or negative, as on a monitor left of the origin. The cast drops
        // the fraction towards zero: 10.9 becomes 10 and -10.9 becomes -10.
        gtk_window_move(GTK_WINDOW(w.window), static_cast<int>(position.x), static_cast<int>(position.y));
        return {};
    });
}
Result<LogicalSize> GtkWindows::window_inner_size(std::string_view label) {
    LogicalSize size;
    auto status = with_window(label, [&](WindowRecord& w) -> Status {
        int width = 0, height = 0;
        // This is the client area, without the frame a window manager adds.
        gtk_window_get_size(GTK_WINDOW(w.window), &width, &height);
        size = {double(width), double(height)};
        return {};
    });
    if (!status) return std::unexpected(status.error());
    return size;
}
Result<LogicalPosition> GtkWindows::window_outer_position(std::string_view label) {
    LogicalPosition position;
    auto status = with_window(label, [&](WindowRecord& w) -> Status {
        // The GdkWindow exists once the window is realized; its extents include the window
        // manager's frame, so the position is that of the outer corner.
        if (GdkWindow* gdk = gtk_widget_get_window(w.window)) {
            GdkRectangle frame;
            gdk_window_get_frame_extents(gdk, &frame);
            position = {double(frame.x), double(frame.y)};
        } else {
            int x = 0, y = 0;
            // Not realized yet, so there is no frame to measure; GTK's own idea of the position
            // has to do.
            gtk_window_get_position(GTK_WINDOW(w.window), &x, &y);
            position = {double(x), double(y)};
        }
        return {};
    });
    if (!status) return std::unexpected(status.error());
    return position;
}
Result<bool> GtkWindows::window_visible(std::string_view label) {
    bool visible = false;
    auto status = with_window(label, [&](WindowRecord& w) -> Status {
        // This is the flag that showing and hiding set, so a minimized window still counts as
        // visible.
        visible = gtk_widget_get_visible(w.window);
        return {};
    });
    if (!status) return std::unexpected(status.error());
    return visible;
}
// Two kinds of "nothing" come back: an error when the window is unknown or the main thread
// refuses, and an empty optional when the window exists but no monitor can be told for it.
Result<std::optional<MonitorInfo>> GtkWindows::window_monitor(std::string_view label) {
    std::optional<MonitorInfo> info;
    auto status = with_window(label, [&](WindowRecord& w) -> Status {
        GdkWindow* gdk = gtk_widget_get_window(w.window);
        GdkDisplay* display = gtk_widget_get_display(w.window);
        GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(display, gdk) : nullptr;
        if (!monitor) return {};
        GdkRectangle geometry;
        gdk_monitor_get_geometry(monitor, &geometry);
        const char* model = gdk_monitor_get_model(monitor);
        // GDK may know no model and return NULL, which a string cannot be built from; the name is
        // then empty.
        info = MonitorInfo{model ? model : "", {double(geometry.x), double(geometry.y)},
                           {double(geometry.width), double(geometry.height)},
                           double(gdk_monitor_get_scale_factor(monitor))};
        return {};
    });
    if (!status) return std::unexpected(status.error());
    return info;
}
// Gives the GtkWidget pointer without a reference, so it holds only while the window lives. An
// unknown label and a refused hand-over both give nullptr.
void* GtkWindows::native_window(std::string_view label) {
    void* handle = nullptr;
    (void)with_window(label, [&](WindowRecord& w) -> Status {
        handle = w.window;
        return {};
    });
    return handle;
}

void GtkWindows::emit(std::string_view event, std::string_view payload_json) {
    // No page listens for anything: neither this thread nor the main thread has work to do.
    if (route_.listening_pages.load() == 0) return;
    // Built once, on the calling thread, and then shared by all the windows it goes to. If it
    // cannot be built the event is dropped, as there is no status to return.
    auto script = page_event_script(event, payload_json);
    if (!script) return;
    (void)main_thread::post([this, event = std::string(event), script = std::move(*script)] {
        for (const auto& [label, record] : windows_) {
            // The count above says only that some page listens; whether this one wants this event
            // is asked here, on the main thread.
            if (!record->listening.listens(event)) continue;
            const char* uri = webkit_web_view_get_uri(record->view);
            // A page that navigated elsewhere is not the app's: it hears nothing.
            if (!uri || !is_app_page(uri)) continue;
            // Without a callback the evaluation is fire and forget: its result and any script
            // error are dropped. The length -1 means the script ends at its null character.
            webkit_web_view_evaluate_javascript(record->view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                                nullptr, nullptr);
        }
    });
}

WebKitWebView* GtkWindows::web_view(std::string_view label) {
    // Reads the map directly, without a hand-over, which is why the caller has to be on the main
    // thread already.
    const auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second->view;
}

Status GtkWindows::create_window_now(const WindowOptions& options) {
    // All refusals come before the first toolkit object is made, so a failed call leaves nothing
    // to undo.
    if (auto valid = validate_window_options(options); !valid) return valid;
    if (exiting_) return fail(kShellUnavailable);
    if (windows_.contains(options.label)) return fail(kWindowExists);
    const auto url = app_url_for(options.url);

    // On the heap from the start: the callbacks below are given its raw address, which stays the
    // same when the pointer moves into the map.
    auto record = std::make_unique<WindowRecord>();
    record->owner = this;
    record->route = &route_;
    record->label = options.label;
    record->focusable = options.focusable;

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    record->window = window;
    GtkWindow* gwin = GTK_WINDOW(window);
    gtk_window_set_title(gwin, options.title.c_str());
    gtk_window_set_default_size(gwin, static_cast<int>(options.size.width + 0.5),
                                static_cast<int>(options.size.height + 0.5));
    // Only the bounds whose bit is in `mask` count. With a minimum of 400x300 and no maximum, the
    // maximum fields stay zero and GTK ignores them.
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
    // Comes after the hints above because it replaces them: an 800x600 window with a minimum of
    // 400x300 is held at 800x600 when it is not resizable.
    if (record->fixed_size)
        hold_size(gwin, static_cast<int>(options.size.width + 0.5), static_cast<int>(options.size.height + 0.5));
    gtk_window_set_decorated(gwin, options.decorations);
    gtk_window_set_keep_above(gwin, options.always_on_top);
    gtk_window_set_accept_focus(gwin, options.focusable);
    // Decides whether the first map may take the focus; a window that opens unfocused must not
    // pull it from the one in use.
    gtk_window_set_focus_on_map(gwin, options.focused && options.focusable);
    gtk_window_set_skip_taskbar_hint(gwin, !options.taskbar_button);
    gtk_window_set_skip_pager_hint(gwin, !options.taskbar_button);
    if (options.center) gtk_window_set_position(gwin, GTK_WIN_POS_CENTER);
    if (options.position)
        gtk_window_move(gwin, static_cast<int>(options.position->x), static_cast<int>(options.position->y));
    if (options.transparent) {
        // The visual takes effect when the window is realized, so it must be set before the show
        // or realize below. A screen without an alpha visual returns NULL and the window keeps its
        // default one.
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window)))
            gtk_widget_set_visual(window, visual);
        // Tells GTK that the application paints the background; the theme's own would cover what
        // should show through.
        gtk_widget_set_app_paintable(window, TRUE);
    }

    // The record serves as the bridge endpoint here, and on_destroy hands the same pointer to
    // detach_bridge.
    WebKitUserContentManager* content = new_bridge_content_manager(bridge_script_, record.get());
    record->content = content;

    WebKitSettings* settings = new_web_view_settings();

    // The context and the content manager can be given to a view only at construction, hence
    // g_object_new with properties.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                              "user-content-manager", content, "settings", settings, nullptr));
    // The view holds its own reference to the settings by now.
    g_object_unref(settings);
    record->view = view;
    if (options.transparent) {
        // The view paints a background of its own besides the window's, so it needs zero alpha as
        // well.
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view, &clear);
    }
    // Dropped files would be opened as a navigation; the view takes no drops at all.
    gtk_drag_dest_unset(GTK_WIDGET(view));
    g_signal_connect(view, "decide-policy", G_CALLBACK(&GtkWindows::on_decide_policy), record.get());
    g_signal_connect(view, "create", G_CALLBACK(&GtkWindows::on_create), record.get());
    limit_context_menu(view);
    g_signal_connect(view, "load-changed", G_CALLBACK(&GtkWindows::on_load_changed), record.get());
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(&GtkWindows::on_web_process_terminated),
                     record.get());
    // The window takes over the view's floating reference, so destroying the window takes the view
    // along.
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

    // Connected before the window is shown, so that its first focus and configure events are not
    // missed.
    g_signal_connect(window, "delete-event", G_CALLBACK(&GtkWindows::on_delete), record.get());
    g_signal_connect(window, "destroy", G_CALLBACK(&GtkWindows::on_destroy), record.get());
    g_signal_connect(window, "focus-in-event", G_CALLBACK(&GtkWindows::on_focus_in), record.get());
    g_signal_connect(window, "focus-out-event", G_CALLBACK(&GtkWindows::on_focus_out), record.get());
    g_signal_connect(window, "configure-event", G_CALLBACK(&GtkWindows::on_configure), record.get());

    webkit_web_view_load_uri(view, url->c_str());
    // Taken before the move, which leaves `record` empty.
    WindowRecord* raw = record.get();
    // In the map before it is shown: a handler told of an event during the show can already look
    // the window up by its label.
    windows_.emplace(options.label, std::move(record));
    if (options.visible) {
        gtk_widget_show_all(window);
        if (options.focused && options.focusable) gtk_window_present(gwin);
    } else {
        // Creates the GdkWindow without putting anything on screen, so position and monitor can be
        // asked of a hidden window.
        gtk_widget_realize(window);
        // Only the view is marked visible. If gtk_window_present is what first brings up the
        // window, it does not show the children itself.
        gtk_widget_show(GTK_WIDGET(raw->view));
    }
    return {};
}

// Tells the application's handler, if there is one. Exceptions from it end here, so the callbacks
// that do nothing else need no try block of their own.
void GtkWindows::window_event(const WindowRecord& record, WindowEventKind kind) {
    if (!handlers_.window_event) return;
    try {
        handlers_.window_event(shell_, record.label, WindowEvent{kind});
    } catch (...) {
    }
}

// --- callbacks (each catches everything: nothing may unwind through GLib) -------------------------------------

gboolean GtkWindows::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer) {
    try {
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            // TRUE means the decision has been made here; FALSE at the end leaves it to WebKit's
            // default handling.
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
            auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
            WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
            WebKitURIRequest* request = webkit_navigation_action_get_request(action);
            const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
            // A navigation without a readable URI is refused like one that leaves the app.
            if (!uri || !is_app_url(uri)) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
        }
    } catch (...) {
        // If the check itself throws, the answer is no: the request is refused rather than let
        // through undecided.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

// Returning no view means a page's request for a new window opens none.
GtkWidget* GtkWindows::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// A committed load is a new document: what the old one listened for no longer holds. (A move within the page,
// such as a new fragment, commits nothing.)
void GtkWindows::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // The earlier load stages can still fail and leave the old document in place, so its listeners
    // are kept until the commit.
    if (event == WEBKIT_LOAD_COMMITTED) forget_listening(*static_cast<WindowRecord*>(data));
}

void GtkWindows::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    // The page died with its process, and its listeners with it; the window itself stays open.
    forget_listening(*static_cast<WindowRecord*>(data));
}

gboolean GtkWindows::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* record = static_cast<WindowRecord*>(data);
    try {
        record->owner->window_event(*record, WindowEventKind::close_requested);
    } catch (...) {
    }
    // FALSE lets GTK go on to destroy the window, which brings control to on_destroy.
    return FALSE;  // a close request is never cancelled
}

void GtkWindows::on_destroy(GtkWidget*, gpointer data) {
    auto* record = static_cast<WindowRecord*>(data);
    try {
        GtkWindows* self = record->owner;
        // Cut off first: the view can outlive this callback, and a late signal would reach a
        // record that is already freed.
        g_signal_handlers_disconnect_by_data(record->view, record);
        detach_bridge(record->content, record);
        const std::string label = record->label;
        // Taken out rather than erased: during the handler call below the label is already free,
        // so has_window says false, while the record still lives to supply the label.
        auto node = self->windows_.extract(label);
        // Keyed by address, so a stale entry could be taken for the geometry of a later record
        // allocated at the same place.
        self->last_geometry_.erase(record);
        self->window_event(*record, WindowEventKind::destroyed);
        // `node` (and with it the record) goes away here, after the handler saw the event.
    } catch (...) {
    }
}

gboolean GtkWindows::on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    auto* record = static_cast<WindowRecord*>(data);
    record->owner->window_event(*record, WindowEventKind::focused);
    return FALSE;
}

gboolean GtkWindows::on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    auto* record = static_cast<WindowRecord*>(data);
    record->owner->window_event(*record, WindowEventKind::unfocused);
    return FALSE;
}

gboolean GtkWindows::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
    auto* record = static_cast<WindowRecord*>(data);
    try {
        // A new entry starts as all zeros, so a first event of 800x600 at (100, 80) reports both a
        // move and a resize. A following 900x600 at the same place reports only the resize.
        GdkRectangle& last = record->owner->last_geometry_[record];
        const bool moved = event->x != last.x || event->y != last.y;
        const bool resized = event->width != last.width || event->height != last.height;
        // Stored before the handler runs, so a configure event raised from within it is compared
        // with the new values.
        last = GdkRectangle{event->x, event->y, event->width, event->height};
        if (moved) record->owner->window_event(*record, WindowEventKind::moved);
        if (resized) record->owner->window_event(*record, WindowEventKind::resized);
    } catch (...) {
    }
    // GTK's own handling of the event must still run, as it lays out the content at the new size.
    return FALSE;
}
}  // namespace qel::shell
