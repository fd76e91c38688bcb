// The idle cost of the metrics worker: CPU time of the whole application process over a window of seconds with
// the home page open and no player, beside the same test host whose metrics worker passes only once an hour.
//
//   metrics_idle_cost [seconds] [rounds] [passes]   (defaults 60, 7 and 30; starts its own Xvfb + openbox when
//                                                    DISPLAY is not set)
//
// Both processes run the production start-up with the test observer of tests/inapp/host, in turn within each
// round, on the same display; the window starts once the home screen has been drawn and is read from
// /proc/PID/stat (utime + stime of every thread). The difference of the medians is what the once-a-second pass
// adds. The goal is at most 0.3 % of one core. Printed first: the thread CPU time of one pass (sample,
// priority, store, wake, event), measured in this process over `passes` passes of the real worker loop with its
// real period of one second, the real sampler and priority and an in-process shell, as the worker makes them.

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/state/registered_state.hpp"
#include "app/workers/metrics_worker.hpp"
#include "common/temp_dir.hpp"
#include "config/app_config.hpp"
#include "inapp/host/observed_app.hpp"
#include "shell/fake_shell.hpp"
#include "shell/xvfb_helpers.hpp"

#include "proc_cpu.hpp"
#include "rounds.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using qel::bench::process_cpu_seconds;
using qel::bench::stat_cpu_seconds;

// CPU seconds of the process's threads, summed by thread name (threads that ended are not counted).
std::map<std::string, double> thread_cpu_by_name(pid_t pid) {
    std::map<std::string, double> seconds;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (const auto cpu = stat_cpu_seconds(task.path() / "stat")) seconds[name] += *cpu;
    }
    return seconds;
}

struct IdleShare {
    double whole = 0;
    std::map<std::string, double> by_thread;  // shares of one core
};

// The share of one core the process used over `seconds` once its home screen was drawn.
std::optional<IdleShare> idle_share(const fs::path& home, bool quiet, int seconds) {
    std::vector<std::string> argv = {fs::read_symlink("/proc/self/exe").string(), "--child"};
    if (quiet) argv.push_back("--quiet-metrics");
    auto child =
        qel::test::ChildProcess::start(argv, qel::test::isolated_desktop_environment(std::getenv("DISPLAY"), home));
    if (!child || !child->wait_for_prefix("home-drawn ", 60s)) return std::nullopt;
    std::this_thread::sleep_for(3s);  // let the first layout and the start-up threads settle
    const auto before = process_cpu_seconds(child->pid());
    const auto threads_before = thread_cpu_by_name(child->pid());
    const auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const auto after = process_cpu_seconds(child->pid());
    const auto threads_after = thread_cpu_by_name(child->pid());
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    child->signal(SIGTERM);
    (void)child->wait_exit(15s);
    if (!before || !after) return std::nullopt;
    IdleShare share{(*after - *before) / elapsed, {}};
    for (const auto& [name, cpu] : threads_after) {
        const auto earlier = threads_before.find(name);
        share.by_thread[name] = (cpu - (earlier == threads_before.end() ? 0.0 : earlier->second)) / elapsed;
    }
    return share;
}

double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

class BenchApplication final : public qel::app::ApplicationHandle {
public:
    BenchApplication() : shell_(qel::config::build_app_context({}), qel::shell::ShellHandlers{}, "/nonexistent") {}
    qel::shell::Shell& shell() const override { return shell_; }

private:
    mutable qel::shell::FakeShell shell_;
};

// The thread CPU time of one pass of the real worker loop, averaged over `passes` passes a second apart;
// `sampling_share` gets that of the sample alone.
double per_pass_cpu_seconds(int passes, double& sampling_share) {
    using namespace qel;
    auto shared = app::new_runtime_shared(domain::default_settings(), "");
    auto stop = std::make_shared<app::StopFlag>(false);
    auto [sender, receiver] = support::make_channel<app::WorkerSignal>();
    app::MetricsServices services;
    auto ports = app::system_metrics_ports(services, std::make_shared<support::Parker>(), 1000ms, {});
    // The first pass creates the rates' baselines and the list's first walk: time from the second on.
    int done = 0;
    double start = 0;
    double sampling = 0;
    auto sample = std::move(ports.sample);
    ports.sample = [&] {
        const double before = thread_cpu_seconds();
        auto snapshot = sample();
        if (done > 0) sampling += thread_cpu_seconds() - before;
        return snapshot;
    };
    auto park = std::move(ports.park);
    ports.park = [&](std::chrono::milliseconds wait) {
        if (done == 0) start = thread_cpu_seconds();
        if (++done > passes) {
            stop->store(true);
            return;
        }
        park(wait);
    };
    auto application = std::make_shared<BenchApplication>();
    // Registered, so that every pass also reads the snapshot back and emits its event.
    auto runtime = std::make_shared<app::BackgroundRuntime>();
    runtime->shared = shared;
    runtime->stop_flag = stop;
    application->shell().state().manage(app::RegisteredRuntime(runtime));
    app::run_metrics_loop(application, shared, stop, sender, std::move(ports));
    sampling_share = sampling / passes;
    return (thread_cpu_seconds() - start) / passes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--child") {
        qel::test::ObservedAppOptions options;
        if (argc > 2 && std::string(argv[2]) == "--quiet-metrics") options.metrics_period = std::chrono::hours(1);
        const int code = qel::test::run_observed_app(options);
        std::fflush(nullptr);
        std::_Exit(code);
    }
    const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;
    const int rounds = qel::bench::rounds_from(argc, argv, 2, 7);
    const int passes = argc > 3 ? std::max(5, std::atoi(argv[3])) : 30;

    std::unique_ptr<qel::test::VirtualDisplay> display;
    if (!std::getenv("DISPLAY")) {
        std::string why;
        display = qel::test::VirtualDisplay::start(why);
        if (!display) {
            std::fprintf(stderr, "metrics_idle_cost: no display: %s\n", why.c_str());
            return 1;
        }
        setenv("DISPLAY", display->name().c_str(), 1);
    }
    char pattern[] = "/tmp/qel-metrics-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const fs::path home = pattern;
    fs::create_directories(home / "run");
    fs::permissions(home / "run", fs::perms::owner_all);

    double sampling = 0;
    const double pass = per_pass_cpu_seconds(passes, sampling);
    std::printf("one pass of the metrics worker (no player), %d passes a second apart: %.3f ms thread CPU time, "
                "%.3f %% of one core\n  of which the sample alone (performance sampler over /proc): %.3f ms\n",
                passes, pass * 1e3, pass * 100, sampling * 1e3);

    std::printf("CPU of the whole process over %d s with the home page open and no player, %d rounds "
                "interleaved, min / median / max:\n", seconds, rounds);
    std::vector<double> ours, reference;
    std::map<std::string, std::vector<double>> ours_by_thread, reference_by_thread;
    bool ok = true;
    for (int round = 0; round < rounds && ok; ++round) {
        const auto a = idle_share(home, false, seconds);
        const auto b = a ? idle_share(home, true, seconds) : std::nullopt;
        ok = a && b;
        if (!ok) break;
        ours.push_back(a->whole * 100);
        reference.push_back(b->whole * 100);
        for (const auto& [name, share] : a->by_thread) ours_by_thread[name].push_back(share * 100);
        for (const auto& [name, share] : b->by_thread) reference_by_thread[name].push_back(share * 100);
    }
    if (ok) {
        const auto mine = qel::bench::spread_of(ours);
        const auto theirs = qel::bench::spread_of(reference);
        qel::bench::print_spread("metrics worker once a second", mine, &theirs, "% of one core");
        qel::bench::print_spread("reference: one pass an hour", theirs, nullptr, "% of one core");
        std::printf("  added by the worker (medians)      %.3f %% of one core (goal: at most 0.300 %%)\n",
                    mine.median - theirs.median);
        // Where it goes: the threads whose median share differs by a tick's worth or more.
        std::printf("  by thread (median once a second / reference), %% of one core:\n");
        const double tick = 100.0 / double(sysconf(_SC_CLK_TCK)) / seconds;
        for (const auto& [name, shares] : ours_by_thread) {
            const auto other = reference_by_thread.find(name);
            const double mine_median = qel::bench::median(shares);
            const double theirs_median = other == reference_by_thread.end() ? 0.0 : qel::bench::median(other->second);
            if (std::abs(mine_median - theirs_median) >= tick)
                std::printf("    %-16s %.3f / %.3f\n", name.c_str(), mine_median, theirs_median);
        }
    } else {
        std::fprintf(stderr, "metrics_idle_cost: a run failed\n");
    }
    std::fflush(stdout);
    std::error_code ignored;
    fs::remove_all(home, ignored);
    display.reset();
    return ok ? 0 : 1;
}
