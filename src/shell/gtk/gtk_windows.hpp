#pragma once
// The shell's windows by label: creating them with their web views, showing, hiding, focusing, sizing, placing
// and closing them, the overlay attributes, their events for the window handler, and emitting to their pages.
// Every member runs its toolkit work on the main thread (through main_thread) and may be called from any thread,
// except web_view.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "config/app_config.hpp"
#include "shell/gtk/gtk_bridge.hpp"
#include "shell/shell.hpp"

namespace qel::shell {

struct WindowRecord;

class GtkWindows {
public:
    // `shell` is the one the window handler and bridge calls are given; it and the rest must outlive the windows.
    GtkWindows(Shell& shell, const config::AppContext& context, const ShellHandlers& handlers);
    ~GtkWindows();
    GtkWindows(const GtkWindows&) = delete;
    GtkWindows& operator=(const GtkWindows&) = delete;

    // The web context every view is made in, and the bridge script injected into every app page.
    void prepare(WebKitWebContext* web_context, std::string bridge_script);
    // From now on no window is created (the app is ending).
    void refuse_new_windows() { exiting_ = true; }

    Status create_window(const WindowOptions& options);
    // The same on the main thread, as the start-up does.
    Status create_window_now(const WindowOptions& options);
    bool has_window(std::string_view label);
    Status show_window(std::string_view label);
    Status hide_window(std::string_view label);
    Status unminimize_window(std::string_view label);
    Status focus_window(std::string_view label);
    Status request_close_window(std::string_view label);
    Status set_ignore_cursor_events(std::string_view label, bool ignore);
    Status set_window_size(std::string_view label, LogicalSize size);
    Status set_window_position(std::string_view label, LogicalPosition position);
    Result<LogicalSize> window_inner_size(std::string_view label);
    Result<LogicalPosition> window_outer_position(std::string_view label);
    Result<bool> window_visible(std::string_view label);
    Result<std::optional<MonitorInfo>> window_monitor(std::string_view label);
    void* native_window(std::string_view label);
    void emit(std::string_view event, std::string_view payload_json);

    // The web view of window `label`, or nullptr. Main thread only.
    WebKitWebView* web_view(std::string_view label);

private:
    template <class F>
    Status with_window(std::string_view label, F&& f);
    void window_event(const WindowRecord& record, WindowEventKind kind);

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data);
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data);
    static void on_destroy(GtkWidget*, gpointer data);
    static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data);
    static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data);
    static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data);

    Shell& shell_;
    const ShellHandlers& handlers_;
    BridgeRoute route_;
    WebKitWebContext* web_context_ = nullptr;
    std::string bridge_script_;
    std::map<std::string, std::unique_ptr<WindowRecord>, std::less<>> windows_;
    std::map<const WindowRecord*, GdkRectangle> last_geometry_;
    bool exiting_ = false;
};

}  // namespace qel::shell
