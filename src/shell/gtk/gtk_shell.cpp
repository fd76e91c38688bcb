// The GTK 3 + WebKitGTK shell: the Shell interface over the windows, the bridge and the scheme, the event loop and
// its exit, and the builder. Every toolkit call happens on the main thread: the public members hand their work
// over through main_thread, and every GLib callback catches whatever its body throws.

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "config/app_icon.hpp"
#include "shell/context_thread.hpp"
#include "shell/core.hpp"
#include "shell/gtk/desktop.hpp"
#include "shell/gtk/gtk_access.hpp"
#include "shell/gtk/gtk_scheme.hpp"
#include "shell/gtk/gtk_windows.hpp"
#include "shell/gtk/color_scheme.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/web_view_settings.hpp"
#include "shell/gtk/window_icon.hpp"

namespace qel::shell {

namespace {

// One object with two faces: handlers and window code see a Shell, the code that starts the
// application sees a DesktopApp. The order is construction, prepare(), then run() once; start_up()
// runs as a callback of the loop, and exit_now() is the one place that quits it.
class GtkShell final : public Shell, public DesktopApp {
public:
    GtkShell(config::AppContext context, ShellHandlers handlers)
        : context_(std::move(context)), handlers_(std::move(handlers)), windows_(*this, context_, handlers_) {}

    // The part of construction that can fail; `error` is written only when the result is false.
    bool prepare(std::string& error) {
        web_context_ = new_app_web_context();
        if (!web_context_) {
            error = "the web context cannot be created";
            return false;
        }
        // Registered before the windows receive the web context, so none of their pages can ask
        // for a file before there is a handler to answer. The handler keeps the address of
        // context_, so this object must stay where it is from here on.
        register_app_scheme(web_context_, context_);
        windows_.prepare(web_context_, bridge_script(context_.files.bridge));
        return true;
    }

    // --- DesktopApp -----------------------------------------------------------------------------------------------

    Shell& shell() override { return *this; }

    int run(RunEventHandler on_run) override {
        on_run_ = std::move(on_run);
        loop_ = g_main_loop_new(nullptr, FALSE);
        // GLib turns these signals into ordinary loop callbacks, so the handler may do work that
        // is forbidden inside a raw signal handler.
        g_unix_signal_add(SIGTERM, &GtkShell::on_signal, this);
        g_unix_signal_add(SIGINT, &GtkShell::on_signal, this);
        // Queued instead of called, because a failed start-up quits the loop and a quit made
        // before g_main_loop_run would be lost. The high priority puts it ahead of
        // default-priority sources such as the two signals.
        g_idle_add_full(G_PRIORITY_HIGH, &GtkShell::on_ready, this, nullptr);
        g_main_loop_run(loop_);
        main_thread::shut_down();
        // The loop ends only through exit_now, so exiting_ is already set and an exit requested by
        // this handler can no longer change the code.
        deliver_run_event(RunEvent{RunEventKind::exit, exit_code_});
        return exit_code_;
    }

    // --- Shell ----------------------------------------------------------------------------------------------------

    StateRegistry& state() override { return state_; }

    Result<std::filesystem::path> app_data_dir() const override {
        return resolve_app_data_dir(context_.config.identity.identifier);
    }

    Status create_window(const WindowOptions& options) override { return windows_.create_window(options); }
    bool has_window(std::string_view label) override { return windows_.has_window(label); }
    Status show_window(std::string_view label) override { return windows_.show_window(label); }
    Status hide_window(std::string_view label) override { return windows_.hide_window(label); }
    Status unminimize_window(std::string_view label) override { return windows_.unminimize_window(label); }
    Status focus_window(std::string_view label) override { return windows_.focus_window(label); }
    Status request_close_window(std::string_view label) override { return windows_.request_close_window(label); }
    Status set_ignore_cursor_events(std::string_view label, bool ignore) override {
        return windows_.set_ignore_cursor_events(label, ignore);
    }
    Status set_window_size(std::string_view label, LogicalSize size) override {
        return windows_.set_window_size(label, size);
    }
    Status set_window_position(std::string_view label, LogicalPosition position) override {
        return windows_.set_window_position(label, position);
    }
    Result<LogicalSize> window_inner_size(std::string_view label) override {
        return windows_.window_inner_size(label);
    }
    Result<LogicalPosition> window_outer_position(std::string_view label) override {
        return windows_.window_outer_position(label);
    }
    Result<bool> window_visible(std::string_view label) override { return windows_.window_visible(label); }
    Result<std::optional<MonitorInfo>> window_monitor(std::string_view label) override {
        return windows_.window_monitor(label);
    }
    void* native_window(std::string_view label) override { return windows_.native_window(label); }

    void emit(std::string_view event, std::string_view payload_json) override {
        windows_.emit(event, payload_json);
    }

    void set_color_scheme(ColorScheme scheme) override {
        (void)main_thread::post([scheme] { apply_color_scheme(scheme); });
    }

    void exit(int code) override {
        (void)main_thread::post([this, code] { exit_now(code); });
    }

    WebKitWebView* web_view(std::string_view label) { return windows_.web_view(label); }

private:
    // A missing handler is allowed. What the handler throws is dropped, so that exit_now still
    // reaches its quit and run() still returns its code.
    void deliver_run_event(const RunEvent& event) {
        if (!on_run_) return;
        try {
            on_run_(*this, event);
        } catch (...) {
        }
    }

    // The first call decides the exit code and later ones do nothing: exit(3) followed by SIGTERM
    // still ends with 3. The exit fields need no lock, since exit() posts to the main thread and
    // the other callers already run there.
    void exit_now(int code) {
        if (exiting_) return;
        // Set before the handler is told, so that nothing it triggers can come back in with
        // another code.
        exiting_ = true;
        windows_.refuse_new_windows();
        exit_code_ = code;
        // A notice, not a question: the loop is quit whatever the handler does. It still runs
        // inside the loop, unlike the later exit event.
        deliver_run_event(RunEvent{RunEventKind::exit_requested, code});
        if (loop_) g_main_loop_quit(loop_);
    }

    // Runs inside a single loop callback, so messages from the pages of windows created here wait
    // until the setup hook has returned.
    void start_up() {
        for (const auto& window : context_.config.windows) {
            if (!window.create) continue;
            if (auto created = windows_.create_window_now(window_options_from_config(window)); !created) {
                std::cerr << kRuntimeFailureText << ": the window " << window.label
                          << " cannot be created: " << display_text(created.error()) << std::endl;
                // The first window that fails ends the start-up: the remaining windows and the
                // setup hook are skipped.
                exit_now(kStartupFailureExitCode);
                return;
            }
        }
        if (!handlers_.setup) return;
        Status status;
        try {
            status = handlers_.setup(*this);
        } catch (...) {
            // A throwing hook becomes a failed status, so both kinds of failure share the report
            // below.
            status = fail("SETUP_FAILED");
        }
        if (!status) {
            std::cerr << kSetupFailureText << ": " << display_text(status.error()) << std::endl;
            exit_now(kStartupFailureExitCode);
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

    // SIGTERM and SIGINT count as a requested exit with code 0, and the run handler hears of it as
    // for any other exit.
    static gboolean on_signal(gpointer data) {
        auto* self = static_cast<GtkShell*>(data);
        try {
            self->exit_now(0);
        } catch (...) {
        }
        // The source stays installed: a repeated signal then meets the guard in exit_now, whereas
        // removing the source would bring back the default action, which kills the process.
        return G_SOURCE_CONTINUE;
    }

    // Members are built in this order: context_ and handlers_ must stay above windows_, whose
    // constructor is given both.
    config::AppContext context_;
    ShellHandlers handlers_;
    GtkWindows windows_;
    RunEventHandler on_run_;
    StateRegistry state_;
    WebKitWebContext* web_context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    bool exiting_ = false;
    int exit_code_ = 0;
};

}  // namespace

WebKitWebView* gtk_web_view(Shell& shell, std::string_view label) {
    auto* gtk = dynamic_cast<GtkShell*>(&shell);
    return gtk ? gtk->web_view(label) : nullptr;
}

// Setting a handler again replaces the earlier one. The chain yields an lvalue, so the builder has
// to be moved before build() can be called on it.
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

// Consumes the builder: the handlers are moved into the shell, so one builder serves one build.
Result<std::unique_ptr<DesktopApp>> ShellBuilder::build(config::AppContext context) && {
    const auto failed = [](std::string reason) {
        return fail(app_error_with_reason(new_app_error("SHELL_BUILD_FAILED"), reason));
    };
    // Set before GTK starts, since GDK takes the default window class from the program name then.
    g_set_prgname("qel");
    g_set_application_name(context.config.identity.product_name.c_str());
    // Placing windows, keeping the overlay above and passing its clicks through need X11; under Wayland that is
    // XWayland, where the player under Wine runs too.
    gdk_set_allowed_backends("x11");
    // The backend choice above counts only if made before the display is opened. Unlike gtk_init,
    // this call returns FALSE without a display, so the failure can be reported.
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
    // The callable refers to this function's parameters, so it must not be used after the call has
    // returned.
    auto context = build_context_on_thread([&] { return context_main(files); });
    if (!context) {
        // Two failures arrive here: the thread could not be started, reported with its reason if
        // there is one, or building the context failed, reported without detail.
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
    // The shell belongs to this function, so it is destroyed on return, before
    // run_desktop_and_exit ends the process.
    return (*app)->run(std::move(on_run));
}

int run_desktop(ShellBuilder builder, RunEventHandler on_run) {
    return run_desktop(std::move(builder), std::move(on_run), config::embedded_front_end());
}

[[noreturn]] void run_desktop_and_exit(ShellBuilder builder, RunEventHandler on_run) {
    const int code = run_desktop(std::move(builder), std::move(on_run));
    // _Exit skips the flushing of a normal exit, so the C++ streams and then every open C output
    // stream are flushed by hand.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace qel::shell
