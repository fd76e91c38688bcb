// Round trip of a cheap page command through the real shell: page -> bridge -> gate -> handler -> page.
//
//   bridge_roundtrip [calls] [rounds]
//       calls: per run, default 1000; rounds: default 7, at least 7; starts its own Xvfb + openbox when DISPLAY
//       is not set
//
// Each round runs two fresh processes of this program, one after the other: the calls going through the
// application's own dispatcher to the real snapshot read of a started background runtime, and the reference, a
// handler that answers {} at once (the floor of the shell and the bridge). In each, the page makes the calls one
// after another, each after the previous answer; the handler stamps each arrival, so the time between two
// arrivals is one full round trip, measured with the native steady clock. Min / median / max over the rounds of
// each run's median, then the ratio of the medians.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <optional>
#include <vector>

#include "app/commands/dispatcher.hpp"
#include "app/startup/desktop_app.hpp"
#include "app/state/registered_state.hpp"
#include "config/embedded_files.hpp"
#include "shell/gtk/desktop.hpp"
#include "shell/gtk/gtk_access.hpp"
#include "xvfb_helpers.hpp"

#include "rounds.hpp"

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

// One run of the shell (child side): prints "median-us X" and "p99-us X".
int run_once() {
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
        std::_Exit(1);
    }
    std::vector<double> micros;
    for (std::size_t i = 1; i < arrivals.size(); ++i)
        micros.push_back(std::chrono::duration<double, std::micro>(arrivals[i] - arrivals[i - 1]).count());
    std::sort(micros.begin(), micros.end());
    std::printf("median-us %.3f\np99-us %.3f\n", at(micros, 0.5), at(micros, 0.99));
    std::fflush(stdout);
    std::_Exit(0);  // the shell's own objects need no tearing down
}

// A figure of a child's output ("name value" lines); none when it is missing.
std::optional<double> figure_of(const std::string& output, const std::string& name) {
    const auto at = output.find(name + " ");
    if (at == std::string::npos) return std::nullopt;
    return std::atof(output.c_str() + at + name.size() + 1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--child") {
        through_dispatcher = std::string(argv[2]) == "dispatcher";
        calls = std::max(10, std::atoi(argv[3]));
        return run_once();
    }
    calls = argc > 1 ? std::max(10, std::atoi(argv[1])) : 1000;
    const int rounds = bench::rounds_from(argc, argv, 2, 7);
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
    const std::string program = bench::self_program();
    std::vector<double> ours, floor, ours_p99, floor_p99;
    bool ok = true;
    for (int round = 0; round < rounds && ok; ++round) {
        for (const char* mode : {"dispatcher", "bare"}) {
            std::string output;
            ok = bench::run_whole_process({program, "--child", mode, std::to_string(calls)}, &output);
            const auto median = figure_of(output, "median-us");
            const auto p99 = figure_of(output, "p99-us");
            ok = ok && median && p99;
            if (!ok) {
                std::fprintf(stderr, "bridge_roundtrip: a %s run failed\n", mode);
                break;
            }
            (std::string(mode) == "bare" ? floor : ours).push_back(*median);
            (std::string(mode) == "bare" ? floor_p99 : ours_p99).push_back(*p99);
        }
    }
    display.reset();  // our Xvfb and openbox
    if (!ok) return 1;
    const auto a = bench::spread_of(ours), b = bench::spread_of(floor);
    const auto a99 = bench::spread_of(ours_p99), b99 = bench::spread_of(floor_p99);
    std::printf("bridge round trip, %d calls of performance_get_snapshot per run, %d rounds alternating, "
                "min / median / max of the runs' figures:\n", calls, rounds);
    std::printf(" median round trip\n");
    bench::print_spread("dispatcher and runtime snapshot", a, &b, "us");
    bench::print_spread("reference: handler answering {}", b, nullptr, "us");
    std::printf(" 99th percentile\n");
    bench::print_spread("dispatcher and runtime snapshot", a99, &b99, "us");
    bench::print_spread("reference: handler answering {}", b99, nullptr, "us");
    std::printf("ratio: median %.2fx, p99 %.2fx (the key-viewer page polls every 35 000 us)\n", a.median / b.median,
                a99.median / b99.median);
    return 0;
}
