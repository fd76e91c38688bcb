#pragma once
// Fair measurement for the benchmarks: contenders run in turn within each round (so a machine that gets busier
// or quieter meets them all alike), at least 7 rounds, and each figure is printed as min / median / max beside
// its reference. Whole processes are started without a shell, their standard output drained through a pipe so
// that a reader that stops early when its output goes nowhere (GNU grep on /dev/null) still reads everything.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "median.hpp"

extern char** environ;

namespace qel::bench {

inline constexpr int kLeastRounds = 7;

struct Spread {
    double min = 0;
    double median = 0;
    double max = 0;
};

inline Spread spread_of(const std::vector<double>& values) {
    if (values.empty()) return {};
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return Spread{*low, median(values), *high};
}

// The rounds asked for on the command line (argv[index]), never fewer than kLeastRounds.
inline int rounds_from(int argc, char** argv, int index, int fallback) {
    const int asked = argc > index ? std::atoi(argv[index]) : fallback;
    return std::max(kLeastRounds, asked);
}

// Each contender once per round, in turn, for `rounds` rounds: the wall time of each run in ms, by contender.
// A failed run ends the benchmark.
inline std::vector<Spread> interleaved_ms(int rounds, const std::vector<std::function<bool()>>& contenders) {
    std::vector<std::vector<double>> times(contenders.size());
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < contenders.size(); ++i) {
            const auto start = std::chrono::steady_clock::now();
            if (!contenders[i]()) {
                std::fprintf(stderr, "a run failed (contender %zu, round %d)\n", i, round);
                std::exit(1);
            }
            times[i].push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
    }
    std::vector<Spread> spreads;
    for (const auto& values : times) spreads.push_back(spread_of(values));
    return spreads;
}

// One line: the label, min / median / max in `unit`, and the ratio of the medians to the reference's, if any.
inline void print_spread(const char* label, const Spread& s, const Spread* reference, const char* unit = "ms") {
    std::printf("  %-42s %9.3f / %9.3f / %9.3f %s", label, s.min, s.median, s.max, unit);
    if (reference && reference->median > 0) std::printf("   ratio %.2f", s.median / reference->median);
    std::printf("\n");
}

// Runs `argv` as a whole process, found on PATH when the name has no slash, with no shell: standard output into
// a pipe read to its end (and kept in `output` when given), standard error to /dev/null. True when it exits
// with 0.
inline bool run_whole_process(const std::vector<std::string>& argv, std::string* output = nullptr) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return false;
    }
    char buffer[65536];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;) {
        if (output) output->append(buffer, static_cast<std::size_t>(got));
    }
    ::close(out[0]);
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// This benchmark program, for runs of its own code as a whole process beside a reference program.
inline std::string self_program() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

}  // namespace qel::bench
