// Timestamps that osslsigncode does not write itself: the standard RFC 3161 attribute and the legacy PKCS#9
// countersignature, made with the OpenSSL API on top of an osslsigncode signature and attached with
// osslsigncode again.

#include <ctime>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>

#include "platform/official_signature.hpp"
#include "common/signature_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using qel::test::shell_quote;
using qel::test::signature_fixtures;

// Gives the unique_ptr below the matching OpenSSL release function, so a test that leaves early
// through a failed ASSERT still frees its PKCS7.
struct Pkcs7Free {
    void operator()(PKCS7* p) const { PKCS7_free(p); }
};
using Pkcs7 = std::unique_ptr<PKCS7, Pkcs7Free>;

constexpr std::time_t in_2020 = 1590969600;  // while the expired leaf was valid
constexpr const char* authenticode_rfc3161_oid = "1.3.6.1.4.1.311.3.3.1";
constexpr const char* standard_token_oid = "1.2.840.113549.1.9.16.2.14";

// Turns the result into one string, either "OK" or the error code, so a failed expectation shows
// which error came back instead of just true or false.
std::string verdict(const fs::path& path) {
    auto result = qel::platform::verify_official_signature(path);
    return result ? std::string("OK") : result.error().code;
}

Pkcs7 extract(const fs::path& exe) {
    const auto& f = signature_fixtures();
    // PEM: older osslsigncode versions write the raw form with the certificate table's entry header.
    const fs::path out = f.root / (exe.stem().string() + ".sig.pem");
    // Several tests extract from the same fixture into the same path. With the old file gone, a
    // run that writes nothing makes fopen fail and the caller gets null, not an earlier test's
    // signature.
    fs::remove(out);  // and they refuse to overwrite
    qel::test::run_logged("osslsigncode extract-signature -pem -in " + shell_quote(exe.string()) + " -out " +
                              shell_quote(out.string()),
                          f.log);
    FILE* file = std::fopen(out.c_str(), "r");
    if (file == nullptr) return nullptr;
    // PEM_read_PKCS7 gives null when the text does not parse, so callers have one check,
    // ASSERT_TRUE on the pointer, for a missing file and for a bad one.
    Pkcs7 p7(PEM_read_PKCS7(file, nullptr, nullptr, nullptr));
    std::fclose(file);
    return p7;
}

// Attaches `p7` to the fixture's unsigned PE; osslsigncode's own verdict on it does not matter here.
fs::path attach(PKCS7* p7, const std::string& name) {
    // PEM, which every osslsigncode version reads (older ones take no bare DER).
    const auto& f = signature_fixtures();
    const fs::path signature = f.root / (name + ".pem");
    FILE* file = std::fopen(signature.c_str(), "w");
    if (file == nullptr) return {};
    // The outcome is kept in a variable so that the file is closed, and its buffer flushed, on
    // both paths before the tool reads it.
    const bool written = PEM_write_PKCS7(file, p7) == 1;
    std::fclose(file);
    if (!written) return {};
    const fs::path out = f.pe(name);
    // A file left by an earlier run would otherwise be judged in place of the new one whenever the
    // tool refuses to write.
    fs::remove(out);
    // Older versions verify what they attach and need roots for that, or they write nothing.
    qel::test::run_logged("osslsigncode attach-signature -sigin " + shell_quote(signature.string()) + " -CAfile " +
                              shell_quote(f.trust_file.string()) + " -in " +
                              shell_quote((f.root / "unsigned.exe").string()) + " -out " + shell_quote(out.string()),
                          f.log);
    return out;
}

// Searches the unsigned attributes of the first signer only. The returned pointer still belongs to
// `p7`, so it must not be freed or outlive it; null means that the attribute is not there. A
// signer without unsigned attributes is no special case, because the count of a null stack is -1
// and the loop does not run.
X509_ATTRIBUTE* unsigned_attribute(PKCS7* p7, const char* oid) {
    PKCS7_SIGNER_INFO* si = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(p7), 0);
    // The 1 makes OpenSSL take the text as a dotted number only, not as a short or long name.
    std::unique_ptr<ASN1_OBJECT, decltype(&ASN1_OBJECT_free)> wanted(OBJ_txt2obj(oid, 1), ASN1_OBJECT_free);
    for (int i = 0; i < sk_X509_ATTRIBUTE_num(si->unauth_attr); ++i) {
        X509_ATTRIBUTE* a = sk_X509_ATTRIBUTE_value(si->unauth_attr, i);
        if (OBJ_cmp(X509_ATTRIBUTE_get0_object(a), wanted.get()) == 0) return a;
    }
    return nullptr;
}

// Adds a PKCS#9 countersignature by the leaf `signer` over `stamped` (normally the signature value).
void add_countersignature(PKCS7* p7, const std::string& signer, std::time_t at, const ASN1_OCTET_STRING* stamped) {
    const auto leaves = signature_fixtures().root / "pki" / "leaves";
    const auto cert = qel::test::load_pem_certificate(leaves / (signer + ".pem"));
    const auto key = qel::test::load_pem_key(leaves / (signer + ".key"));
    ASSERT_NE(cert, nullptr);
    ASSERT_NE(key, nullptr);

    // The countersignature is a complete SignerInfo of its own, built and signed here, then
    // encoded and hung on the outer signer.
    PKCS7_SIGNER_INFO* counter = PKCS7_SIGNER_INFO_new();
    ASSERT_EQ(PKCS7_SIGNER_INFO_set(counter, cert.get(), key.get(), EVP_sha256()), 1);
    PKCS7_add_signed_attribute(counter, NID_pkcs9_contentType, V_ASN1_OBJECT, OBJ_nid2obj(NID_pkcs7_data));
    // With null as its first argument ASN1_UTCTIME_set allocates a new object, which the attribute
    // then takes over, as it does with `digest` below; neither is freed here.
    PKCS7_add_signed_attribute(counter, NID_pkcs9_signingTime, V_ASN1_UTCTIME, ASN1_UTCTIME_set(nullptr, at));
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int md_length = 0;
    // The digest covers the bytes of `stamped`, without their ASN.1 header. Because the tests
    // choose what is stamped, they can make a countersignature that is sound in itself but belongs
    // to other bytes.
    EVP_Digest(ASN1_STRING_get0_data(stamped), static_cast<std::size_t>(ASN1_STRING_length(stamped)), md, &md_length,
               EVP_sha256(), nullptr);
    ASN1_OCTET_STRING* digest = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_set(digest, md, static_cast<int>(md_length));
    PKCS7_add_signed_attribute(counter, NID_pkcs9_messageDigest, V_ASN1_OCTET_STRING, digest);
    // The signature is made over the encoded signed attributes, so content type, time and digest
    // have to be in place before this call; one added later would not be covered.
    ASSERT_EQ(PKCS7_SIGNER_INFO_sign(counter), 1);

    unsigned char* der = nullptr;
    // Starting from a null `der`, OpenSSL allocates the buffer itself. ASN1_STRING_set copies it,
    // which is why it can be freed straight after.
    const int length = i2d_PKCS7_SIGNER_INFO(counter, &der);
    ASN1_STRING* sequence = ASN1_STRING_new();
    ASN1_STRING_set(sequence, der, length);
    OPENSSL_free(der);
    // An unsigned attribute lies outside what the outer signer signed, so the code signature still
    // verifies after this addition.
    PKCS7_SIGNER_INFO* outer = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(p7), 0);
    PKCS7_add_attribute(outer, NID_pkcs9_countersignature, V_ASN1_SEQUENCE, sequence);
    // The verifier needs the countersigner's certificate to check it. OpenSSL takes its own
    // reference, so `cert` can still release the one it holds.
    PKCS7_add_certificate(p7, cert.get());
    PKCS7_SIGNER_INFO_free(counter);
}

// Points into `p7` without copying, so it is valid only while `p7` lives, and writing through it
// would damage the code signature itself.
const ASN1_OCTET_STRING* signature_value(PKCS7* p7) {
    return sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(p7), 0)->enc_digest;
}

class SignatureTimestamp : public ::testing::Test {
protected:
    // Trust is switched once, before the first test of the suite, and only if the fixtures could
    // be built. If they could not, SetUp fails each test with the stored reason and its body does
    // not run.
    static void SetUpTestSuite() {
        if (signature_fixtures().error.empty()) qel::test::use_fixture_trust(signature_fixtures());
    }
    void SetUp() override {
        if (!signature_fixtures().error.empty()) GTEST_FAIL() << signature_fixtures().error;
    }
};

TEST_F(SignatureTimestamp, TokenUnderTheStandardAttributeIsHonoured) {
    Pkcs7 p7 = extract(signature_fixtures().pe("expired-timestamped"));
    ASSERT_TRUE(p7);
    X509_ATTRIBUTE* token = unsigned_attribute(p7.get(), authenticode_rfc3161_oid);
    ASSERT_NE(token, nullptr);
    // Changes only the attribute's type and leaves the token inside as it was. The file therefore
    // differs from the fixture only in where the token is found, and "OK" shows that this second
    // place is read too.
    ASSERT_EQ(X509_ATTRIBUTE_set1_object(token, OBJ_txt2obj(standard_token_oid, 1)), 1);
    EXPECT_EQ(verdict(attach(p7.get(), "standard-token")), "OK");
}

TEST_F(SignatureTimestamp, TokenOfAnotherSignatureIsIgnored) {
    // The token stamps the other file's signature value, so the expired leaf is judged now.
    Pkcs7 donor = extract(signature_fixtures().pe("expired-timestamped"));
    Pkcs7 p7 = extract(signature_fixtures().pe("expired"));
    ASSERT_TRUE(donor && p7);
    X509_ATTRIBUTE* token = unsigned_attribute(donor.get(), authenticode_rfc3161_oid);
    ASSERT_NE(token, nullptr);
    PKCS7_SIGNER_INFO* si = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(p7.get()), 0);
    // OpenSSL stores a copy, so `donor` keeps its own attribute and both objects can be freed
    // independently. The address of the stack is passed because the call creates the stack if
    // there is none yet.
    ASSERT_NE(X509at_add1_attr(&si->unauth_attr, token), nullptr);
    EXPECT_EQ(verdict(attach(p7.get(), "foreign-token")), "OFFICIAL_SIGNATURE_INVALID");
}

TEST_F(SignatureTimestamp, LegacyCountersignatureCases) {
    struct Row {
        const char* name;
        const char* signer;
        std::time_t at;
        bool over_signature;
        const char* expected;
    };
    // The first row is the good case and each later one departs from it in one point: the stamped
    // bytes, the signer or the time. The last time lies 86400 * 30 = 2,592,000 seconds, or 30
    // days, ahead of now.
    const Row rows[] = {
        {"countersigned", "tsa", in_2020, true, "OK"},
        {"countersigned-other-bytes", "tsa", in_2020, false, "OFFICIAL_SIGNATURE_INVALID"},
        {"countersigned-by-code-signer", "other", in_2020, true, "OFFICIAL_SIGNATURE_INVALID"},
        {"countersigned-after-expiry", "tsa", 1640995200, true, "OFFICIAL_SIGNATURE_INVALID"},
        {"countersigned-in-future", "tsa", std::time(nullptr) + 86400 * 30, true, "OFFICIAL_SIGNATURE_INVALID"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Extracted anew for each row, because add_countersignature changes the object and a
        // second countersignature would blur the result.
        Pkcs7 p7 = extract(signature_fixtures().pe("expired"));
        ASSERT_TRUE(p7);
        const ASN1_OCTET_STRING* value = signature_value(p7.get());
        // The bit is flipped in a copy. Flipping it in `value` would break the code signature, and
        // the row would then fail for the wrong reason.
        std::unique_ptr<ASN1_OCTET_STRING, decltype(&ASN1_OCTET_STRING_free)> other(ASN1_OCTET_STRING_dup(value),
                                                                                 ASN1_OCTET_STRING_free);
        other->data[0] ^= 0x01;
        add_countersignature(p7.get(), row.signer, row.at, row.over_signature ? value : other.get());
        EXPECT_EQ(verdict(attach(p7.get(), row.name)), row.expected);
    }
}

}  // namespace
