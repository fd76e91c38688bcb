// Verifies a 64 MiB signed PE and sets the time beside references measured in the same run: `openssl dgst
// -sha256` of the same file (reading and hashing it once with OpenSSL's SHA-256, the floor of any check),
// sha256sum of it (coreutils' slower hash, for comparison only) and `osslsigncode verify`. All run as whole
// processes (the check in a run of this program), in turn within each round.
//
// Build with -DQEL_TESTS=ON; run build/bench/signature_verify_bench [rounds] (at least 7). It makes its own
// fixture (test PKI and signed file) in a temporary folder.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "rounds.hpp"
#include "platform/official_signature.hpp"
#include "common/signature_fixtures.hpp"
#include "common/temp_dir.hpp"

int main(int argc, char** argv) {
    // The check as a whole process of its own, as the references are: start-up included on both sides.
    if (argc == 3 && std::string(argv[1]) == "--verify")
        return qel::platform::verify_official_signature(argv[2]).has_value() ? 0 : 1;
    const int rounds = qel::bench::rounds_from(argc, argv, 1, 7);
    const auto& f = qel::test::signature_fixtures();
    if (!f.error.empty()) {
        std::fprintf(stderr, "%s\n", f.error.c_str());
        return 1;
    }
    qel::test::use_fixture_trust(f);  // inherited by the runs of this program

    const auto unsigned_file = f.root / "bench-unsigned.exe";
    const auto signed_file = f.root / "bench-signed.exe";
    const auto image = qel::test::make_pe32_plus(64u * 1024 * 1024);
    qel::test::write_bytes(unsigned_file,
                           std::string_view(reinterpret_cast<const char*>(image.data()), image.size()));
    if (!f.sign("official", unsigned_file, signed_file)) {
        std::fprintf(stderr, "signing failed; see %s\n", f.log.c_str());
        return 1;
    }
    using qel::bench::run_whole_process;
    const std::string file = signed_file.string();
    const std::string program = qel::bench::self_program();
    const auto check = [&] { return run_whole_process({program, "--verify", file}); };
    const auto floor = [&] { return run_whole_process({"openssl", "dgst", "-sha256", file}); };
    const auto coreutils = [&] { return run_whole_process({"sha256sum", file}); };
    const auto oracle = [&] {
        return run_whole_process({"osslsigncode", "verify", "-in", file, "-CAfile", f.trust_file.string(), "-CRLfile",
                                  f.crl_bundle.string(), "-TSA-CAfile", f.trust_file.string(), "-TSA-CRLfile",
                                  f.crl_bundle.string()});
    };
    // Once each beforehand, so that every run reads from the page cache.
    if (!check() || !floor() || !coreutils() || !oracle()) {
        std::fprintf(stderr, "a reference or the check failed on the fixture\n");
        return 1;
    }
    const auto times = qel::bench::interleaved_ms(rounds, {check, floor, coreutils, oracle});
    std::printf("64 MiB signed PE, whole processes, %d rounds interleaved, min / median / max\n", rounds);
    qel::bench::print_spread("verify_official_signature", times[0], &times[1]);
    qel::bench::print_spread("openssl dgst -sha256 (floor)", times[1], nullptr);
    qel::bench::print_spread("sha256sum", times[2], &times[1]);
    qel::bench::print_spread("osslsigncode verify", times[3], &times[1]);
    std::printf("  ratios are to the floor; ours to osslsigncode: %.2f\n", times[0].median / times[3].median);
    return 0;
}
