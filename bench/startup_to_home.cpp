// Start-up of the real application to its drawn home screen, beside a bare page served by the same shell.
//
//   startup_to_home [runs]     (default 9; starts its own Xvfb + openbox when DISPLAY is not set)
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
// The first run of each kind warms the caches and is not counted. Under Xvfb WebKit draws in software.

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
#include "median.hpp"
#include "shell/xvfb_helpers.hpp"

namespace {

using qel::bench::median;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Run {
    double loaded = -1;
    double content = -1;
    double drawn = -1;
};

double figure(const std::optional<std::string>& line, std::size_t prefix) {
    return line ? std::atof(line->c_str() + prefix) : -1;
}

std::optional<Run> one_run(const fs::path& home, bool stand_in) {
    std::vector<std::string> argv = {"/proc/self/exe", "--child"};
    if (stand_in) argv.push_back("--stand-in");
    argv[0] = fs::read_symlink("/proc/self/exe").string();
    auto child =
        qel::test::ChildProcess::start(argv, qel::test::isolated_desktop_environment(std::getenv("DISPLAY"), home));
    if (!child) return std::nullopt;
    Run run;
    run.drawn = figure(child->wait_for_prefix("home-drawn ", 60s), 11);
    run.loaded = figure(child->wait_for_prefix("loaded ", 5s), 7);
    run.content = figure(child->wait_for_prefix("home-content ", 5s), 13);
    child->signal(SIGTERM);
    if (child->wait_exit(15s) != 0 || run.drawn < 0 || run.loaded < 0 || run.content < 0) {
        for (const auto& line : child->lines()) std::fprintf(stderr, "  | %s\n", line.c_str());
        return std::nullopt;
    }
    return run;
}

// The median "drawn" figure; none when a run failed.
std::optional<double> measure(const char* name, const fs::path& home, bool stand_in, int runs) {
    if (!one_run(home, stand_in)) {  // warm-up, not counted
        std::fprintf(stderr, "startup_to_home: the %s run failed\n", name);
        return std::nullopt;
    }
    std::vector<double> loaded, content, drawn;
    for (int i = 0; i < runs; ++i) {
        const auto run = one_run(home, stand_in);
        if (!run) {
            std::fprintf(stderr, "startup_to_home: a %s run failed\n", name);
            return std::nullopt;
        }
        loaded.push_back(run->loaded);
        content.push_back(run->content);
        drawn.push_back(run->drawn);
    }
    std::printf("  %-27s loaded %6.1f ms   in DOM %6.1f ms   drawn %6.1f ms (min %6.1f, max %6.1f)\n", name,
                median(loaded), median(content), median(drawn), *std::min_element(drawn.begin(), drawn.end()),
                *std::max_element(drawn.begin(), drawn.end()));
    return median(drawn);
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
    const int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 9;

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

    std::printf("window created -> home screen drawn, median of %d fresh processes (1320 x 860 main window):\n", runs);
    const auto ours = measure("Qel front end (home)", home, false, runs);
    const auto floor = ours ? measure("reference: bare HTML page", home, true, runs) : std::nullopt;
    const bool ok = ours && floor;
    std::printf("  reference: the bare page is the floor of the shell and WebKit alone; the difference is the\n"
                "             front end's script, style sheet, bootstrap round trip and first layout\n");
    if (ok) std::printf("ratio: drawn %.2fx\n", *ours / *floor);
    std::fflush(stdout);
    std::error_code ignored;
    fs::remove_all(home, ignored);
    display.reset();
    return ok ? 0 : 1;
}
