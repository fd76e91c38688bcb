#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// Offsets in the generated PE32+: the certificate table's directory entry, the end of the section table of a
// one-section file, and the start of the first section's raw data.
constexpr std::size_t certificate_entry_at = 0x58 + 112 + 4 * 8;
constexpr std::size_t section_table_at = 0x58 + 240;
constexpr std::size_t section_table_end = section_table_at + 40;
constexpr std::size_t first_section_at = 0x200;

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

    // The table moved to `to` with `foreign` bytes after it, inside the directory entry's size. The bytes
    // outside the table stay the same sequence, so a digest of "everything but the table" cannot tell; the
    // loader, though, now maps the table and the foreign bytes where code or headers were.
    const std::uint32_t table_size = le32(official, certificate_entry_at + 4);
    const auto moved = [&](const char* name, std::size_t to, std::size_t foreign) {
        std::vector<unsigned char> bytes(official.begin(), official.begin() + to);
        bytes.insert(bytes.end(), official.begin() + table, official.end());
        bytes.insert(bytes.end(), foreign, 0xCC);
        bytes.insert(bytes.end(), official.begin() + to, official.begin() + table);
        put32(bytes, certificate_entry_at, static_cast<std::uint32_t>(to));
        put32(bytes, certificate_entry_at + 4, static_cast<std::uint32_t>(table_size + foreign));
        qel::test::write_binary(f.pe(name), bytes);
    };
    moved("table-in-section-with-foreign-code", first_section_at + 0x1000, 512);
    moved("table-in-section", first_section_at + 0x1000, 0);
    moved("table-in-headers", section_table_end, 0);
    moved("table-at-section-start", first_section_at, 0);

    // Bytes after the table's entries, counted in its size: eight are more than any alignment needs.
    const auto trailing = [&](const char* name, std::size_t count, bool inside_entry) {
        auto bytes = official;
        bytes.insert(bytes.end(), count, 0);
        put32(bytes, certificate_entry_at + 4, static_cast<std::uint32_t>(table_size + count));
        if (inside_entry) put32(bytes, table, le32(bytes, table) + static_cast<std::uint32_t>(count));
        qel::test::write_binary(f.pe(name), bytes);
    };
    trailing("eight-bytes-after-the-entries", 8, false);
    trailing("eight-bytes-after-the-signature", 8, true);

    // The entry's length without its alignment padding, which then lies after it: still a valid table.
    auto unpadded = official;
    const std::size_t der_length = 4 + (std::size_t{official[table + 10]} << 8 | official[table + 11]);
    ASSERT_EQ(official[table + 8], 0x30);
    ASSERT_EQ(official[table + 9], 0x82);
    put32(unpadded, table, static_cast<std::uint32_t>(8 + der_length));
    qel::test::write_binary(f.pe("padding-after-the-entry"), unpadded);

    // Data after the last section (an installer's payload, say) is signed up to the table.
    auto overlay = qel::test::make_pe32_plus(4096);
    overlay.insert(overlay.end(), 1000, 0x5A);
    qel::test::write_binary(f.root / "overlay.exe", overlay);
    ASSERT_TRUE(f.sign("official", f.root / "overlay.exe", f.pe("data-after-the-sections")));
    auto changed_overlay = qel::test::read_binary(f.pe("data-after-the-sections"));
    changed_overlay[overlay.size() - 1] ^= 0x01;
    qel::test::write_binary(f.pe("data-after-the-sections-changed"), changed_overlay);

    // Two sections listed against their order in the file: the digest takes them in file order.
    auto two = qel::test::make_pe32_plus(4096, 2);
    std::swap_ranges(two.begin() + section_table_at, two.begin() + section_table_at + 40,
                     two.begin() + section_table_at + 40);
    qel::test::write_binary(f.root / "sections-swapped.exe", two);
    ASSERT_TRUE(f.sign("official", f.root / "sections-swapped.exe", f.pe("sections-listed-out-of-order")));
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
// compared with it. It ignores bytes after the signature inside the table's entry, and version 2.5 wants the
// entry's length to include the alignment padding, so those two rows are not compared either. It hashes
// the file as one run of bytes, which equals the section-wise digest only for sections without gaps, as
// all of these files have.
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
    {"table-in-section-with-foreign-code", invalid, Oracle::fails},
    {"table-in-section", invalid, Oracle::fails},
    {"table-in-headers", invalid, Oracle::fails},
    {"table-at-section-start", invalid, Oracle::fails},
    {"eight-bytes-after-the-entries", invalid, Oracle::fails},
    {"eight-bytes-after-the-signature", invalid, Oracle::differs},
    {"padding-after-the-entry", passes, Oracle::differs},
    {"sections-listed-out-of-order", passes, Oracle::passes},
    {"data-after-the-sections", passes, Oracle::passes},
    {"data-after-the-sections-changed", invalid, Oracle::fails},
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
