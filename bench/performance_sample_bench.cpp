// The performance sampler over this machine's processes with no player running, as the machine is and with 300
// and 3,000 more processes (idle children of this program), beside references measured in the same run:
//
//   in process, thread CPU time per pass: the metrics worker's sampler (one sampler, pass after pass, its
//     periodic full walks included) beside one walk of /proc that reads each process's exe link, which is what
//     every pass cost before the list was remembered (goal: at most 5 ms at 3,000, half a percent of a core at
//     one pass a second);
//   whole processes, wall time: a one-shot sample (a run of this program) beside `ps -e -o pid,comm`.
//
// Contenders run in turn within each round; min / median / max. Run build/bench/performance_sample_bench
// [rounds] (at least 7).

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "infrastructure/performance/one_shot_sample.hpp"
#include "infrastructure/performance/performance_sampler.hpp"
#include "rounds.hpp"

namespace {

constexpr int passes_per_round = 60;  // two full walks of the remembered list among them

double thread_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The walk every pass made before: each numeric folder of /proc and its exe link.
bool walk_reading_every_exe_link() {
    DIR* proc = ::opendir("/proc");
    if (!proc) return false;
    char target[4096];
    while (const dirent* entry = ::readdir(proc)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
        const std::string link = std::string(entry->d_name) + "/exe";
        (void)::readlinkat(::dirfd(proc), link.c_str(), target, sizeof target);
    }
    ::closedir(proc);
    return true;
}

// Idle processes that stay until killed: copies of this program that wait for a signal.
std::vector<pid_t> start_idle_processes(int count) {
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::pause();
            ::_exit(0);
        }
        if (child < 0) break;
        children.push_back(child);
    }
    return children;
}

void stop(std::vector<pid_t>& children) {
    for (const pid_t child : children) ::kill(child, SIGKILL);
    for (const pid_t child : children) ::waitpid(child, nullptr, 0);
    children.clear();
}

void measure(const char* title, int rounds) {
    auto sampler = qel::infra::new_performance_sampler();
    std::string state = qel::infra::sample_performance(sampler).robloxState;  // the first list walks
    const auto listed = qel::platform::system_process_source()->list_processes().entries.size();
    std::vector<double> worker, before;
    const std::string program = qel::bench::self_program();
    const auto one_shot = [&] { return qel::bench::run_whole_process({program, "--one-shot"}); };
    const auto ps = [&] { return qel::bench::run_whole_process({"ps", "-e", "-o", "pid,comm"}); };
    std::vector<std::function<bool()>> contenders = {
        [&] {
            const double start = thread_cpu_ms();
            for (int i = 0; i < passes_per_round; ++i) state = qel::infra::sample_performance(sampler).robloxState;
            worker.push_back((thread_cpu_ms() - start) / passes_per_round);
            return true;
        },
        [&] {
            const double start = thread_cpu_ms();
            const bool ok = walk_reading_every_exe_link();
            before.push_back(thread_cpu_ms() - start);
            return ok;
        },
        one_shot,
        ps,
    };
    const auto wall = qel::bench::interleaved_ms(rounds, contenders);
    qel::infra::close_performance_sampler(sampler);
    const auto ours = qel::bench::spread_of(worker);
    const auto reference = qel::bench::spread_of(before);
    std::printf("%s: %zu processes listed, state %s, %d rounds interleaved, min / median / max\n", title, listed,
                state.c_str(), rounds);
    std::printf(" thread CPU per pass, in process:\n");
    qel::bench::print_spread("metrics worker's sampler", ours, &reference);
    qel::bench::print_spread("walk reading every exe link", reference, nullptr);
    std::printf("   = %.3f %% of one core at one pass a second (goal at 3,000: at most 0.5 %%)\n", ours.median / 10);
    std::printf(" wall time, whole processes:\n");
    qel::bench::print_spread("one-shot sample (this program)", wall[2], &wall[3]);
    qel::bench::print_spread("ps -e -o pid,comm", wall[3], nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--one-shot") {
        return qel::infra::take_one_shot_sample().robloxState.empty() ? 1 : 0;
    }
    const int rounds = qel::bench::rounds_from(argc, argv, 1, 7);
    measure("as the machine is", rounds);
    for (const int extra : {300, 3000}) {
        auto children = start_idle_processes(extra);
        if (static_cast<int>(children.size()) != extra) {
            std::fprintf(stderr, "could start only %zu processes\n", children.size());
            stop(children);
            return 1;
        }
        const std::string title = "with " + std::to_string(extra) + " more processes";
        measure(title.c_str(), rounds);
        stop(children);
    }
    return 0;
}
