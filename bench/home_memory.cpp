// Memory and idle CPU of the app showing its home screen, beside the same built page in Debian's Chromium:
//
//   home_memory [pairs] [idle seconds] [rest seconds]   (defaults 7, 60 and 10; starts its own Xvfb + openbox
//                                                        when DISPLAY is not set)
//
// Each pair starts, one after the other:
//   Qel        build/qel in the desktop mode, with a fresh application-data folder and home;
//   reference  `chromium --app=http://127.0.0.1:PORT/index.html` with a fresh profile, the page being the built
//              front end (web/dist) served by this benchmark on the loopback address. Outside the desktop app the
//              page draws its home screen without the bootstrap.
// Both windows are 1320 x 860; the order within a pair alternates. Memory is read from /proc/PID/smaps_rollup and
// summed over the started process and all its descendants (the web, network and GPU processes): the proportional
// set size (Pss), the resident set (Rss) and the unique set (Private_Clean + Private_Dirty). Pss splits shared
// pages among every process that maps them, so it drops when other WebKitGTK processes run on the machine: their
// number is printed. A run has settled when three Pss readings 500 ms apart, after the first 3 s, differ by less
// than 1 %; its last reading counts. Then, after a rest in which the tail of the start-up (late layout, the
// first collections of the script engine) passes for both alike, the CPU time (utime + stime) of the same tree
// is read over the idle window, the page left alone. Min / median / max of the pairs, then the ratios of the
// medians, which come last.

#include <signal.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "proc_cpu.hpp"
#include "rounds.hpp"
#include "shell/xvfb_helpers.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The parent of every process, from /proc/PID/stat (the field after the parenthesised name).
std::map<pid_t, pid_t> parents() {
    std::map<pid_t, pid_t> out;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        std::ifstream in(entry.path() / "stat");
        std::string line;
        if (!std::getline(in, line)) continue;
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        if (rest >> state >> parent) out[std::stoi(name)] = parent;
    }
    return out;
}

struct Memory {
    long pss = 0;  // KiB
    long rss = 0;
    long uss = 0;
};

// The memory of one process from smaps_rollup; zeros when it is gone.
Memory memory_kib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    Memory memory;
    long value = 0;
    while (in >> key) {
        if (key == "Pss:" && in >> value) memory.pss = value;
        else if (key == "Rss:" && in >> value) memory.rss = value;
        else if ((key == "Private_Clean:" || key == "Private_Dirty:") && in >> value) memory.uss += value;
        in.ignore(1 << 16, '\n');
    }
    return memory;
}

std::set<pid_t> process_tree(pid_t root) {
    const auto parent_of = parents();
    std::set<pid_t> tree = {root};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, parent] : parent_of)
            if (tree.contains(parent) && tree.insert(pid).second) grew = true;
    }
    return tree;
}

// WebKitGTK's web and network processes on the machine outside `tree`.
int other_webkit_processes(const std::set<pid_t>& tree) {
    int count = 0;
    for (const auto& [pid, parent] : parents()) {
        if (tree.contains(pid)) continue;
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name.starts_with("WebKit")) ++count;
    }
    return count;
}

struct Reading {
    double pss_mib = 0;
    double rss_mib = 0;
    double uss_mib = 0;
    int processes = 0;
    int other_webkit = 0;
    double idle_cpu_percent = 0;  // of one core
};

Reading tree_memory(pid_t root) {
    const auto tree = process_tree(root);
    Memory sum;
    for (pid_t pid : tree) {
        const auto memory = memory_kib(pid);
        sum.pss += memory.pss;
        sum.rss += memory.rss;
        sum.uss += memory.uss;
    }
    Reading reading;
    reading.pss_mib = static_cast<double>(sum.pss) / 1024.0;
    reading.rss_mib = static_cast<double>(sum.rss) / 1024.0;
    reading.uss_mib = static_cast<double>(sum.uss) / 1024.0;
    reading.processes = static_cast<int>(tree.size());
    reading.other_webkit = other_webkit_processes(tree);
    return reading;
}

std::optional<Reading> settled(pid_t root) {
    std::this_thread::sleep_for(3s);
    std::vector<double> last;
    for (int i = 0; i < 120; ++i) {
        const auto reading = tree_memory(root);
        last.push_back(reading.pss_mib);
        if (last.size() >= 3) {
            const auto [low, high] = std::minmax_element(last.end() - 3, last.end());
            if (*low > 0 && (*high - *low) / *low < 0.01) return reading;
        }
        std::this_thread::sleep_for(500ms);
    }
    return std::nullopt;
}

// The share of one core the tree used over `seconds`, counting the processes that lived through the window.
double idle_cpu_percent(pid_t root, int seconds) {
    std::map<pid_t, double> before;
    for (pid_t pid : process_tree(root))
        if (const auto cpu = qel::bench::process_cpu_seconds(pid)) before[pid] = *cpu;
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    double used = 0;
    for (pid_t pid : process_tree(root)) {
        const auto earlier = before.find(pid);
        const auto cpu = qel::bench::process_cpu_seconds(pid);
        if (cpu && earlier != before.end()) used += *cpu - earlier->second;
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return used / elapsed * 100.0;
}

fs::path fresh_folder(const fs::path& root, const std::string& name) {
    const auto folder = root / name;
    fs::remove_all(folder);
    fs::create_directories(folder / "run");
    fs::permissions(folder / "run", fs::perms::owner_all);
    return folder;
}

std::optional<Reading> measure(const std::vector<std::string>& argv,
                               const std::map<std::string, std::optional<std::string>>& env, const char* name,
                               int idle_seconds, int rest_seconds) {
    auto child = qel::test::ChildProcess::start(argv, env);
    if (!child) {
        std::fprintf(stderr, "home_memory: %s does not start\n", name);
        return std::nullopt;
    }
    auto reading = settled(child->pid());
    if (reading) {
        std::this_thread::sleep_for(std::chrono::seconds(rest_seconds));
        reading->idle_cpu_percent = idle_cpu_percent(child->pid(), idle_seconds);
    }
    child->signal(SIGTERM);
    if (!child->wait_exit(15s)) child->signal(SIGKILL);
    (void)child->wait_exit(5s);
    if (!reading) std::fprintf(stderr, "home_memory: %s did not settle\n", name);
    return reading;
}

}  // namespace

int main(int argc, char** argv) {
    const int pairs = qel::bench::rounds_from(argc, argv, 1, 7);
    const int idle_seconds = argc > 2 ? std::max(5, std::atoi(argv[2])) : 60;
    const int rest_seconds = argc > 3 ? std::max(0, std::atoi(argv[3])) : 10;
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const fs::path qel = self.parent_path().parent_path() / "qel";
    const fs::path dist = QEL_WEB_DIST_DIR;
    const auto chromium = qel::test::find_program("chromium");
    if (!fs::exists(qel) || !fs::exists(dist / "index.html") || !chromium) {
        std::fprintf(stderr, "home_memory: needs %s, %s/index.html and chromium\n", qel.c_str(), dist.c_str());
        return 1;
    }

    std::unique_ptr<qel::test::VirtualDisplay> display;
    if (!std::getenv("DISPLAY")) {
        std::string why;
        display = qel::test::VirtualDisplay::start(why);
        if (!display) {
            std::fprintf(stderr, "home_memory: no display: %s\n", why.c_str());
            return 1;
        }
        setenv("DISPLAY", display->name().c_str(), 1);
    }

    httplib::Server server;
    server.set_mount_point("/", dist.string());
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });

    char pattern[] = "/tmp/qel-memory-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const fs::path root = pattern;
    const std::string page = "http://127.0.0.1:" + std::to_string(port) + "/index.html";

    std::vector<Reading> ours, reference;
    bool ok = true;
    for (int i = 0; i < pairs && ok; ++i) {
        const auto run_qel = [&] {
            const auto home = fresh_folder(root, "qel-home");
            return measure({qel.string()}, qel::test::isolated_desktop_environment(std::getenv("DISPLAY"), home),
                           "qel", idle_seconds, rest_seconds);
        };
        const auto run_chromium = [&] {
            const auto profile = fresh_folder(root, "chromium-home");
            std::vector<std::string> args = {chromium->string(), "--app=" + page,
                                             "--user-data-dir=" + (profile / "profile").string(), "--no-first-run",
                                             "--no-default-browser-check", "--password-store=basic",
                                             "--window-size=1320,860"};
            if (geteuid() == 0) args.push_back("--no-sandbox");  // Chromium refuses to run as root with its sandbox
            return measure(args, qel::test::isolated_desktop_environment(std::getenv("DISPLAY"), profile),
                           "chromium", idle_seconds, rest_seconds);
        };
        std::optional<Reading> app, browser;
        if (i % 2 == 0) {
            app = run_qel();
            browser = app ? run_chromium() : std::nullopt;
        } else {
            browser = run_chromium();
            app = browser ? run_qel() : std::nullopt;
        }
        ok = app && browser;
        if (!ok) break;
        ours.push_back(*app);
        reference.push_back(*browser);
    }
    server.stop();
    serving.join();
    std::error_code ignored;
    fs::remove_all(root, ignored);
    display.reset();
    if (!ok) return 1;

    using qel::bench::print_spread;
    const auto spread = [](const std::vector<Reading>& readings, double Reading::*member) {
        std::vector<double> values;
        for (const auto& reading : readings) values.push_back(reading.*member);
        return qel::bench::spread_of(values);
    };
    const auto count_of = [](const std::vector<Reading>& readings, int Reading::*member) {
        int most = 0;
        for (const auto& reading : readings) most = std::max(most, reading.*member);
        return most;
    };
    std::printf("home screen shown and settled, summed over the process tree, %d pairs, min / median / max\n",
                pairs);
    std::printf("  processes: Qel %d, chromium %d; other WebKit processes on the machine: at most %d beside Qel, "
                "%d beside chromium%s\n",
                count_of(ours, &Reading::processes), count_of(reference, &Reading::processes),
                count_of(ours, &Reading::other_webkit), count_of(reference, &Reading::other_webkit),
                count_of(ours, &Reading::other_webkit) > 0 ? " (Qel's PSS is then lower than alone)" : "");
    const struct {
        const char* title;
        double Reading::*member;
        const char* unit;
    } figures[] = {{"PSS", &Reading::pss_mib, "MiB"},
                   {"RSS", &Reading::rss_mib, "MiB"},
                   {"USS", &Reading::uss_mib, "MiB"},
                   {"idle CPU", &Reading::idle_cpu_percent, "% of one core"}};
    std::vector<double> ratios;
    for (const auto& figure : figures) {
        const auto a = spread(ours, figure.member), b = spread(reference, figure.member);
        std::printf(" %s%s\n", figure.title,
                    figure.member == &Reading::idle_cpu_percent
                        ? (" over " + std::to_string(idle_seconds) + " s, the page left alone, after a rest of " +
                           std::to_string(rest_seconds) + " s")
                              .c_str()
                        : "");
        print_spread("Qel (build/qel)", a, &b, figure.unit);
        print_spread("reference: chromium --app", b, nullptr, figure.unit);
        ratios.push_back(b.median > 0 ? a.median / b.median : 0);
    }
    std::printf("ratio: PSS %.2fx, RSS %.2fx, USS %.2fx, idle CPU %.2fx (goal for idle CPU: at most 1.0x)\n",
                ratios[0], ratios[1], ratios[2], ratios[3]);
    return 0;
}
