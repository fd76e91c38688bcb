// Downloads a 64 MiB installer from the local TLS server into the installer folder, beside `curl -s -o` of the
// same address with the same trust and connect-to mapping (the floor), in the same run and alternating, and
// prints the median wall times and their ratio (goal: at most 1.2).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/process_runner.hpp"
#include "common/temp_dir.hpp"
#include "common/tls_test_server.hpp"
#include "domain/official_web.hpp"
#include "infrastructure/installer/installer_download.hpp"

#include "median.hpp"

namespace {

using qel::bench::median;

using Clock = std::chrono::steady_clock;
constexpr std::uint64_t installer_bytes = 67'108'864;
constexpr int rounds = 7;

}  // namespace

int main() {
    using namespace qel;
    test::TlsTestServer server([](const test::TlsRequest&) {
        test::TlsReply reply;
        reply.head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(installer_bytes) + "\r\n\r\n";
        reply.generated_bytes = installer_bytes;
        return reply;
    });
    if (!server.ok()) {
        std::fprintf(stderr, "server: %s\n", server.error().c_str());
        return 1;
    }
    test::TempDir base;
    infra::InstallerDownloadOptions options;
    options.ca_file = test::test_tls().ca_file;
    options.connect_to = {server.connect_to_all()};
    const auto folder = base / std::string(infra::installer_folder_name);
    const auto curl_file = folder / "curl-floor.exe";
    const std::vector<std::string> curl = {
        "/usr/bin/curl", "-s", "-o", curl_file.string(), "--cacert", options.ca_file->string(),
        "--connect-to", server.connect_to_all(), domain::installer_download_address()};

    std::vector<double> ours;
    std::vector<double> floor;
    for (int round = 0; round < rounds; ++round) {
        auto started = Clock::now();
        const auto result = infra::download_official_installer(base.path(), options);
        ours.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
        if (!result || std::filesystem::file_size(*result) != installer_bytes) {
            std::fprintf(stderr, "download failed: %s\n", result ? "wrong size" : result.error().code.c_str());
            return 1;
        }
        std::filesystem::remove(*result);

        started = Clock::now();
        const auto outcome = test::run_process(curl, test::minimal_environment(), std::chrono::seconds(120));
        floor.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
        if (outcome.exit_code != 0 || std::filesystem::file_size(curl_file) != installer_bytes) {
            std::fprintf(stderr, "curl failed (%d): %s\n", outcome.exit_code, outcome.err.c_str());
            return 1;
        }
        std::filesystem::remove(curl_file);
    }
    const double our_ms = median(ours);
    const double floor_ms = median(floor);
    std::printf("installer download, 64 MiB over local TLS, median of %d rounds\n", rounds);
    std::printf("  download_official_installer: %8.1f ms\n", our_ms);
    std::printf("  curl -s -o (floor):          %8.1f ms\n", floor_ms);
    std::printf("  ratio: %.2fx (goal <= 1.20x)\n", our_ms / floor_ms);
    return 0;
}
