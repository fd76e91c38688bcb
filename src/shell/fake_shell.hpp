#pragma once
// The shell in process, without a display: windows are records, pages are calls made by tests. It applies the
// same gate, file serving and start-up order as the GTK shell, so the command layer and the lifecycle handlers
// can be tested against it.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "shell/core.hpp"
#include "shell/page_event.hpp"
#include "shell/shell.hpp"

namespace qel::shell {

// One page answer as the bridge script would settle it.
struct PageReply {
    bool ok = false;
    nlohmann::json value;  // the resolved value, or the rejection (an AppError object or a text)
};

// Parses an envelope; an invalid one yields a rejection with a text.
PageReply page_reply_from_envelope(std::string_view envelope);

struct FakeWindow {
    WindowOptions options;
    bool visible = true;
    bool focused = false;
    bool minimized = false;
    bool ignore_cursor_events = false;
    LogicalSize size;
    std::optional<LogicalPosition> position;
    PageListening listening;  // what the window's page listens for
    std::vector<std::pair<std::string, std::string>> delivered;  // events its page received: name, payload
};

class FakeShell final : public Shell {
public:
    FakeShell(config::AppContext context, ShellHandlers handlers, std::filesystem::path app_data_dir);

    // What the GTK shell does when its loop is ready: create the configured windows, then run the setup hook.
    // A failed hook is returned (the GTK shell then ends the process with 101).
    Status start();

    // A page in window `label` calls the bridge. Returns the reply once the handler answered (at once for
    // synchronous handlers); `from_app_content` false stands for a page of another origin.
    std::optional<PageReply> invoke(std::string_view label, std::string_view command, std::string_view args = "{}",
                                    bool from_app_content = true);
    // The page in window `label` starts or stops listening for `event`, as the bridge script tells the shell;
    // a page of another origin is not heard.
    void page_listens(std::string_view label, std::string_view event, bool on, bool from_app_content = true);
    // The page in window `label` is replaced by a new document (navigation, reload): it listens for nothing.
    void page_reloads(std::string_view label);
    // Answers delivered so far, in order, for handlers that answer later.
    std::vector<PageReply> replies() const;

    // A page request through the app scheme.
    Result<ServedFile> request(std::string_view path) const { return serve_request(context_, path); }

    // The user clicks a window's close button.
    void user_closes(std::string_view label);

    std::optional<int> exit_code() const;
    // Every emission of the program, whether or not a page listened; what each page received is in its window.
    std::vector<std::pair<std::string, std::string>> emitted() const;
    // Every colour scheme asked for, in order.
    std::vector<ColorScheme> color_schemes() const;
    std::optional<FakeWindow> window(std::string_view label) const;
    std::vector<std::string> window_labels() const;
    const config::AppContext& context() const { return context_; }

    // Shell
    StateRegistry& state() override { return state_; }
    Result<std::filesystem::path> app_data_dir() const override;
    Status create_window(const WindowOptions& options) override;
    bool has_window(std::string_view label) override;
    Status show_window(std::string_view label) override;
    Status hide_window(std::string_view label) override;
    Status unminimize_window(std::string_view label) override;
    Status focus_window(std::string_view label) override;
    Status request_close_window(std::string_view label) override;
    Status set_ignore_cursor_events(std::string_view label, bool ignore) override;
    Status set_window_size(std::string_view label, LogicalSize size) override;
    Status set_window_position(std::string_view label, LogicalPosition position) override;
    Result<LogicalSize> window_inner_size(std::string_view label) override;
    Result<LogicalPosition> window_outer_position(std::string_view label) override;
    Result<bool> window_visible(std::string_view label) override;
    Result<std::optional<MonitorInfo>> window_monitor(std::string_view label) override;
    void* native_window(std::string_view label) override;
    void emit(std::string_view event, std::string_view payload_json) override;
    void set_color_scheme(ColorScheme scheme) override;
    void exit(int code) override;

private:
    class Sink;
    void record(std::string envelope);
    void close_window(const std::string& label);

    config::AppContext context_;
    ShellHandlers handlers_;
    std::filesystem::path app_data_dir_;
    StateRegistry state_;
    mutable std::mutex mutex_;
    std::map<std::string, FakeWindow, std::less<>> windows_;
    std::vector<PageReply> replies_;
    std::vector<std::pair<std::string, std::string>> emitted_;
    std::vector<ColorScheme> color_schemes_;
    std::optional<int> exit_code_;
    int closes_in_progress_ = 0;  // window closes whose events are being delivered
    bool exit_pending_ = false;   // the exit event waits for those closes to complete
};

}  // namespace qel::shell
