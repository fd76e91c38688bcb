// One performance sample with no player running, over this machine's processes, beside `ps -e -o pid,comm`
// (procps) measured in the same run. Both figures are CPU time (user + system) per run: the sampler's from this
// process's own usage, ps's from its children's usage, start-up included. Goal: the sample costs at most 0.3
// of ps.
//
// Run build/bench/performance_sample_bench [rounds].

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "infrastructure/performance/performance_sampler.hpp"

extern char** environ;

namespace {

double cpu_ms(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

bool run_ps() {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char ps[] = "ps", e[] = "-e", o[] = "-o", format[] = "pid,comm";
    char* argv[] = {ps, e, o, format, nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, "ps", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;

    // Each sample is a one-shot sample: a fresh sampler, so nothing is cached between them.
    const auto listed = qel::platform::system_process_source()->list_processes().entries.size();
    const double sampler_start = cpu_ms(RUSAGE_SELF);
    std::string state;
    for (int i = 0; i < rounds; ++i) {
        auto sampler = qel::infra::new_performance_sampler();
        state = qel::infra::sample_performance(sampler).robloxState;
        qel::infra::close_performance_sampler(sampler);
    }
    const double sampler_ms = (cpu_ms(RUSAGE_SELF) - sampler_start) / rounds;

    const double ps_start = cpu_ms(RUSAGE_CHILDREN);
    for (int i = 0; i < rounds; ++i) {
        if (!run_ps()) {
            std::fprintf(stderr, "ps -e -o pid,comm failed (is procps installed?)\n");
            return 1;
        }
    }
    const double ps_ms = (cpu_ms(RUSAGE_CHILDREN) - ps_start) / rounds;

    std::printf("processes listed: %zu, state: %s, rounds: %d\n", listed, state.c_str(), rounds);
    std::printf("sample_performance          %8.3f ms CPU per sample\n", sampler_ms);
    std::printf("ps -e -o pid,comm           %8.3f ms CPU per run (reference)\n", ps_ms);
    std::printf("ratio                       %8.3f (goal: at most 0.3)\n", ps_ms > 0 ? sampler_ms / ps_ms : 0.0);
    return 0;
}
