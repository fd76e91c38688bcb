/*
 * Imitates a desktop shell in memory and keeps a record of what pages and handlers would observe.
 * A page call goes through invoke and the shared command gate to the handler, and its answer
 * returns through the sink into the reply list. One mutex guards windows, replies, emissions and
 * exit state, and it is released before a handler runs, because handlers may call back into the
 * shell. Closing and exiting share a counter and a pending flag, which hold the exit event back
 * until the closes in progress are complete.
 */
#include "shell/fake_shell.hpp"

namespace qel::shell {

// Success needs both a true `ok` and a `value`; otherwise an `error` member becomes the rejection.
// {"ok":true} alone has neither and ends in the fixed text. An `ok` that is not a boolean makes
// value() throw, which leads to the same text.
PageReply page_reply_from_envelope(std::string_view envelope) {
    try {
        auto parsed = nlohmann::json::parse(envelope);
        if (parsed.is_object() && parsed.value("ok", false) == true && parsed.contains("value"))
            return PageReply{true, parsed.at("value")};
        if (parsed.is_object() && parsed.contains("error")) return PageReply{false, parsed.at("error")};
    } catch (const nlohmann::json::exception&) {
    }
    return PageReply{false, "Invalid answer from the desktop app"};
}

// Carries a responder's answer back into the shell. It holds a plain reference, so a handler that
// keeps its responder for later must not let it outlive the shell.
class FakeShell::Sink final : public ReplySink {
public:
    explicit Sink(FakeShell& shell) : shell_(shell) {}
    void deliver(std::string envelope) override { shell_.record(std::move(envelope)); }

private:
    FakeShell& shell_;
};

FakeShell::FakeShell(config::AppContext context, ShellHandlers handlers, std::filesystem::path app_data_dir)
    : context_(std::move(context)), handlers_(std::move(handlers)), app_data_dir_(std::move(app_data_dir)) {}

// Windows are created before the setup hook runs, so the hook can already address them. The first
// creation that fails ends the start: earlier windows stay and the hook is not called.
Status FakeShell::start() {
    for (const auto& window : context_.config.windows) {
        if (!window.create) continue;
        if (auto created = create_window(window_options_from_config(window)); !created) return created;
    }
    if (!handlers_.setup) return {};
    try {
        return handlers_.setup(*this);
    } catch (...) {
        // An exception from the hook becomes an ordinary failure, so the caller has one kind of
        // error to handle.
        return fail("SETUP_FAILED");
    }
}

void FakeShell::record(std::string envelope) {
    // Parsing needs no shared state and is done before the lock is taken.
    auto reply = page_reply_from_envelope(envelope);
    std::lock_guard lock(mutex_);
    replies_.push_back(std::move(reply));
}

// Tells an immediate answer from a later one by the length of the reply list: with 3 replies
// before the call and 4 after it, the last one is returned. If the length is unchanged the result
// is empty, and the answer appears in replies() when it comes. This relies on no other call being
// answered meanwhile.
std::optional<PageReply> FakeShell::invoke(std::string_view label, std::string_view command, std::string_view args,
                                           bool from_app_content) {
    std::size_t before;
    {
        std::lock_guard lock(mutex_);
        before = replies_.size();
    }
    Invocation invocation{std::string(command), std::string(args), std::string(label)};
    route_invocation(context_, *this, handlers_.command, std::move(invocation), from_app_content,
                     Responder(std::make_unique<Sink>(*this), std::string(command)));
    std::lock_guard lock(mutex_);
    if (replies_.size() == before) return std::nullopt;
    return replies_.back();
}

std::vector<PageReply> FakeShell::replies() const {
    std::lock_guard lock(mutex_);
    return replies_;
}

// Runs a whole close in order: close_requested, removal, destroyed, then an exit event that was
// held back. The window is removed whatever the close_requested handler does.
void FakeShell::close_window(const std::string& label) {
    {
        std::lock_guard lock(mutex_);
        // Counted before the first event, so an exit() called from either window handler finds a
        // close in progress and defers its exit event.
        ++closes_in_progress_;
    }
    if (handlers_.window_event) handlers_.window_event(*this, label, WindowEvent{WindowEventKind::close_requested});
    bool removed;
    {
        std::lock_guard lock(mutex_);
        // The handler or another thread may have closed this window already. erase then returns 0,
        // and destroyed is not reported a second time.
        removed = windows_.erase(label) > 0;
    }
    if (removed && handlers_.window_event)
        handlers_.window_event(*this, label, WindowEvent{WindowEventKind::destroyed});
    // The GTK shell ends its loop only after the close that asked for the exit has destroyed the window, so
    // the exit event comes last there too.
    std::optional<int> exit_now;
    {
        std::lock_guard lock(mutex_);
        // Only the outermost close releases the exit. If a handler closes a second window, the
        // count goes 1, 2, 1 and the inner close sends nothing; the outer one brings it to 0.
        // Clearing the flag keeps the event from being sent twice.
        if (--closes_in_progress_ == 0 && exit_pending_) {
            exit_pending_ = false;
            exit_now = exit_code_;
        }
    }
    // The code was copied out under the lock, so the handler can run without it.
    if (exit_now && handlers_.run_event) handlers_.run_event(*this, RunEvent{RunEventKind::exit, *exit_now});
}

void FakeShell::user_closes(std::string_view label) {
    // An unknown label is ignored and raises no events.
    if (has_window(label)) close_window(std::string(label));
}

std::optional<int> FakeShell::exit_code() const {
    std::lock_guard lock(mutex_);
    return exit_code_;
}

std::vector<std::pair<std::string, std::string>> FakeShell::emitted() const {
    std::lock_guard lock(mutex_);
    return emitted_;
}

// Returns a copy taken under the lock; later changes to the window do not show in it.
std::optional<FakeWindow> FakeShell::window(std::string_view label) const {
    std::lock_guard lock(mutex_);
    const auto it = windows_.find(label);
    if (it == windows_.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> FakeShell::window_labels() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> labels;
    // The map is ordered, so labels come out sorted rather than in order of creation.
    for (const auto& [label, _] : windows_) labels.push_back(label);
    return labels;
}

Result<std::filesystem::path> FakeShell::app_data_dir() const {
    // An empty path given to the constructor stands for a folder that is unavailable.
    if (app_data_dir_.empty()) return fail(kAppDataUnavailable);
    return app_data_dir_;
}

Status FakeShell::create_window(const WindowOptions& options) {
    if (auto valid = validate_window_options(options); !valid) return valid;
    std::lock_guard lock(mutex_);
    // Refused from the moment an exit is asked for, even while its event still waits for a close.
    if (exit_code_) return fail(kShellUnavailable);
    FakeWindow window;
    window.options = options;
    window.visible = options.visible;
    // A hidden or non-focusable window does not start with the focus, even if the options ask for
    // it.
    window.focused = options.visible && options.focused && options.focusable;
    window.size = options.size;
    window.position = options.position;
    // try_emplace leaves an existing window untouched when the label is taken.
    if (!windows_.try_emplace(options.label, std::move(window)).second) return fail(kWindowExists);
    return {};
}

bool FakeShell::has_window(std::string_view label) {
    std::lock_guard lock(mutex_);
    return windows_.contains(label);
}

namespace {
// Runs `f` on a window's record while holding the mutex, or reports that the label is unknown
// without calling it. `f` must not call a shell method that locks: std::mutex is not recursive.
// The transparent comparator lets a string_view be looked up without building a string.
template <class F>
Status with_window(std::mutex& mutex, std::map<std::string, FakeWindow, std::less<>>& windows, std::string_view label,
                   F&& f) {
    std::lock_guard lock(mutex);
    const auto it = windows.find(label);
    if (it == windows.end()) return fail(kWindowNotFound);
    f(it->second);
    return {};
}
}  // namespace

Status FakeShell::show_window(std::string_view label) {
    return with_window(mutex_, windows_, label, [](FakeWindow& w) { w.visible = true; });
}
Status FakeShell::hide_window(std::string_view label) {
    // Hiding also takes the focus away, and showing the window again does not restore it.
    return with_window(mutex_, windows_, label, [](FakeWindow& w) { w.visible = false; w.focused = false; });
}
Status FakeShell::unminimize_window(std::string_view label) {
    return with_window(mutex_, windows_, label, [](FakeWindow& w) { w.minimized = false; });
}
Status FakeShell::focus_window(std::string_view label) {
    // For a non-focusable window the call succeeds but leaves it without focus.
    return with_window(mutex_, windows_, label, [](FakeWindow& w) { w.focused = w.options.focusable; });
}
Status FakeShell::request_close_window(std::string_view label) {
    if (!has_window(label)) return fail(kWindowNotFound);
    // close_window takes the mutex itself and calls handlers, so it cannot run inside with_window.
    // The label is copied because the view might point into the record about to be erased.
    close_window(std::string(label));
    return {};
}
Status FakeShell::set_ignore_cursor_events(std::string_view label, bool ignore) {
    return with_window(mutex_, windows_, label, [&](FakeWindow& w) { w.ignore_cursor_events = ignore; });
}
Status FakeShell::set_window_size(std::string_view label, LogicalSize size) {
    return with_window(mutex_, windows_, label, [&](FakeWindow& w) { w.size = size; });
}
Status FakeShell::set_window_position(std::string_view label, LogicalPosition position) {
    return with_window(mutex_, windows_, label, [&](FakeWindow& w) { w.position = position; });
}
Result<LogicalSize> FakeShell::window_inner_size(std::string_view label) {
    LogicalSize size;
    if (auto s = with_window(mutex_, windows_, label, [&](FakeWindow& w) { size = w.size; }); !s)
        return std::unexpected(s.error());
    return size;
}
Result<LogicalPosition> FakeShell::window_outer_position(std::string_view label) {
    LogicalPosition position;
    // A window created without a position reports a default-constructed one.
    if (auto s = with_window(mutex_, windows_, label, [&](FakeWindow& w) { position = w.position.value_or(LogicalPosition{}); }); !s)
        return std::unexpected(s.error());
    return position;
}
Result<bool> FakeShell::window_visible(std::string_view label) {
    bool visible = false;
    if (auto s = with_window(mutex_, windows_, label, [&](FakeWindow& w) { visible = w.visible; }); !s)
        return std::unexpected(s.error());
    return visible;
}
Result<std::optional<MonitorInfo>> FakeShell::window_monitor(std::string_view label) {
    if (!has_window(label)) return fail(kWindowNotFound);
    // The same fixed monitor is reported for every existing window, wherever it was placed.
    return std::optional<MonitorInfo>(MonitorInfo{"fake", {0, 0}, {1920, 1080}, 1});
}
void* FakeShell::native_window(std::string_view label) {
    // The window's record stands for the toolkit's window object: stable while the window exists.
    void* handle = nullptr;
    (void)with_window(mutex_, windows_, label, [&](FakeWindow& w) { handle = &w; });
    // Still null if the label is unknown. Otherwise the address holds until this window is erased,
    // because std::map does not move its elements when others come or go. The lock is already
    // released, so access through the pointer is not guarded.
    return handle;
}

void FakeShell::emit(std::string_view event, std::string_view payload_json) {
    std::lock_guard lock(mutex_);
    // Recorded before the payload is checked, so an emission with an invalid payload shows in
    // emitted() but reaches no window.
    emitted_.emplace_back(std::string(event), std::string(payload_json));
    // The same rules as the GTK shell's: a JSON payload only, and only to pages that listen.
    if (!page_event_script(event, payload_json)) return;
    for (auto& [label, window] : windows_) {
        if (window.listening.listens(event)) window.delivered.emplace_back(event, payload_json);
    }
}

void FakeShell::page_listens(std::string_view label, std::string_view event, bool on, bool from_app_content) {
    // Dropped without an error, as the page gets no answer to such a message.
    if (!from_app_content || event.empty()) return;
    (void)with_window(mutex_, windows_, label,
                      [&](FakeWindow& w) { w.listening.apply(ListenRequest{std::string(event), on}); });
}

void FakeShell::page_reloads(std::string_view label) {
    (void)with_window(mutex_, windows_, label, [](FakeWindow& w) { w.listening.clear(); });
}

void FakeShell::set_color_scheme(ColorScheme scheme) {
    std::lock_guard lock(mutex_);
    color_schemes_.push_back(scheme);
}

std::vector<ColorScheme> FakeShell::color_schemes() const {
    std::lock_guard lock(mutex_);
    return color_schemes_;
}

// The first exit code wins: after exit(3), a call of exit(5) returns at once and sends no events.
// exit_requested is sent immediately in either case, while the exit event may be left to
// close_window.
void FakeShell::exit(int code) {
    bool closing;
    {
        std::lock_guard lock(mutex_);
        if (exit_code_) return;
        exit_code_ = code;
        // The flag and the local copy are set under one lock, so they agree on who sends the exit
        // event: this call when no close is running, otherwise the last close to finish.
        closing = closes_in_progress_ > 0;
        exit_pending_ = closing;
    }
    if (handlers_.run_event) {
        handlers_.run_event(*this, RunEvent{RunEventKind::exit_requested, code});
        // Asked for while a window closes: the exit follows once that close is complete.
        if (!closing) handlers_.run_event(*this, RunEvent{RunEventKind::exit, code});
    }
}

}  // namespace qel::shell
