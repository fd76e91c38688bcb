#pragma once
// Signed PE fixtures made at test time: a small PKI built with the openssl CLI (roots, intermediates, CRLs,
// code-signing leaves, a timestamp authority) and minimal PE32+ files signed with osslsigncode. No key is
// kept anywhere but the fixture's temporary folder. A second family of certificates names CRL distribution
// points on a local HTTP server that lives as long as the fixtures.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/crl_server.hpp"
#include "platform/linux/authenticode/openssl_handles.hpp"

namespace qel::test {

using X509Ptr = std::unique_ptr<X509, platform::authenticode::OpenSslDeleter<X509, X509_free>>;
using KeyPtr = std::unique_ptr<EVP_PKEY, platform::authenticode::OpenSslDeleter<EVP_PKEY, EVP_PKEY_free>>;
// A certificate or private key from a PEM file; null when it cannot be read.
X509Ptr load_pem_certificate(const std::filesystem::path& path);
KeyPtr load_pem_key(const std::filesystem::path& path);

// A minimal valid PE32+ executable: `sections` sections of at least `section_bytes` each (rounded up to 512),
// their raw data one after the other behind the 512 bytes of headers; the first holds the code.
std::vector<unsigned char> make_pe32_plus(std::size_t section_bytes, std::size_t sections = 1);

std::vector<unsigned char> read_binary(const std::filesystem::path& path);
void write_binary(const std::filesystem::path& path, const std::vector<unsigned char>& bytes);
std::string shell_quote(const std::string& text);
// Runs `command` through /bin/sh with its output appended to `log`; the exit status, or -1. The command is
// killed after `limit` (the status is then 124 or 137).
int run_logged(const std::string& command, const std::filesystem::path& log,
               std::chrono::seconds limit = std::chrono::seconds(120));

struct SignatureFixtures {
    std::filesystem::path root;        // everything lives below
    std::filesystem::path trust_dir;   // SSL_CERT_DIR: the test root, hashed, and the CRLs as <hash>.r0
    std::filesystem::path trust_file;  // SSL_CERT_FILE: the test root alone
    std::filesystem::path crl_bundle;  // every CRL in one PEM file, for the osslsigncode oracle
    std::filesystem::path log;
    std::string error;                 // empty when the fixtures were built

    // The fetching family ("fetch-official", "fetch-revoked-leaf", ...): its root "Qel Fetch Test Root" issues
    // the CA "Qel Fetch Test CA" (distribution point <server>/root.crl, after an ldap one) and a timestamp
    // authority (the same point); the CA issues the leaves (point <server>/ca.crl) and revokes
    // "fetch-revoked-leaf". "fetch-forged-issuer" names the CA as its issuer and <server>/forged.crl as its point,
    // but another key signed it. Its trust folder and file hold the root alone, and no CRL.
    std::filesystem::path fetch_trust_dir;
    std::filesystem::path fetch_trust_file;
    std::shared_ptr<CrlTestServer> crl_server;

    // A signed (or derived) PE file by its case name, e.g. "official", "revoked-leaf".
    std::filesystem::path pe(const std::string& name) const { return root / "pe" / (name + ".exe"); }
    // Signs `in` into `out` with one of the fixture's leaves ("official", ...) and osslsigncode options.
    bool sign(const std::string& leaf, const std::filesystem::path& in, const std::filesystem::path& out,
              const std::string& options = "-h sha256") const;
    // The `osslsigncode verify` command line that judges `file` against the fixture's roots and CRLs, for the
    // timestamp authority too. The first family's certificates name no CRL distribution point, so no version of
    // the tool looks anything up online (the fetching family's name the local server alone).
    std::string oracle_command(const std::filesystem::path& file) const;

    // The bytes of a file of the PKI folder, e.g. "fetchca/crl.der", "fetchca/stale-crl.der",
    // "fetchimpostor/crl.der" (the same CA name, another key), "leaves/fetchofficial.pem".
    std::string pki_file(const std::string& name) const;
    // Serves what the fetching family's points publish: the CA's list as DER, the root's as PEM.
    void serve_published_crls() const;
};

// Builds the fixtures once per process, in a fresh folder under the temporary directory.
const SignatureFixtures& signature_fixtures();

// Points OpenSSL's default verify locations at the fixture's trust folder and the per-user cache into the
// fixtures; call before the first check.
void use_fixture_trust(const SignatureFixtures& fixtures);
// The same with the fetching family's trust (its root alone) and `cache_home` as XDG_CACHE_HOME.
void use_fetch_trust(const SignatureFixtures& fixtures, const std::filesystem::path& cache_home);

}  // namespace qel::test
