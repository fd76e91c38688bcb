// Start-up of the real application to its drawn home screen, beside a bare page served by the same shell.
//
//   startup_to_home [runs]     (default 9, at least 7; starts its own Xvfb + openbox when DISPLAY is not set)
//
// Each run is a fresh process running the production start-up (state, database, workers, dispatcher) with the
// test observer of tests/inapp/host. Measured on the host's steady clock from the moment the shell has created
// and shown the main window and requested its page (the observer's first call, before the application's setup)
// to:
//   loaded      WebKit reports the page's load finished;
//   in DOM      the home screen's status cards are in the document (the first bootstrap answer has been put
//               into the page);
//   drawn       two animation frames after "in DOM", so the frame holding the cards has been produced.
// The page reports both to the host over a test-only message channel; the host stamps their arrival.
// The reference floor is the same shell, window and application setup serving one bare HTML page (a paragraph,
// no script, no style sheet), "drawn" once that paragraph is in the document and two frames have passed.
// Also measured on this benchmark's clock: from the request to start the process to the arrival of the "drawn"
// report, which takes in the program's own start (loading, configuration, state, database) as a user sees it.
// The runs of both kinds alternate; the first run of each kind warms the caches and is not counted. Under Xvfb
// WebKit draws in software. Min / median / max of each figure; the ratios of the medians come last.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "inapp/host/observed_app.hpp"
#include "rounds.hpp"
#include "shell/xvfb_helpers.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Run {
    double loaded = -1;
    double content = -1;
    double drawn = -1;
    double from_start = -1;  // process start requested -> "drawn" received, on this program's clock
};

double figure(const std::optional<std::string>& line, std::size_t prefix) {
    return line ? std::atof(line->c_str() + prefix) : -1;
}

std::optional<Run> one_run(const fs::path& home, bool stand_in) {
    std::vector<std::string> argv = {"/proc/self/exe", "--child"};
    if (stand_in) argv.push_back("--stand-in");
    argv[0] = fs::read_symlink("/proc/self/exe").string();
    const auto requested = std::chrono::steady_clock::now();
    auto child =
        qel::test::ChildProcess::start(argv, qel::test::isolated_desktop_environment(std::getenv("DISPLAY"), home));
    if (!child) return std::nullopt;
    Run run;
    run.drawn = figure(child->wait_for_prefix("home-drawn ", 60s), 11);
    run.from_start = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - requested).count();
    run.loaded = figure(child->wait_for_prefix("loaded ", 5s), 7);
    run.content = figure(child->wait_for_prefix("home-content ", 5s), 13);
    child->signal(SIGTERM);
    if (child->wait_exit(15s) != 0 || run.drawn < 0 || run.loaded < 0 || run.content < 0) {
        for (const auto& line : child->lines()) std::fprintf(stderr, "  | %s\n", line.c_str());
        return std::nullopt;
    }
    return run;
}

struct Figures {
    std::vector<double> loaded, content, drawn, from_start;
    void add(const Run& run) {
        loaded.push_back(run.loaded);
        content.push_back(run.content);
        drawn.push_back(run.drawn);
        from_start.push_back(run.from_start);
    }
};

void print(const char* name, const Figures& figures, const Figures* reference) {
    using qel::bench::print_spread;
    using qel::bench::spread_of;
    std::printf(" %s\n", name);
    const auto row = [&](const char* label, const std::vector<double> Figures::*member) {
        const auto theirs = reference ? spread_of(reference->*member) : qel::bench::Spread{};
        print_spread(label, spread_of(figures.*member), reference ? &theirs : nullptr);
    };
    row("window -> loaded", &Figures::loaded);
    row("window -> in DOM", &Figures::content);
    row("window -> drawn", &Figures::drawn);
    row("process start -> drawn", &Figures::from_start);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--child") {
        qel::test::ObservedAppOptions options;
        options.stand_in = argc > 2 && std::string(argv[2]) == "--stand-in";
        const int code = qel::test::run_observed_app(options);
        std::fflush(nullptr);
        std::_Exit(code);
    }
    const int runs = qel::bench::rounds_from(argc, argv, 1, 9);

    std::unique_ptr<qel::test::VirtualDisplay> display;
    if (!std::getenv("DISPLAY")) {
        std::string why;
        display = qel::test::VirtualDisplay::start(why);
        if (!display) {
            std::fprintf(stderr, "startup_to_home: no display: %s\n", why.c_str());
            return 1;
        }
        setenv("DISPLAY", display->name().c_str(), 1);
    }
    char pattern[] = "/tmp/qel-startup-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const fs::path home = pattern;
    fs::create_directories(home / "run");
    fs::permissions(home / "run", fs::perms::owner_all);

    std::printf("start-up to the drawn home screen, %d fresh processes of each kind, alternating, "
                "min / median / max (1320 x 860 main window):\n", runs);
    Figures ours, floor;
    bool ok = one_run(home, false) && one_run(home, true);  // warm-up, not counted
    for (int i = 0; i < runs && ok; ++i) {
        const auto a = one_run(home, false);
        const auto b = a ? one_run(home, true) : std::nullopt;
        ok = a && b;
        if (ok) {
            ours.add(*a);
            floor.add(*b);
        }
    }
    if (!ok) std::fprintf(stderr, "startup_to_home: a run failed\n");
    if (ok) {
        print("Qel front end (home)", ours, &floor);
        print("reference: bare HTML page", floor, nullptr);
        std::printf("  reference: the bare page is the floor of the shell and WebKit alone; the difference is the\n"
                    "             front end's script, style sheet, bootstrap round trip and first layout\n");
        std::printf("ratio: drawn %.2fx from the window, %.2fx from the process start\n",
                    qel::bench::median(ours.drawn) / qel::bench::median(floor.drawn),
                    qel::bench::median(ours.from_start) / qel::bench::median(floor.from_start));
    }
    std::fflush(stdout);
    std::error_code ignored;
    fs::remove_all(home, ignored);
    display.reset();
    return ok ? 0 : 1;
}
