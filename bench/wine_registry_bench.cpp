// Reads large generated Wine hives and sets the time per megabyte beside two references measured in the same
// run over the same file: `wc -l` (reading it once and counting lines, the floor of any line reader) and
// `grep -c '='` (reading it and matching every line). All three run as whole processes (this program reads the
// hive in a run of its own), in turn within each round, their output drained through a pipe: GNU grep stops at
// the first match when its output is /dev/null, and would then read a few blocks of the file.
//
// Two hives: one whose asked-for key holds 200,000 values (a bloated or hostile key, where a reader that compares
// each value with every earlier one takes minutes), and one of about 64 MiB of ordinary keys with the asked-for
// key at its end. Run build/bench/wine_registry_bench [rounds] (at least 7).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/temp_dir.hpp"
#include "platform/linux/wine/wine_registry.hpp"
#include "rounds.hpp"

namespace {

namespace fs = std::filesystem;

const std::string wanted_key = "Software\\Classes\\roblox";

void write_many_values_hive(const fs::path& file, int values) {
    std::ofstream out(file, std::ios::binary);
    out << "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1-5-21\n\n";
    out << "[Software\\\\Classes\\\\roblox] 1700000000\n#time=1d9a0b0c0d0e0f0\n@=\"URL: Roblox Protocol\"\n";
    for (int i = 0; i < values; ++i) out << "\"Value" << i << "\"=\"data " << i << "\"\n";
    out << "\"URL Protocol\"=\"\"\n";
}

void write_large_hive(const fs::path& file, std::uintmax_t bytes) {
    std::ofstream out(file, std::ios::binary);
    out << "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1-5-21\n\n";
    for (int key = 0; static_cast<std::uintmax_t>(out.tellp()) < bytes; ++key) {
        out << "[Software\\\\Vendor" << key % 97 << "\\\\Product" << key << "] 1700000000\n#time=1d9a0b0c0d0e0f0\n";
        out << "@=\"default of " << key << "\"\n\"Path\"=str(2):\"%ProgramFiles%\\\\Vendor\\\\" << key << "\"\n";
        out << "\"Count\"=dword:" << "0000" << (1000 + key % 9000) << "\n";
        out << "\"Blob\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,17,18,\\\n"
               "  19,1a,1b,1c,1d,1e,1f\n\n";
    }
    out << "[Software\\\\Classes\\\\roblox] 1700000000\n@=\"URL: Roblox Protocol\"\n\"URL Protocol\"=\"\"\n";
}

bool read_hive(const fs::path& file) {
    const std::vector<std::string> keys = {wanted_key};
    const auto snapshot = qel::platform::read_wine_hive(file, keys);
    return snapshot.state == qel::platform::RegistryStoreState::ok && snapshot.find_key(wanted_key) != nullptr &&
           snapshot.find_key(wanted_key)->find_value("url protocol") != nullptr;
}

void measure(const char* title, const fs::path& file, int rounds) {
    using qel::bench::run_whole_process;
    const std::string program = qel::bench::self_program();
    const auto ours = [&] { return run_whole_process({program, "--read-hive", file.string()}); };
    const auto floor = [&] { return run_whole_process({"wc", "-l", file.string()}); };
    const auto matcher = [&] { return run_whole_process({"grep", "-c", "=", file.string()}); };
    // Once each beforehand, so that every run reads from the page cache.
    if (!ours() || !floor() || !matcher()) {
        std::fprintf(stderr, "%s: the reader or a reference failed\n", title);
        std::exit(1);
    }
    const double megabytes = static_cast<double>(fs::file_size(file)) / (1024.0 * 1024.0);
    const auto times = qel::bench::interleaved_ms(rounds, {ours, floor, matcher});
    std::printf("%s: %.1f MiB, whole processes, %d rounds interleaved, min / median / max\n", title, megabytes,
                rounds);
    qel::bench::print_spread("read_wine_hive (this program)", times[0], nullptr);
    qel::bench::print_spread("wc -l (floor)", times[1], nullptr);
    qel::bench::print_spread("grep -c '='", times[2], nullptr);
    std::printf("  per MiB (medians): ours %.2f ms, wc %.2f ms, grep %.2f ms; ratio to wc %.2f, to grep %.2f\n",
                times[0].median / megabytes, times[1].median / megabytes, times[2].median / megabytes,
                times[0].median / times[1].median, times[0].median / times[2].median);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--read-hive") return read_hive(argv[2]) ? 0 : 1;
    const int rounds = qel::bench::rounds_from(argc, argv, 1, 7);
    qel::test::TempDir dir;
    const fs::path many = dir / "many-values.reg";
    const fs::path large = dir / "large.reg";
    write_many_values_hive(many, 200'000);
    write_large_hive(large, 64ull * 1024 * 1024);
    measure("one key of 200,000 values", many, rounds);
    measure("ordinary keys", large, rounds);
    return 0;
}
