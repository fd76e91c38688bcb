/*
 * Runs the application with hooks that report on its main page and let another process drive it.
 * When the windows exist, a script added to the main web view posts messages, and these become
 * timed lines on standard output. The set-up hook then opens the command pipe; its bytes collect
 * in the shared HostState, are cut into lines and run as asynchronous functions in that same view.
 * An answer arrives in a later callback that carries the command's ID, so answers need not keep
 * the order of the commands.
 */
#include "observed_app.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cstdio>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/startup/desktop_app.hpp"
#include "config/embedded_files.hpp"
#include "infrastructure/sampler_helpers.hpp"
#include "shell/embedded_helpers.hpp"
#include "shell/gtk/gtk_access.hpp"

namespace qel::test {

namespace {

using Clock = std::chrono::steady_clock;

// The channel on which the watcher below reports to this host; it exists only in test hosts.
constexpr const char* kWatchHandler = "qelTestWatch";

// Flushed at once because standard output into a pipe is block-buffered: a process waiting for a
// line would otherwise see it only when the buffer filled.
void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Installed at document start in the page's own world. "Drawn" is the second animation frame after the content
// appeared: the first callback runs before the frame that holds the content is painted, the second one only
// once that frame has been produced.
std::string watcher_script(const char* selector) {
    // Observing `document` itself works even before a root element exists. The closing check()
    // covers an element that is already present, and `seen` keeps a document to one report.
    std::string script = R"JS((() => {
  const selector = @SELECTOR@;
  const channel = window.webkit.messageHandlers[@HANDLER@];
  let seen = false;
  const report = () => channel.postMessage("drawn");
  const check = () => {
    if (seen || !document.querySelector(selector)) return;
    seen = true;
    observer.disconnect();
    channel.postMessage("content");
    requestAnimationFrame(() => requestAnimationFrame(report));
  };
  const observer = new MutationObserver(check);
  observer.observe(document, { childList: true, subtree: true });
  check();
})();)JS";
    // Replaces the first occurrence only. The token must be in the script, since
    // std::string::replace throws when find() answers npos.
    const auto replace = [&](std::string_view token, const std::string& value) {
        script.replace(script.find(token), token.size(), value);
    };
    // Dumping as JSON yields a quoted JavaScript literal, so the double quotes inside
    // `[data-page="home"]` arrive escaped instead of ending the string.
    replace("@SELECTOR@", nlohmann::json(std::string(selector)).dump());
    replace("@HANDLER@", nlohmann::json(std::string(kWatchHandler)).dump());
    return script;
}

// The callbacks get no user data for this and reach it through host(). The three flags are set
// once and not cleared, so a reload, which runs the watcher again, prints no second timing.
struct HostState {
    ObservedAppOptions options;
    Clock::time_point windows_created{};
    WebKitWebView* view = nullptr;
    bool loaded = false;
    bool content = false;
    bool drawn = false;
    int pipe = -1;
    std::string pending;
};

HostState& host() {
    static HostState* state = new HostState();  // lives for the whole run; the process ends without teardown
    return *state;
}

// Carries the command's ID across the asynchronous call: allocated in run_command, freed in
// on_eval_done.
struct EvalJob {
    std::string id;
};

// Takes ownership of the job first, so that it is freed on both the error and the result path.
void on_eval_done(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<EvalJob> job(static_cast<EvalJob*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!value) {
        std::string text = error && error->message ? error->message : "unknown";
        // An answer is one line of output, so line breaks in an error message become spaces.
        for (auto& c : text)
            if (c == '\n') c = ' ';
        say("error " + job->id + " " + text);
        if (error) g_error_free(error);
        return;
    }
    // undefined has no JSON form and is answered as null; a failed conversion falls back to the
    // same word.
    gchar* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
    say("result " + job->id + " " + (json ? json : "null"));
    g_free(json);
    g_object_unref(value);
}

// Splits at the first two spaces only, so the body may hold more. In `eval 7 "return 1;"` the
// spaces are at 4 and 6: the ID is "7" and the body starts at 7.
void run_command(const std::string& line) {
    auto& state = host();
    const auto first = line.find(' ');
    const auto second = first == std::string::npos ? std::string::npos : line.find(' ', first + 1);
    if (line.substr(0, first) != "eval" || second == std::string::npos) {
        say("error - unknown command");
        return;
    }
    const std::string id = line.substr(first + 1, second - first - 1);
    // With exceptions off, malformed JSON gives a discarded value, which is not a string either,
    // so both cases meet the same check.
    const auto body = nlohmann::json::parse(line.substr(second + 1), nullptr, false);
    if (!body.is_string() || !state.view) {
        say("error " + id + " " + (state.view ? "the body is not a JSON text" : "no main window"));
        return;
    }
    const auto text = body.get<std::string>();
    // The length -1 means the text is null-terminated, and the null world name selects the page's
    // own script world.
    webkit_web_view_call_async_javascript_function(state.view, text.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                   on_eval_done, new EvalJob{id});
}

// Empties the non-blocking pipe until read() has nothing more, then runs the complete lines. A
// command cut off at the end stays in `pending` until its newline arrives.
gboolean on_pipe(gint fd, GIOCondition, gpointer) {
    auto& state = host();
    char buffer[4096];
    while (true) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        state.pending.append(buffer, static_cast<std::size_t>(n));
    }
    std::size_t end;
    while ((end = state.pending.find('\n')) != std::string::npos) {
        const std::string line = state.pending.substr(0, end);
        state.pending.erase(0, end + 1);
        if (!line.empty()) run_command(line);
    }
    return G_SOURCE_CONTINUE;
}

// "WORD MS": the milliseconds since the windows were created.
void say_elapsed(const char* word) {
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - host().windows_created).count();
    char text[64];
    std::snprintf(text, sizeof text, "%s %.1f", word, ms);
    say(text);
}

// Messages other than the two known words are ignored.
void on_watch_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    auto& state = host();
    gchar* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
    const std::string what = text ? text : "";
    g_free(text);
    if (what == "content" && !state.content) {
        state.content = true;
        say_elapsed("home-content");
    } else if (what == "drawn" && !state.drawn) {
        state.drawn = true;
        say_elapsed("home-drawn");
    }
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    auto& state = host();
    if (event != WEBKIT_LOAD_FINISHED || state.loaded) return;
    state.loaded = true;
    say_elapsed("loaded");
}

// The clock starts before the watchers are attached, so their set-up counts in the timings.
// Without a main view nothing is announced, and later eval commands are answered with "no main
// window".
void watch_main_window(shell::Shell& shell) {
    auto& state = host();
    state.windows_created = Clock::now();
    state.view = shell::gtk_web_view(shell, "main");
    if (!state.view) return;
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(state.view);
    webkit_user_content_manager_register_script_message_handler(content, kWatchHandler);
    g_signal_connect(content, (std::string("script-message-received::") + kWatchHandler).c_str(),
                     G_CALLBACK(on_watch_message), nullptr);
    const std::string source = watcher_script(state.options.stand_in ? kStandInSelector : kHomeContentSelector);
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    g_signal_connect(state.view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    say("windows-created");
}

void listen_for_commands() {
    auto& state = host();
    if (!state.options.commands_pipe) return;
    // Opened for reading and writing, so that the pipe never reads as ended between two writers.
    state.pipe = open(state.options.commands_pipe->c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    // The application keeps running without commands; only the error line tells the reader.
    if (state.pipe < 0) {
        say("error - cannot open the command pipe");
        return;
    }
    g_unix_fd_add(state.pipe, G_IO_IN, &on_pipe, nullptr);
}

// Never deleted, so the returned reference holds for the whole run. The paragraph's id matches
// kStandInSelector, which lets the same watcher time this page.
const config::EmbeddedFiles& stand_in_files() {
    static auto* files = new TestEmbeddedFiles({{"/index.html",
                                                 "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
                                                 "<title>Qel</title></head><body><p id=\"stand-in\">Qel</p></body>"
                                                 "</html>",
                                                 "text/html"}});
    return files->files();
}

}  // namespace

// The options are stored before the application starts because the hooks read them through host().
// "ready" is printed after the pipe is opened, so a writer that waited for it finds a reader.
int run_observed_app(const ObservedAppOptions& options) {
    host().options = options;
    app::StartupObserver observer;
    observer.windows_created = [](shell::Shell& shell) { watch_main_window(shell); };
    observer.set_up = [](shell::Shell&) {
        listen_for_commands();
        say("ready");
    };
    observer.services = [options](app::DesktopServices& services) {
        if (options.accepted_player) {
            // Keeps the system's ports and swaps only the verification: the one accepted path
            // passes, and every other path fails with the signature error.
            services.runtime.metrics.sampler_ports = [accepted = *options.accepted_player] {
                auto ports = infra::system_sampler_ports();
                ports.verify = [accepted](const std::filesystem::path& path) -> Result<platform::VerifiedFile> {
                    if (path != accepted) return fail("OFFICIAL_SIGNATURE_INVALID");
                    return accept_any_file(path);
                };
                return ports;
            };
        }
        if (options.metrics_period) services.runtime.timings.metrics_period = *options.metrics_period;
    };
    return app::run_desktop_application(options.stand_in ? stand_in_files() : config::embedded_front_end(),
                                        observer);
}

}  // namespace qel::test
