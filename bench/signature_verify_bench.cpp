// Verifies a 64 MiB signed PE and sets the time beside references measured in the same run: `openssl dgst
// -sha256` of the same file (reading and hashing it once with OpenSSL's SHA-256, the floor of any check),
// sha256sum of it (coreutils' slower hash, for comparison only) and `osslsigncode verify`.
//
// Build with -DQEL_TESTS=ON; run build/bench/signature_verify_bench [rounds]. It makes its own
// fixture (test PKI and signed file) in a temporary folder.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "median.hpp"
#include "platform/official_signature.hpp"
#include "common/signature_fixtures.hpp"
#include "common/temp_dir.hpp"

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const auto& f = qel::test::signature_fixtures();
    if (!f.error.empty()) {
        std::fprintf(stderr, "%s\n", f.error.c_str());
        return 1;
    }
    qel::test::use_fixture_trust(f);

    const auto unsigned_file = f.root / "bench-unsigned.exe";
    const auto signed_file = f.root / "bench-signed.exe";
    const auto image = qel::test::make_pe32_plus(64u * 1024 * 1024);
    qel::test::write_bytes(unsigned_file,
                           std::string_view(reinterpret_cast<const char*>(image.data()), image.size()));
    if (!f.sign("official", unsigned_file, signed_file)) {
        std::fprintf(stderr, "signing failed; see %s\n", f.log.c_str());
        return 1;
    }
    const auto q = [](const std::filesystem::path& p) { return qel::test::shell_quote(p.string()); };
    const std::string sha256sum = "sha256sum " + q(signed_file) + " >/dev/null";
    const std::string openssl_dgst = "openssl dgst -sha256 " + q(signed_file) + " >/dev/null";
    const std::string osslsigncode = f.oracle_command(signed_file) + " >/dev/null 2>&1";

    // Once each beforehand, so that every run reads from the page cache.
    const auto check = [&] { return qel::platform::verify_official_signature(signed_file).has_value(); };
    const auto floor = [&] { return std::system(openssl_dgst.c_str()) == 0; };
    const auto coreutils = [&] { return std::system(sha256sum.c_str()) == 0; };
    const auto oracle = [&] { return std::system(osslsigncode.c_str()) == 0; };
    if (!check() || !floor() || !coreutils() || !oracle()) {
        std::fprintf(stderr, "a reference or the check failed on the fixture\n");
        return 1;
    }

    const double ours = qel::bench::median_ms(rounds, check);
    const double dgst = qel::bench::median_ms(rounds, floor);
    const double sha = qel::bench::median_ms(rounds, coreutils);
    const double other = qel::bench::median_ms(rounds, oracle);
    std::printf("64 MiB signed PE, median of %d rounds\n", rounds);
    std::printf("  verify_official_signature  %8.1f ms\n", ours);
    std::printf("  openssl dgst -sha256       %8.1f ms   ratio %.2f   (floor)\n", dgst, ours / dgst);
    std::printf("  sha256sum                  %8.1f ms   ratio %.2f\n", sha, ours / sha);
    std::printf("  osslsigncode verify        %8.1f ms   ratio %.2f\n", other, ours / other);
    return 0;
}
