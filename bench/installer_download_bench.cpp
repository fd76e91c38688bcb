// Downloads a 64 MiB installer from the local TLS server into the installer folder, beside `curl -s -o` of the
// same address with the same trust and connect-to mapping (the floor). Both run as whole processes (the download
// in a run of this program), in turn within each round; min / median / max and the ratio of the medians (goal:
// at most 1.2). Run build/bench/installer_download_bench [rounds] (at least 7).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/temp_dir.hpp"
#include "common/tls_test_server.hpp"
#include "domain/official_web.hpp"
#include "infrastructure/installer/installer_download.hpp"

#include "rounds.hpp"

namespace {

constexpr std::uint64_t installer_bytes = 67'108'864;

// The child's side: one download into `base` with the test trust and mapping; 0 when the file is whole.
int download_once(const std::string& base, const std::string& ca_file, const std::string& connect_to) {
    qel::infra::InstallerDownloadOptions options;
    options.ca_file = ca_file;
    options.connect_to = {connect_to};
    const auto result = qel::infra::download_official_installer(base, options);
    if (!result || std::filesystem::file_size(*result) != installer_bytes) return 1;
    std::filesystem::remove(*result);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace qel;
    if (argc == 5 && std::string(argv[1]) == "--download") return download_once(argv[2], argv[3], argv[4]);
    const int rounds = bench::rounds_from(argc, argv, 1, 7);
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
    const std::string ca_file = test::test_tls().ca_file.string();
    const auto folder = base / std::string(infra::installer_folder_name);
    std::filesystem::create_directories(folder);
    const auto curl_file = folder / "curl-floor.exe";
    const std::string program = bench::self_program();
    const auto ours = [&] {
        return bench::run_whole_process({program, "--download", base.path().string(), ca_file,
                                         server.connect_to_all()});
    };
    const auto floor = [&] {
        const bool ok = bench::run_whole_process({"/usr/bin/curl", "-s", "-o", curl_file.string(), "--cacert",
                                                  ca_file, "--connect-to", server.connect_to_all(),
                                                  domain::installer_download_address()}) &&
                        std::filesystem::file_size(curl_file) == installer_bytes;
        std::filesystem::remove(curl_file);
        return ok;
    };
    const auto times = bench::interleaved_ms(rounds, {ours, floor});
    std::printf("installer download, 64 MiB over local TLS, whole processes, %d rounds interleaved, "
                "min / median / max\n", rounds);
    bench::print_spread("download_official_installer", times[0], &times[1]);
    bench::print_spread("curl -s -o (floor)", times[1], nullptr);
    std::printf("  goal: ratio at most 1.20\n");
    return 0;
}
