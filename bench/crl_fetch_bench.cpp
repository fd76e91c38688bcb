// Revocation lists as the signature check gets them, each figure beside its reference in the same run, rounds
// interleaved:
// - a check whose lists come from a warm per-user cache, beside a check whose lists sit in OpenSSL's default
//   locations (how every check got them before the lists were fetched; goal: no slower), both in process;
// - a cold fetch of a 3.3 MiB list (100 000 entries, about a large public CA's) from the loopback, beside
//   `curl -s -o` of the same address, both as whole processes: the fetcher alone (download and write, as curl
//   does; goal: at most 1.2x), and the whole cold fetch (download, judge against the issuer, keep in the cache),
//   whose extra is mostly OpenSSL parsing the list's entries and the flush of the kept file.
//
// Build with the project; run build/bench/crl_fetch_bench [rounds]. It makes its own fixtures in a temporary
// folder and serves the lists itself.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <openssl/bn.h>
#include <openssl/rand.h>

#include "common/process_runner.hpp"
#include "common/signature_fixtures.hpp"
#include "common/temp_dir.hpp"
#include "median.hpp"
#include "platform/linux/authenticode/crl_retrieval.hpp"
#include "platform/linux/authenticode/crl_validation.hpp"
#include "platform/linux/authenticode/curl_crl_fetcher.hpp"
#include "platform/official_signature.hpp"

namespace {

namespace ac = qel::platform::authenticode;
using Clock = std::chrono::steady_clock;
constexpr int big_list_entries = 100'000;
constexpr int checks_per_sample = 20;

double ms_since(Clock::time_point started) {
    return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
}

void print_row(const char* name, const std::vector<double>& values, const std::vector<double>* reference) {
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    std::printf("  %-34s min %8.2f  median %8.2f  max %8.2f ms", name, *low, qel::bench::median(values), *high);
    if (reference != nullptr) std::printf("   ratio %.2fx", qel::bench::median(values) / qel::bench::median(*reference));
    std::printf("\n");
}

// A list of the fetching family's CA with many entries, signed with its key: the size of a large public CA's.
std::string big_list(const qel::test::SignatureFixtures& f) {
    const auto ca = qel::test::load_pem_certificate(f.root / "pki" / "fetchca" / "cert.pem");
    const auto key = qel::test::load_pem_key(f.root / "pki" / "fetchca" / "key.pem");
    ac::X509CrlPtr crl(X509_CRL_new());
    if (!ca || !key || !crl) return {};
    X509_CRL_set_version(crl.get(), 1);
    X509_CRL_set_issuer_name(crl.get(), X509_get_subject_name(ca.get()));
    ASN1_TIME* last = X509_gmtime_adj(nullptr, -3600);
    ASN1_TIME* next = X509_gmtime_adj(nullptr, 30L * 24 * 3600);
    X509_CRL_set1_lastUpdate(crl.get(), last);
    X509_CRL_set1_nextUpdate(crl.get(), next);
    for (int i = 0; i < big_list_entries; ++i) {
        unsigned char serial_bytes[16];
        RAND_bytes(serial_bytes, sizeof serial_bytes);
        serial_bytes[0] &= 0x7f;
        BIGNUM* number = BN_bin2bn(serial_bytes, sizeof serial_bytes, nullptr);
        ASN1_INTEGER* serial = BN_to_ASN1_INTEGER(number, nullptr);
        X509_REVOKED* entry = X509_REVOKED_new();
        X509_REVOKED_set_serialNumber(entry, serial);
        X509_REVOKED_set_revocationDate(entry, last);
        X509_CRL_add0_revoked(crl.get(), entry);
        ASN1_INTEGER_free(serial);
        BN_free(number);
    }
    ASN1_TIME_free(last);
    ASN1_TIME_free(next);
    X509_CRL_sort(crl.get());
    if (X509_CRL_sign(crl.get(), key.get(), EVP_sha256()) <= 0) return {};
    return ac::crl_der(crl.get());
}

// The child side of the cold fetch: `--fetch-only URL OUT` or `--cold-fetch URL LEAF CA CACHE-FOLDER`.
int run_child(int argc, char** argv) {
    const std::string mode = argv[1];
    const auto settings = ac::default_crl_retrieval_settings();
    if (mode == "--fetch-only" && argc == 4) {
        auto body = ac::new_curl_crl_fetcher()->fetch(argv[2], Clock::now() + settings.address_timeout, settings.limits);
        if (!body) return 1;
        std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
        out.write(body->data(), static_cast<std::streamsize>(body->size()));
        return out ? 0 : 1;
    }
    if (mode == "--cold-fetch" && argc == 6) {
        const auto leaf = qel::test::load_pem_certificate(argv[3]);
        const auto ca = qel::test::load_pem_certificate(argv[4]);
        const std::filesystem::path folder = argv[5];
        ac::CrlRetrieval retrieval(ac::new_curl_crl_fetcher(), settings,
                                   [folder, cap = settings.limits.max_bytes] { return ac::CrlCache(folder, cap); });
        const auto crl = retrieval.fetched(retrieval.cache(), argv[2], leaf.get(), ca.get(),
                                           Clock::now() + settings.address_timeout, true);
        return crl ? 0 : 1;
    }
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]).starts_with("--")) return run_child(argc, argv);
    const int rounds = argc > 1 ? std::max(7, std::atoi(argv[1])) : 7;
    const auto& f = qel::test::signature_fixtures();
    if (!f.error.empty()) {
        std::fprintf(stderr, "%s\n", f.error.c_str());
        return 1;
    }
    auto& server = *f.crl_server;
    f.serve_published_crls();
    qel::test::TempDir cache;

    // Warm the cache once, then take the server away: a warm check must not need it.
    qel::test::use_fetch_trust(f, cache.path());
    if (!qel::platform::verify_official_signature(f.pe("fetch-official"))) {
        std::fprintf(stderr, "the fetching family's check failed\n");
        return 1;
    }
    server.stop();
    const auto checks = [&](bool warm_cache) {
        if (warm_cache) {
            qel::test::use_fetch_trust(f, cache.path());
        } else {
            qel::test::use_fixture_trust(f);
        }
        const auto file = f.pe(warm_cache ? "fetch-official" : "official");
        const auto started = Clock::now();
        for (int i = 0; i < checks_per_sample; ++i) {
            if (!qel::platform::verify_official_signature(file)) {
                std::fprintf(stderr, "a check failed\n");
                std::exit(1);
            }
        }
        return ms_since(started) / checks_per_sample;
    };
    std::vector<double> warm;
    std::vector<double> defaults;
    for (int round = 0; round < rounds; ++round) {
        warm.push_back(checks(true));
        defaults.push_back(checks(false));
    }

    const std::string list = big_list(f);
    if (list.empty() || !server.start()) {
        std::fprintf(stderr, "cannot make or serve the large list\n");
        return 1;
    }
    server.set_route("/big.crl", qel::test::crl_route(list));
    const std::string address = server.base_url() + "/big.crl";
    const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    auto environment = qel::test::minimal_environment();
    environment.emplace("no_proxy", std::string(1, '*'));
    const auto out = cache / "fetched.crl";
    const auto timed = [&](const std::vector<std::string>& command) {
        const auto started = Clock::now();
        const auto outcome = qel::test::run_process(command, environment, std::chrono::seconds(60));
        const double took = ms_since(started);
        if (outcome.exit_code != 0) {
            std::fprintf(stderr, "%s failed (%d): %s\n", command[0].c_str(), outcome.exit_code, outcome.err.c_str());
            std::exit(1);
        }
        std::filesystem::remove_all(cache / "cold");
        std::filesystem::remove(out);
        return took;
    };
    const auto leaf = (f.root / "pki" / "leaves" / "fetchofficial.pem").string();
    const auto ca = (f.root / "pki" / "fetchca" / "cert.pem").string();
    std::vector<double> fetch_only;
    std::vector<double> cold;
    std::vector<double> curl;
    for (int round = 0; round < rounds; ++round) {
        fetch_only.push_back(timed({program, "--fetch-only", address, out.string()}));
        std::filesystem::create_directories(cache / "cold");
        cold.push_back(timed({program, "--cold-fetch", address, leaf, ca, (cache / "cold").string()}));
        curl.push_back(timed({"/usr/bin/curl", "-s", "-o", out.string(), address}));
    }

    std::printf("signature check of a 64 KiB signed PE, %d checks per sample, %d rounds\n", checks_per_sample, rounds);
    print_row("lists in the default locations", defaults, nullptr);
    print_row("lists from a warm cache", warm, &defaults);
    std::printf("cold fetch of a %.1f MiB list (%d entries) from the loopback, whole processes, %d rounds\n",
                static_cast<double>(list.size()) / (1024 * 1024), big_list_entries, rounds);
    print_row("curl -s -o", curl, nullptr);
    print_row("fetcher alone (download, write)", fetch_only, &curl);
    print_row("cold fetch (download, judge, keep)", cold, &curl);
    return 0;
}
