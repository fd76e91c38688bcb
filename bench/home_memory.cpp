// Memory of the app showing its home screen, beside the same built page in Debian's Chromium:
//
//   home_memory [pairs]     (default 3; starts its own Xvfb + openbox when DISPLAY is not set)
//
// Each pair starts, one after the other:
//   Qel        build/qel in the desktop mode, with a fresh application-data folder and home;
//   reference  `chromium --app=http://127.0.0.1:PORT/index.html` with a fresh profile, the page being the built
//              front end (web/dist) served by this benchmark on the loopback address. Outside the desktop app the
//              page draws its home screen without the bootstrap.
// Both windows are 1320 x 860. Memory is the proportional set size (Pss of /proc/PID/smaps_rollup) summed over
// the started process and all its descendants (the web, network and GPU processes). A run has settled when three
// readings 500 ms apart, after the first 3 s, differ by less than 1 %; its last reading counts. Medians of the
// pairs, then the ratio, which comes last.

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

#include "median.hpp"
#include "shell/xvfb_helpers.hpp"

namespace {

using qel::bench::median;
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

// Pss in KiB of one process; 0 when it is gone.
long pss_kib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    long value = 0;
    while (in >> key) {
        if (key == "Pss:") {
            in >> value;
            return value;
        }
        in.ignore(1 << 16, '\n');
    }
    return 0;
}

struct Reading {
    double mib = 0;
    int processes = 0;
};

Reading tree_pss(pid_t root) {
    const auto parent_of = parents();
    std::set<pid_t> tree = {root};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, parent] : parent_of)
            if (tree.contains(parent) && tree.insert(pid).second) grew = true;
    }
    long kib = 0;
    for (pid_t pid : tree) kib += pss_kib(pid);
    return {static_cast<double>(kib) / 1024.0, static_cast<int>(tree.size())};
}

std::optional<Reading> settled_pss(pid_t root) {
    std::this_thread::sleep_for(3s);
    std::vector<double> last;
    for (int i = 0; i < 120; ++i) {
        const auto reading = tree_pss(root);
        last.push_back(reading.mib);
        if (last.size() >= 3) {
            const auto [low, high] = std::minmax_element(last.end() - 3, last.end());
            if (*low > 0 && (*high - *low) / *low < 0.01) return reading;
        }
        std::this_thread::sleep_for(500ms);
    }
    return std::nullopt;
}

fs::path fresh_folder(const fs::path& root, const std::string& name) {
    const auto folder = root / name;
    fs::remove_all(folder);
    fs::create_directories(folder / "run");
    fs::permissions(folder / "run", fs::perms::owner_all);
    return folder;
}

std::optional<Reading> measure(const std::vector<std::string>& argv,
                               const std::map<std::string, std::optional<std::string>>& env, const char* name) {
    auto child = qel::test::ChildProcess::start(argv, env);
    if (!child) {
        std::fprintf(stderr, "home_memory: %s does not start\n", name);
        return std::nullopt;
    }
    auto reading = settled_pss(child->pid());
    child->signal(SIGTERM);
    if (!child->wait_exit(15s)) child->signal(SIGKILL);
    (void)child->wait_exit(5s);
    if (!reading) std::fprintf(stderr, "home_memory: %s did not settle\n", name);
    return reading;
}

}  // namespace

int main(int argc, char** argv) {
    const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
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

    std::vector<double> ours, reference;
    Reading last_ours, last_reference;
    bool ok = true;
    for (int i = 0; i < pairs && ok; ++i) {
        const auto home = fresh_folder(root, "qel-home");
        const auto app = measure({qel.string()}, qel::test::isolated_desktop_environment(std::getenv("DISPLAY"), home),
                                 "qel");
        const auto profile = fresh_folder(root, "chromium-home");
        std::vector<std::string> args = {chromium->string(), "--app=" + page, "--user-data-dir=" + (profile / "profile").string(),
                                         "--no-first-run", "--no-default-browser-check", "--password-store=basic",
                                         "--window-size=1320,860"};
        if (geteuid() == 0) args.push_back("--no-sandbox");  // Chromium refuses to run as root with its sandbox
        const auto browser = measure(args, qel::test::isolated_desktop_environment(std::getenv("DISPLAY"), profile),
                                     "chromium");
        ok = app && browser;
        if (!ok) break;
        ours.push_back(app->mib);
        reference.push_back(browser->mib);
        last_ours = *app;
        last_reference = *browser;
    }
    server.stop();
    serving.join();
    std::error_code ignored;
    fs::remove_all(root, ignored);
    display.reset();
    if (!ok) return 1;

    const double a = median(ours), b = median(reference);
    std::printf("PSS summed over the process tree, home screen shown and settled, median of %d pairs:\n", pairs);
    std::printf("  Qel (build/qel)                        %7.1f MiB   (%d processes)\n", a, last_ours.processes);
    std::printf("  reference: chromium --app, same page   %7.1f MiB   (%d processes)\n", b, last_reference.processes);
    std::printf("ratio: %.2fx\n", a / b);
    return 0;
}
