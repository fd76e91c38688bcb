#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/official_signature.hpp"
#include "common/signature_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using qel::platform::verify_official_signature;
using qel::test::signature_fixtures;
using qel::test::SignatureFixtures;

constexpr const char* passes = "OK";
constexpr const char* invalid = "OFFICIAL_SIGNATURE_INVALID";
constexpr const char* unavailable = "OFFICIAL_SIGNATURE_UNAVAILABLE";
constexpr const char* mismatch = "OFFICIAL_PUBLISHER_MISMATCH";

// Offsets in the generated PE32+: the certificate table's directory entry.
constexpr std::size_t certificate_entry_at = 0x58 + 112 + 4 * 8;

std::string verdict(const fs::path& path) {
    auto result = verify_official_signature(path);
    if (result) return passes;
    EXPECT_FALSE(result.error().details.has_value()) << path;
    return result.error().code;
}

std::uint32_t le32(const std::vector<unsigned char>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

void put32(std::vector<unsigned char>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// Files derived from the official one by hand: what a careless or hostile copy may look like.
void write_derived_cases(const SignatureFixtures& f) {
    const auto official = qel::test::read_binary(f.pe("official"));
    const std::uint32_t table = le32(official, certificate_entry_at);

    auto tampered = official;
    tampered[0x200 + 100] ^= 0x01;
    qel::test::write_binary(f.pe("tampered"), tampered);

    // The table moved by four bytes, the directory entry following it: no longer on an 8-byte boundary.
    auto misaligned = official;
    misaligned.insert(misaligned.begin() + table, 4, 0);
    put32(misaligned, certificate_entry_at, table + 4);
    qel::test::write_binary(f.pe("misaligned-table"), misaligned);

    auto truncated = official;
    truncated.resize(official.size() - 64);
    qel::test::write_binary(f.pe("truncated-table"), truncated);
}

class OfficialSignature : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const auto& f = signature_fixtures();
        if (!f.error.empty()) return;
        qel::test::use_fixture_trust(f);
        write_derived_cases(f);
    }
    void SetUp() override {
        if (!signature_fixtures().error.empty()) GTEST_FAIL() << signature_fixtures().error;
    }
    const SignatureFixtures& fixtures() const { return signature_fixtures(); }
};

enum class Oracle { passes, fails, differs };

struct Case {
    const char* name;
    const char* expected;
    Oracle oracle;  // what `osslsigncode verify` says of the signature, chain and hash
};

// One row per way a signature can be good or bad. osslsigncode checks neither the publisher, nor the CRLs above
// the leaf, nor weak digests: it passes the publisher rows, and the rows that turn on the others are not
// compared with it.
const Case cases[] = {
    {"official", passes, Oracle::passes},
    {"official-sha1", passes, Oracle::passes},
    {"official-sha384", passes, Oracle::passes},
    {"official-sha512", passes, Oracle::passes},
    {"official-timestamped", passes, Oracle::passes},
    {"other-case", passes, Oracle::passes},
    {"other-publisher", mismatch, Oracle::passes},
    {"no-organisation", mismatch, Oracle::passes},
    {"untrusted-root", invalid, Oracle::fails},
    {"tampered", invalid, Oracle::fails},
    {"unsigned", invalid, Oracle::fails},
    {"misaligned-table", invalid, Oracle::fails},
    {"truncated-table", invalid, Oracle::fails},
    {"revoked-leaf", invalid, Oracle::fails},
    {"revoked-intermediate", invalid, Oracle::differs},
    {"missing-crl", invalid, Oracle::fails},
    {"stale-crl", invalid, Oracle::fails},
    {"expired", invalid, Oracle::fails},
    {"expired-timestamped", passes, Oracle::passes},
    {"expired-timestamped-late", invalid, Oracle::fails},
    {"md5", invalid, Oracle::differs},
    {"tls-leaf", invalid, Oracle::fails},
};

TEST_F(OfficialSignature, EachSignatureCaseGetsItsCode) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(verdict(fixtures().pe(c.name)), c.expected);
    }
}

TEST_F(OfficialSignature, OsslsigncodeAgreesOnChainAndHash) {
    const auto& f = fixtures();
    for (const Case& c : cases) {
        if (c.oracle == Oracle::differs) continue;
        SCOPED_TRACE(c.name);
        const int status = qel::test::run_logged(f.oracle_command(f.pe(c.name)), f.root / "oracle.log");
        EXPECT_EQ(status == 0, c.oracle == Oracle::passes) << "osslsigncode exit status " << status;
        EXPECT_EQ(std::string(c.expected) != invalid, status == 0);
    }
}

}  // namespace
