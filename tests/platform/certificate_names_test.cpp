// The publisher names as read from a certificate subject, and their comparison with the official publisher.

#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include "platform/linux/authenticode/certificate_names.hpp"
#include "platform/official_signature.hpp"

namespace {

using qel::platform::is_official_publisher;
using qel::platform::authenticode::certificate_name_attribute;
using qel::platform::authenticode::common_name_oid;
using qel::platform::authenticode::organisation_oid;

// Rows after the second spoil one name and leave the other exact, so a comparison that looked at
// only one of them would let some through.
TEST(OfficialPublisher, ComparesBothNamesIgnoringOnlyAsciiCase) {
    struct Row {
        // Held as std::string so that the row with an embedded NUL keeps its 18 bytes; a char
        // pointer would end after "Roblox".
        std::string common_name;
        std::string organisation;
        bool official;
    };
    const Row rows[] = {
        {"Roblox Corporation", "Roblox Corporation", true},
        {"ROBLOX CORPORATION", "roblox corporation", true},
        {"Roblox Corporation ", "Roblox Corporation", false},
        {"Roblox Corporation", " Roblox Corporation", false},
        {"Roblox Corporation", "Roblox Corporation Inc", false},
        {"Roblox Corporation", "Roblox Corporation.", false},
        {"Roblox Corporation", "Other Games Ltd", false},
        {"Roblox Corporation", "", false},
        {"Roblox\xC2\xA0" "Corporation", "Roblox Corporation", false},  // no-break space
        {"Roblox Corporat\xC4\xB0on", "Roblox Corporation", false},  // dotted capital I
        {std::string("Roblox\0Corporation", 18), "Roblox Corporation", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.common_name + " / " + row.organisation);
        EXPECT_EQ(is_official_publisher(row.common_name, row.organisation), row.official);
    }
}

struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};

// A certificate whose subject holds the given attributes, each as (nid, ASN.1 string type, raw value bytes).
struct Attribute {
    int nid;
    int type;
    std::string bytes;
};

std::unique_ptr<X509, X509Free> certificate_with(std::initializer_list<Attribute> attributes) {
    std::unique_ptr<X509, X509Free> x(X509_new());
    // The name still belongs to the certificate: entries are added in place and it must not be
    // freed here.
    X509_NAME* name = X509_get_subject_name(x.get());
    for (const Attribute& a : attributes) {
        // A plain V_ASN1 type stores the bytes unconverted and unchecked, which lets malformed
        // text and values over the usual 64-character limit in. The -1 appends and the 0 starts a
        // new name component, so the subject keeps the list's order.
        X509_NAME_add_entry_by_NID(name, a.nid, a.type, reinterpret_cast<const unsigned char*>(a.bytes.data()),
                                   static_cast<int>(a.bytes.size()), -1, 0);
    }
    return x;
}

std::string repeat(const std::string& unit, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
}

std::string bmp(std::initializer_list<char16_t> units) {
    std::string out;
    for (char16_t u : units) {
        // BMPString is big-endian, so the high byte goes first: 0x00E9 becomes 00 E9. Surrogates
        // are not checked, which lets a test write a lone 0xD800.
        out += static_cast<char>(u >> 8);
        out += static_cast<char>(u & 0xFF);
    }
    return out;
}

TEST(CertificateNameAttribute, ReadsValidTextUpTo511Utf16Units) {
    struct Row {
        const char* label;
        Attribute attribute;
        std::optional<std::string> expected;
    };
    // 255 of these plus "a" make 511 units and 256 of them make 512, yet both are 256 code points,
    // so counting characters could not tell the two rows apart.
    const std::string astral = "\xF0\x9F\x98\x80";  // two UTF-16 units
    // Text that is too long, empty or malformed gives nullopt, not a shortened or repaired string.
    // C0 AF is a two-byte form of "/", and ED A0 80 encodes the surrogate U+D800; strict UTF-8
    // forbids both.
    const Row rows[] = {
        {"utf8", {NID_commonName, V_ASN1_UTF8STRING, "Roblox Corporation"}, "Roblox Corporation"},
        {"printable", {NID_commonName, V_ASN1_PRINTABLESTRING, "Roblox Corporation"}, "Roblox Corporation"},
        {"bmp", {NID_commonName, V_ASN1_BMPSTRING, bmp({u'R', u'o', u'b', 0x00E9})}, "Rob\xC3\xA9"},
        {"511 units", {NID_commonName, V_ASN1_UTF8STRING, repeat("a", 511)}, repeat("a", 511)},
        {"512 units", {NID_commonName, V_ASN1_UTF8STRING, repeat("a", 512)}, std::nullopt},
        {"511 units with pairs", {NID_commonName, V_ASN1_UTF8STRING, repeat(astral, 255) + "a"},
         repeat(astral, 255) + "a"},
        {"512 units with pairs", {NID_commonName, V_ASN1_UTF8STRING, repeat(astral, 256)}, std::nullopt},
        {"empty", {NID_commonName, V_ASN1_UTF8STRING, ""}, std::nullopt},
        {"overlong utf8", {NID_commonName, V_ASN1_UTF8STRING, "Rob\xC0\xAFlox"}, std::nullopt},
        {"encoded surrogate", {NID_commonName, V_ASN1_UTF8STRING, "Rob\xED\xA0\x80lox"}, std::nullopt},
        {"unpaired bmp surrogate", {NID_commonName, V_ASN1_BMPSTRING, bmp({u'R', 0xD800, u'x'})}, std::nullopt},
        {"embedded nul", {NID_commonName, V_ASN1_UTF8STRING, std::string("Rob\0lox", 7)}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const auto x = certificate_with({row.attribute});
        EXPECT_EQ(certificate_name_attribute(x.get(), common_name_oid), row.expected);
    }
}

TEST(CertificateNameAttribute, AbsentAttributeOrCertificateGivesNothing) {
    const auto x = certificate_with({{NID_commonName, V_ASN1_UTF8STRING, "Roblox Corporation"}});
    // The subject does hold a common name, so this also shows that the lookup does not fall back
    // to another attribute.
    EXPECT_EQ(certificate_name_attribute(x.get(), organisation_oid), std::nullopt);
    EXPECT_EQ(certificate_name_attribute(nullptr, common_name_oid), std::nullopt);
}

// The order of the two entries matters: a reader that took the last one, or joined them, would not
// return the first name alone.
TEST(CertificateNameAttribute, FirstOfRepeatedAttributesCounts) {
    const auto x = certificate_with({{NID_organizationName, V_ASN1_UTF8STRING, "Roblox Corporation"},
                                     {NID_organizationName, V_ASN1_UTF8STRING, "Other Games Ltd"}});
    EXPECT_EQ(certificate_name_attribute(x.get(), organisation_oid), "Roblox Corporation");
}

}  // namespace
