// Round trip of a cheap page command through the real shell: page -> bridge -> gate -> handler -> page.
//
//   bridge_roundtrip [calls] [--dispatcher]
//       calls: default 1000; starts its own Xvfb + openbox when DISPLAY is not set
//       --dispatcher: the calls go through the application's own dispatcher to the real snapshot read of a
//       started background runtime, instead of a handler that answers {} at once
//
// The page makes the calls one after another, each after the previous answer; the handler stamps each arrival,
// so the time between two arrivals is one full round trip, measured with the native steady clock.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/desktop_app.hpp"
#include "app/dispatcher.hpp"
#include "app/registered_state.hpp"
#include "config/embedded_files.hpp"
#include "shell/gtk/desktop.hpp"
#include "shell/gtk/gtk_access.hpp"
#include "xvfb_helpers.hpp"

namespace {

using namespace qel;
using namespace qel::shell;
using Clock = std::chrono::steady_clock;

std::vector<Clock::time_point> arrivals;
int calls = 1000;
bool through_dispatcher = false;

void on_done(GObject*, GAsyncResult*, gpointer data) { static_cast<Shell*>(data)->exit(0); }

void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    static bool started = false;
    if (started) return;
    started = true;
    const auto names = config::embedded_front_end().bridge;
    const std::string body = "const call = window[" + nlohmann::json(std::string(names.entry)).dump() +
                             "];\nfor (let i = 0; i < " + std::to_string(calls + 1) +
                             "; ++i) await call('performance_get_snapshot', { bench: 1 });\nreturn 0;";
    webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                   on_done, data);
}

double at(const std::vector<double>& sorted, double q) {
    const auto index = static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(index, sorted.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--dispatcher") through_dispatcher = true;
        else calls = std::max(10, std::atoi(argv[i]));
    }
    std::unique_ptr<test::VirtualDisplay> display;
    if (!std::getenv("DISPLAY")) {
        std::string why;
        display = test::VirtualDisplay::start(why);
        if (!display) {
            std::fprintf(stderr, "bridge_roundtrip: no display: %s\n", why.c_str());
            return 1;
        }
        setenv("DISPLAY", display->name().c_str(), 1);
    }
    arrivals.reserve(static_cast<std::size_t>(calls) + 1);

    ShellBuilder builder;
    builder
        .setup([](Shell& shell) -> Status {
            if (through_dispatcher) {
                auto runtime = app::start_background_runtime(std::make_shared<app::ShellApplication>(shell),
                                                             domain::default_settings());
                if (!runtime) return std::unexpected(runtime.error());
                shell.state().manage(app::RegisteredRuntime(std::move(*runtime)));
            }
            if (WebKitWebView* view = gtk_web_view(shell, "main"))
                g_signal_connect(view, "load-changed", G_CALLBACK(on_load), &shell);
            return {};
        })
        .invoke_handler([](Shell& shell, Invocation invocation, Responder responder) {
            // Only the benchmark's own calls are stamped; the page makes calls of its own as it starts.
            const bool ours = invocation.args.find("\"bench\"") != std::string::npos;
            if (!through_dispatcher) {
                arrivals.push_back(Clock::now());
                responder.resolve("{}");
                return;
            }
            if (ours) arrivals.push_back(Clock::now());
            app::handle_invocation(shell, std::move(invocation), std::move(responder));
        });
    const int code = run_desktop(std::move(builder), {});
    if (code != 0 || arrivals.size() < 2) {
        std::fprintf(stderr, "bridge_roundtrip: the shell ended with %d after %zu calls\n", code, arrivals.size());
        display.reset();
        std::_Exit(1);
    }
    std::vector<double> micros;
    for (std::size_t i = 1; i < arrivals.size(); ++i)
        micros.push_back(std::chrono::duration<double, std::micro>(arrivals[i] - arrivals[i - 1]).count());
    std::sort(micros.begin(), micros.end());
    std::printf("bridge round trip, %zu calls of performance_get_snapshot (%s):\n", micros.size(),
                through_dispatcher ? "the dispatcher and the runtime snapshot" : "answer {}");
    std::printf("  median %8.1f us    p99 %8.1f us    max %8.1f us\n", at(micros, 0.5), at(micros, 0.99),
                micros.back());
    std::printf("  reference: no figure is fixed for one round trip; the key-viewer page polls every 35 000 us,\n"
                "             so a round trip has to stay far below that\n");
    std::fflush(stdout);
    display.reset();  // our Xvfb and openbox
    std::_Exit(0);    // the shell's own objects need no tearing down

}
