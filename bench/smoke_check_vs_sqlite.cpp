// The smoke check as a whole process beside the smallest process that touches the same database:
//
//   smoke_check_vs_sqlite [pairs]     (default 41; build/qel is taken from beside this benchmark's folder)
//
// Each pair runs `qel --smoke-check` and `sqlite3 launcher.sqlite3 'pragma user_version'` on the same warm
// application-data folder, one right after the other (the order alternates from pair to pair), and records for
// each the wall time from the start request to the reaped exit, its CPU time (user + system, from the reaped
// child's usage) and its peak resident memory (ru_maxrss). Min / median / max of the pairs, then the ratios of
// the medians (goal: at most 2 for CPU and for memory); the ratio line comes last.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "rounds.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Sample {
    double ms = 0;
    double cpu_ms = 0;
    double peak_mb = 0;
};

// Runs argv with standard output on /dev/null; none when it cannot start or does not exit with 0.
bool run(const std::vector<std::string>& argv, char** environment, Sample& sample) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environment);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return false;
    sample.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    sample.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + t.tv_usec / 1e3; };
    sample.cpu_ms = ms(usage.ru_utime) + ms(usage.ru_stime);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int pairs = qel::bench::rounds_from(argc, argv, 1, 41);
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const fs::path qel = self.parent_path().parent_path() / "qel";
    const char* sqlite = "/usr/bin/sqlite3";
    if (!fs::exists(qel) || !fs::exists(sqlite)) {
        std::fprintf(stderr, "smoke_check_vs_sqlite: needs %s and %s\n", qel.c_str(), sqlite);
        return 1;
    }
    char pattern[] = "/tmp/qel-smoke-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const fs::path root = pattern;
    const std::string appdata = "APPDATA=" + root.string();
    const std::string prefix = "WINEPREFIX=" + (root / "no-prefix").string();
    const char* path = std::getenv("PATH");
    const std::string path_variable = std::string("PATH=") + (path ? path : "/usr/bin:/bin");
    std::vector<char*> environment = {const_cast<char*>(appdata.c_str()), const_cast<char*>(prefix.c_str()),
                                      const_cast<char*>(path_variable.c_str()), nullptr};
    const std::vector<std::string> smoke = {qel.string(), "--smoke-check"};
    const std::vector<std::string> reference = {
        sqlite, "-init", "/dev/null", (root / "xyz.tolvane.qel" / "launcher.sqlite3").string(), "pragma user_version"};

    // The first smoke check creates the folder, the settings and the database; both then run warm.
    Sample warm;
    if (!run(smoke, environment.data(), warm) || !run(reference, environment.data(), warm)) {
        std::fprintf(stderr, "smoke_check_vs_sqlite: a warm-up run failed\n");
        return 1;
    }
    std::vector<double> ours_ms, ours_cpu, ours_mb, ref_ms, ref_cpu, ref_mb;
    for (int i = 0; i < pairs; ++i) {
        Sample a, b;
        const bool ok = i % 2 ? run(reference, environment.data(), b) && run(smoke, environment.data(), a)
                              : run(smoke, environment.data(), a) && run(reference, environment.data(), b);
        if (!ok) {
            std::fprintf(stderr, "smoke_check_vs_sqlite: a run failed\n");
            return 1;
        }
        ours_ms.push_back(a.ms);
        ours_cpu.push_back(a.cpu_ms);
        ours_mb.push_back(a.peak_mb);
        ref_ms.push_back(b.ms);
        ref_cpu.push_back(b.cpu_ms);
        ref_mb.push_back(b.peak_mb);
    }
    std::error_code ignored;
    fs::remove_all(root, ignored);

    using qel::bench::print_spread;
    using qel::bench::spread_of;
    const auto wall = spread_of(ours_ms), wall_ref = spread_of(ref_ms);
    const auto cpu = spread_of(ours_cpu), cpu_ref = spread_of(ref_cpu);
    const auto peak = spread_of(ours_mb), peak_ref = spread_of(ref_mb);
    std::printf("whole processes, %d pairs, min / median / max:\n", pairs);
    std::printf(" wall time, start to reaped exit\n");
    print_spread("qel --smoke-check", wall, &wall_ref);
    print_spread("reference: sqlite3 'pragma user_version'", wall_ref, nullptr);
    std::printf(" CPU time, user + system\n");
    print_spread("qel --smoke-check", cpu, &cpu_ref);
    print_spread("reference: sqlite3 'pragma user_version'", cpu_ref, nullptr);
    std::printf(" peak resident memory\n");
    print_spread("qel --smoke-check", peak, &peak_ref, "MiB");
    print_spread("reference: sqlite3 'pragma user_version'", peak_ref, nullptr, "MiB");
    std::printf("ratio: wall %.2fx, CPU %.2fx, peak memory %.2fx (goal: CPU and memory at most 2x)\n",
                wall.median / wall_ref.median, cpu.median / cpu_ref.median, peak.median / peak_ref.median);
    return 0;
}
