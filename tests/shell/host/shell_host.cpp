// Starts the real desktop shell with a test command handler, for the tests under Xvfb.
//
//   qel_shell_host [--open LABEL=PAGE]... [--probe | --listen-probe] [--fail-setup]
//
// Prints one line per observation on standard output:
//   ready                                   the setup hook ran (after the configured windows exist)
//   call LABEL COMMAND ARGS                 the command handler was reached
//   window-event LABEL KIND                 close_requested, destroyed
//   run-event KIND CODE                     exit-requested, exit
//   loaded LABEL                            a window's page finished loading
//   probe LABEL JSON | probe-error LABEL T  the result of the page probe (--probe), or of each stage of the
//                                           listening probe (--listen-probe; the shell then emits "test:tick"
//                                           every 20 ms, and the page is reloaded once between the stages;
//                                           the label is then LABEL/stage1 and LABEL/stage2)
// Closing `main` exits with 0; SIGTERM and SIGINT are exit requests.

#include <cstdio>
#include <string>
#include <vector>

#include "config/embedded_files.hpp"
#include "shell/gtk/desktop.hpp"
#include "shell/gtk/gtk_access.hpp"

namespace {

using namespace qel;
using namespace qel::shell;

// Drives a running desktop shell from the inside and reports what happens as text lines that a
// test can read. main turns the arguments into Options and gives the shell builder a setup hook,
// which opens the requested windows and attaches a LoadWatch to each view. When a page finishes
// loading, on_load_changed starts a probe script in it, and on_probe_done prints the JSON text the
// script returns. Commands sent by the pages arrive at the invoke handler, which knows three names
// and rejects the rest.
struct Options {
    std::vector<std::pair<std::string, std::string>> windows;
    bool probe = false;
    bool listen_probe = false;
    bool fail_setup = false;
};

// Flushes after each line because standard output into a pipe is normally buffered in full: a
// reader waiting for "ready" would otherwise see it only when the buffer filled or the process
// ended.
void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// A JSON string is also a JavaScript string literal, so the result can be pasted into a script
// with its quotes and escapes in place.
std::string quoted(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }

// Runs in the page's own script world, as page code would.
std::string probe_body() {
    const auto names = config::embedded_front_end().bridge;
    // This is the body of an async function, hence the bare await and return. settle turns a
    // rejected command into data, so a refusal is recorded and the probe goes on. The navigation
    // attempt comes last, since leaving the document would lose the results gathered so far; the
    // pauses give the inline script, the violation events and the navigation time to take effect
    // before they are read.
    std::string body = R"JS(
const entry = @ENTRY@, marker = @MARKER@;
const out = {};
const settle = async (promise) => {
  try { return { ok: true, value: await promise }; }
  catch (e) { return { ok: false, error: e instanceof Error ? "Error: " + e.message : e }; }
};
out.entryType = typeof window[entry];
out.marker = window[marker] === true;
out.otherGlobals = Object.getOwnPropertyNames(window).filter((n) => n.startsWith("__qel"));
out.snapshot = await settle(window[entry]("performance_get_snapshot", {}));
out.keyviewer = await settle(window[entry]("keyviewer_read"));
out.unknown = await settle(window[entry]("no_such_command", {}));
out.caseVariant = await settle(window[entry]("Performance_Get_Snapshot", {}));
out.echo = await settle(window[entry]("app_bootstrap", { placeId: "1", nested: [1, "two"] }));
out.direct = await settle(window.webkit.messageHandlers.qel.postMessage(
  { command: "performance_get_snapshot", args: "{}", window: "main" }));
try {
  const response = await fetch("/index.html");
  out.csp = response.headers.get("Content-Security-Policy");
  out.contentType = response.headers.get("Content-Type");
  const script = await fetch(document.querySelector("script[src]").getAttribute("src"));
  out.scriptCsp = script.headers.get("Content-Security-Policy");
  out.scriptType = script.headers.get("Content-Type");
} catch (e) { out.fetchError = String(e); }
const violations = [];
document.addEventListener("securitypolicyviolation", (e) => violations.push(e.violatedDirective));
window.__inlineRan = false;
const inline = document.createElement("script");
inline.textContent = "window.__inlineRan = true;";
document.head.appendChild(inline);
await new Promise((r) => setTimeout(r, 200));
out.inlineRan = window.__inlineRan;
out.violations = violations;
out.openRefused = window.open("qel://localhost/index.html") === null;
location.href = "data:text/html,<p>elsewhere</p>";
await new Promise((r) => setTimeout(r, 300));
out.afterNavigation = location.href;
return JSON.stringify(out);
)JS";
    // Changes the first occurrence only. The token must be present: find would otherwise give
    // npos, and std::string::replace throws out_of_range for it.
    const auto replace = [&](std::string_view token, const std::string& value) {
        body.replace(body.find(token), token.size(), value);
    };
    replace("@ENTRY@", quoted(names.entry));
    replace("@MARKER@", quoted(names.marker));
    return body;
}

// The page counts the ticks that reach it at all (a plain DOM listener tells the shell nothing) and those heard
// through the bridge's listen, before, while and after listening. Stage 1 ends by reloading the page while
// still listening; stage 2 only counts what reaches the new document for `count_ms`. A window other than main
// only counts, for 3 s, while main listens.
std::string listen_probe_body(int stage, int count_ms) {
    const auto names = config::embedded_front_end().bridge;
    // Ticks come every 20 ms, so a 400 ms pause spans about 20 of them. Two handlers share the
    // event to show that removing one leaves the other hearing, and stop is called twice to show
    // that a repeat does no harm. The last listen is left active on purpose across the reload,
    // which waits 50 ms so that the result can be returned first.
    std::string body = R"JS(
const entry = window[@ENTRY@];
const pause = (ms) => new Promise((r) => setTimeout(r, ms));
const out = {};
let reached = 0;
window.addEventListener("test:tick", () => { reached += 1; });
await pause(@STAGE@ === 2 ? @COUNT_MS@ : 400);
out.reachedBefore = reached;
if (@STAGE@ === 2) return JSON.stringify(out);
const heard = [];
const stop = entry.listen("test:tick", (detail) => heard.push(detail));
const second = entry.listen("test:tick", () => {});
await pause(400);
out.heard = heard.length;
out.detailIsPayload = heard.length > 0 && typeof heard[0].n === "number";
second();
await pause(300);
const heardWithOneLeft = heard.length;
out.heardWithOneLeft = heardWithOneLeft > out.heard;
stop();
stop();
await pause(100);
const reachedAfterStop = reached;
const heardAfterStop = heard.length;
await pause(400);
out.reachedAfterStop = reached - reachedAfterStop;
out.heardAfterStop = heard.length - heardAfterStop;
try { entry.listen("test:tick", "not a function"); out.badHandler = "accepted"; }
catch (e) { out.badHandler = e instanceof TypeError ? "TypeError" : String(e); }
entry.listen("test:tick", () => {});
setTimeout(() => location.reload(), 50);
return JSON.stringify(out);
)JS";
    const auto replace = [&](std::string_view token, const std::string& value) {
        body.replace(body.find(token), token.size(), value);
    };
    replace("@ENTRY@", quoted(names.entry));
    // The script holds this token twice and each call replaces one occurrence, so the call is
    // repeated. With stage 2 and 3000 the first pause reads "2 === 2 ? 3000 : 400" and lasts 3 s;
    // in stage 1 the count is filled in but not used.
    replace("@STAGE@", std::to_string(stage));
    replace("@STAGE@", std::to_string(stage));
    replace("@COUNT_MS@", std::to_string(count_ms));
    return body;
}

// Carries the output label across the asynchronous call. It is allocated when the script is
// started and freed by on_probe_done.
struct ProbeJob {
    std::string label;
};

void on_probe_done(GObject* source, GAsyncResult* result, gpointer data) {
    // Taking ownership before anything else frees the job on the failure path as well.
    std::unique_ptr<ProbeJob> job(static_cast<ProbeJob*>(data));
    GError* error = nullptr;
    // A null value means that the script threw or could not be run; the message then comes from
    // the error, which has to be freed here.
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!value) {
        say("probe-error " + job->label + " " + (error ? error->message : "unknown"));
        if (error) g_error_free(error);
        return;
    }
    // The script already returns JSON.stringify text, so it is printed as it stands. Line breaks
    // inside values are escaped there, which keeps the result on one output line. Both the text
    // and the value belong to this function.
    gchar* text = jsc_value_to_string(value);
    say("probe " + job->label + " " + (text ? text : ""));
    g_free(text);
    g_object_unref(value);
}

// State of one view, passed as the signal's user data. The load count survives between signals and
// tells the first load from a reload.
struct LoadWatch {
    std::string label;
    bool probe;
    bool listen_probe;
    int loads = 0;
};

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* watch = static_cast<LoadWatch*>(data);
    // The signal also fires when a load starts, is redirected or is committed; only the finished
    // state counts as a load.
    if (event != WEBKIT_LOAD_FINISHED) return;
    ++watch->loads;
    // The listening probe covers two loads: stage 1 in main reloads the page itself, and that
    // reload brings the call for stage 2. This branch returns, so --listen-probe wins when --probe
    // is given too.
    if (watch->listen_probe && watch->loads <= 2) {
        if (watch->loads == 1) say("loaded " + watch->label);
        const bool main = watch->label == "main";
        // For main the load number is the stage. Another window gets the counting script even on
        // its first load, yet its output label still follows the load count, as in
        // "monitor/stage1".
        const std::string body = main ? listen_probe_body(watch->loads, 400) : listen_probe_body(2, 3000);
        webkit_web_view_call_async_javascript_function(
            view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr, on_probe_done,
            new ProbeJob{watch->label + "/stage" + std::to_string(watch->loads)});
        return;
    }
    // Later loads are ignored, so a page that loads again is neither announced nor probed twice.
    if (watch->loads != 1) return;
    say("loaded " + watch->label);
    if (!watch->probe) return;
    // The text does not depend on the window, so it is built once and shared by all views.
    static const std::string body = probe_body();
    webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                   on_probe_done, new ProbeJob{watch->label});
}

// The switch has no default, which lets the compiler warn when a new kind is added; the final
// return covers a value outside the enumeration.
const char* kind_text(WindowEventKind kind) {
    switch (kind) {
        case WindowEventKind::close_requested: return "close_requested";
        case WindowEventKind::destroyed: return "destroyed";
        case WindowEventKind::focused: return "focused";
        case WindowEventKind::unfocused: return "unfocused";
        case WindowEventKind::moved: return "moved";
        case WindowEventKind::resized: return "resized";
    }
    return "?";
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--probe") {
            options.probe = true;
        } else if (arg == "--listen-probe") {
            options.listen_probe = true;
        } else if (arg == "--fail-setup") {
            options.fail_setup = true;
        } else if (arg == "--open" && i + 1 < argc) {
            // Consumes the next argument. An --open in last place has none, fails the condition
            // above and ends as an unknown argument with exit code 2.
            const std::string spec = argv[++i];
            const auto eq = spec.find('=');
            if (eq == std::string::npos) return 2;
            // Splits at the first equals sign, so "monitor=index.html?a=b" gives the label
            // "monitor" and the page "index.html?a=b".
            options.windows.emplace_back(spec.substr(0, eq), spec.substr(eq + 1));
        } else {
            std::fprintf(stderr, "unknown argument %s\n", arg.c_str());
            return 2;
        }
    }

    ShellBuilder builder;
    builder
        .setup([options](Shell& shell) -> Status {
            // Returns before a window is opened and before "ready" is printed.
            if (options.fail_setup) return fail("TEST_SETUP_FAILED");
            for (const auto& [label, page] : options.windows) {
                WindowOptions window;
                window.label = label;
                window.url = page;
                window.title = "Qel " + label;
                window.size = {640, 480};
                // One refused window ends the setup with its error, so "ready" also tells the
                // reader that each requested window was created.
                if (auto created = shell.create_window(window); !created) return created;
            }
            // main is not created by this hook but exists already, so its label is added by hand
            // to have it watched like the others.
            std::vector<std::string> labels = {"main"};
            for (const auto& [label, _] : options.windows) labels.push_back(label);
            for (const auto& label : labels) {
                if (WebKitWebView* view = gtk_web_view(shell, label)) {
                    auto* watch = new LoadWatch{label, options.probe, options.listen_probe};
                    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), watch);
                }
            }
            if (options.listen_probe) {
                // The timer runs on the GLib main loop and repeats until the process ends. A
                // lambda without captures is needed for the C callback, so the shell travels as
                // the data pointer and must outlive the timer. Payloads run {"n":1}, {"n":2} and
                // so on; the listening probe checks that n arrives as a number.
                g_timeout_add(20, [](gpointer data) -> gboolean {
                    static int tick = 0;
                    static_cast<Shell*>(data)->emit("test:tick", "{\"n\":" + std::to_string(++tick) + "}");
                    return G_SOURCE_CONTINUE;
                }, &shell);
            }
            say("ready");
            return {};
        })
        .invoke_handler([](Shell&, Invocation invocation, Responder responder) {
            // Logged before the command is judged, so rejected ones appear as well.
            say("call " + invocation.window_label + " " + invocation.command + " " + invocation.args);
            // Names are compared exactly, so the probe's "Performance_Get_Snapshot" ends in the
            // rejection. app_bootstrap answers with its own arguments, which shows the page what
            // became of them on the way.
            if (invocation.command == "performance_get_snapshot" || invocation.command == "keyviewer_read")
                responder.resolve("{}");
            else if (invocation.command == "app_bootstrap")
                responder.resolve(invocation.args);
            else
                responder.reject_text(command_not_found_text(invocation.command));
        })
        .on_window_event([](Shell& shell, std::string_view label, const WindowEvent& event) {
            if (event.kind != WindowEventKind::close_requested && event.kind != WindowEventKind::destroyed) return;
            say("window-event " + std::string(label) + " " + kind_text(event.kind));
            // Only closing main asks for the exit; other windows close without ending the program.
            if (label == "main" && event.kind == WindowEventKind::close_requested) shell.exit(0);
        });

    run_desktop_and_exit(std::move(builder), [](Shell&, const RunEvent& event) {
        say(std::string("run-event ") + (event.kind == RunEventKind::exit_requested ? "exit-requested" : "exit") +
            " " + std::to_string(event.exit_code));
    });
}
