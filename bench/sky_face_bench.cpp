// One sky face from a 4096 × 4096 JPEG to the stored 512 × 512 PNG, beside ImageMagick doing the same work
// (`convert in.jpg -filter Triangle -resize 512x512^ -gravity center -extent 512x512 out.png`), in the same run and
// alternating. Each side runs as a child process of its own, so that its wall time and its peak resident memory
// (from wait4) are its alone. Prints the medians and the ratios; goal: at most 0.5 of ImageMagick's time and
// at most 0.5 of its peak memory.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/temp_dir.hpp"
#include "infrastructure/skybox/sky_face_image.hpp"

#include "median.hpp"

namespace {

using qel::bench::median;

using Clock = std::chrono::steady_clock;
constexpr int rounds = 5;
constexpr const char* magick = "/usr/bin/convert";

struct Run {
    double ms;
    double peak_mib;
    bool ok;
};

Run run_child(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const auto started = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return {0, 0, false};
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    return {ms, static_cast<double>(usage.ru_maxrss) / 1024.0, WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

}  // namespace

int main(int argc, char** argv) {
    using namespace qel;
    // The child side: one face, end to end (read, decode, resize, crop, encode, atomic write).
    if (argc == 4 && std::strcmp(argv[1], "--one-face") == 0) {
        auto state = infra::prepare_sky_face_image(argv[3], "ft", argv[2]);
        if (!state) std::fprintf(stderr, "face: %s\n", state.error().code.c_str());
        return state ? 0 : 1;
    }

    test::TempDir dir;
    const auto picture = dir / "in.jpg";
    // A plasma picture: detail everywhere, about 4 MiB at quality 90, within the 8 MiB a picked file may have.
    const std::string make = std::string(magick) + " -seed 11 -size 4096x4096 plasma:fractal -quality 90 '" +
                             picture.string() + "'";
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "cannot make the picture\n");
        return 1;
    }
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    const std::vector<std::string> ours = {self, "--one-face", picture.string(), (dir / "data").string()};
    const std::vector<std::string> theirs = {magick, picture.string(), "-filter", "Triangle", "-resize", "512x512^",
                                             "-gravity", "center", "-extent", "512x512", (dir / "out.png").string()};

    std::vector<double> our_ms, their_ms, our_mib, their_mib;
    for (int round = 0; round < rounds; ++round) {
        const Run a = run_child(ours);
        const Run b = run_child(theirs);
        if (!a.ok || !b.ok) {
            std::fprintf(stderr, "a run failed (ours %d, ImageMagick %d)\n", a.ok, b.ok);
            return 1;
        }
        our_ms.push_back(a.ms);
        their_ms.push_back(b.ms);
        our_mib.push_back(a.peak_mib);
        their_mib.push_back(b.peak_mib);
    }
    const double t_ours = median(our_ms), t_theirs = median(their_ms);
    const double m_ours = median(our_mib), m_theirs = median(their_mib);
    std::printf("sky face from a 4096x4096 JPEG (%zu bytes), median of %d alternating runs\n",
                static_cast<std::size_t>(std::filesystem::file_size(picture)), rounds);
    std::printf("  wall time    qel %8.1f ms   ImageMagick %8.1f ms   ratio %.2f (goal <= 0.50)\n", t_ours, t_theirs,
                t_ours / t_theirs);
    std::printf("  peak memory  qel %8.1f MiB  ImageMagick %8.1f MiB  ratio %.2f (goal <= 0.50)\n", m_ours, m_theirs,
                m_ours / m_theirs);
    return 0;
}
