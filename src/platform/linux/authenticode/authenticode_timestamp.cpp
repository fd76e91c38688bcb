// Timestamps of an Authenticode signature. A valid one lets an expired signing certificate pass: the chain is
// then judged at the time the timestamp authority vouches for.

#include <time.h>

#include <openssl/objects.h>
#include <openssl/ts.h>

#include "platform/linux/authenticode/authenticode_trust.hpp"

namespace qel::platform::authenticode {
namespace {

// Where Authenticode signers put RFC 3161 tokens, and the attribute the standards define for them.
constexpr const char* authenticode_rfc3161_oid = "1.3.6.1.4.1.311.3.3.1";
constexpr const char* signature_time_stamp_token_oid = "1.2.840.113549.1.9.16.2.14";

// The OID is parsed in dotted form only. A null object or a failed parse counts as no match.
bool object_is(const ASN1_OBJECT* object, const char* oid) {
    AsnObjectPtr expected(OBJ_txt2obj(oid, 1));
    return object != nullptr && expected && OBJ_cmp(object, expected.get()) == 0;
}

std::optional<std::time_t> to_unix_time(const ASN1_TIME* time) {
    std::tm tm{};
    // ASN1_TIME_to_tm yields UTC fields, so they go through timegm; mktime would shift the result
    // by the machine's time zone.
    if (time == nullptr || ASN1_TIME_to_tm(time, &tm) != 1) return std::nullopt;
    const std::time_t t = ::timegm(&tm);
    // timegm reports failure as -1, so the one real time with that value, a second before 1970, is
    // refused as well.
    if (t == static_cast<std::time_t>(-1)) return std::nullopt;
    return t;
}

// A time the authority claims for the future says nothing about the past.
std::optional<std::time_t> not_in_future(std::optional<std::time_t> t) {
    if (!t || *t > std::time(nullptr)) return std::nullopt;
    return t;
}

// A view, not a copy: it lasts only as long as `s`, which must not be null.
std::span<const unsigned char> bytes_of(const ASN1_STRING* s) {
    return {ASN1_STRING_get0_data(s), static_cast<std::size_t>(ASN1_STRING_length(s))};
}

// The RFC 3161 token must stamp a digest of the signer's signature value.
std::optional<std::time_t> rfc3161_time(const AuthenticodeSignature& signature, const ASN1_TYPE* value,
                                        RevocationCheck& revocation) {
    // For a SEQUENCE, OpenSSL keeps the complete encoding, tag and length included, so these bytes
    // can go straight to the DER parser.
    if (value == nullptr || value->type != V_ASN1_SEQUENCE || value->value.sequence == nullptr) return std::nullopt;
    const auto der = bytes_of(value->value.sequence);
    const unsigned char* p = der.data();
    Pkcs7Ptr token(d2i_PKCS7(nullptr, &p, static_cast<long>(der.size())));
    // d2i_PKCS7 moves `p` past what it consumed; stopping short of the end means trailing bytes,
    // which are refused.
    if (!token || p != der.data() + der.size() || !PKCS7_type_is_signed(token.get())) return std::nullopt;

    STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(token.get());
    if (signers == nullptr || sk_PKCS7_SIGNER_INFO_num(signers) != 1 ||
        allowed_digest(sk_PKCS7_SIGNER_INFO_value(signers, 0)->digest_alg) == nullptr) {
        return std::nullopt;
    }
    TstInfoPtr info(PKCS7_to_TS_TST_INFO(token.get()));
    if (!info) return std::nullopt;
    // The verification below hashes the data with whatever algorithm the token names, so a
    // forgeable one has to be turned away here.
    if (allowed_digest(TS_MSG_IMPRINT_get_algo(TS_TST_INFO_get_msg_imprint(info.get()))) == nullptr) {
        return std::nullopt;
    }
    // The store needs the time before the token can be verified, so at this point it is only a
    // claim. It is returned only after the verification below succeeds at that same time.
    const auto at = not_in_future(to_unix_time(TS_TST_INFO_get_time(info.get())));
    if (!at) return std::nullopt;

    // The memory BIO reads these bytes in place, so `signature` has to stay alive until the
    // context is gone.
    const auto stamped = bytes_of(signature.signer->enc_digest);
    X509StorePtr store = new_trust_store(*at, revocation);
    TsVerifyCtxPtr ctx(TS_VERIFY_CTX_new());
    BIO* data = BIO_new_mem_buf(stamped.data(), static_cast<int>(stamped.size()));
    // Nothing has been handed over yet, so the BIO must be freed by hand on this path; BIO_free
    // accepts null.
    if (!store || !ctx || data == nullptr) {
        BIO_free(data);
        return std::nullopt;
    }
    // The context owns the data and the store from here on.
    TS_VERIFY_CTX_set_data(ctx.get(), data);
    // release() gives up our ownership; keeping it would free the store twice.
    TS_VERIFY_CTX_set_store(ctx.get(), store.release());
    // TS_VFY_SIGNATURE checks the token's signature and its signer's chain against the store, and
    // TS_VFY_DATA compares the imprint with a digest of the stamped bytes. No nonce or policy is
    // checked, as there is no request to compare them with.
    TS_VERIFY_CTX_set_flags(ctx.get(), TS_VFY_VERSION | TS_VFY_SIGNATURE | TS_VFY_DATA);
    if (TS_RESP_verify_token(ctx.get(), token.get()) != 1) return std::nullopt;
    return at;
}

// A PKCS#9 countersignature: a signer info over the signer's signature value, with its signing time.
std::optional<std::time_t> countersignature_time(const AuthenticodeSignature& signature, const ASN1_TYPE* value,
                                                RevocationCheck& revocation) {
    if (value == nullptr || value->type != V_ASN1_SEQUENCE || value->value.sequence == nullptr) return std::nullopt;
    const auto der = bytes_of(value->value.sequence);
    const unsigned char* p = der.data();
    SignerInfoPtr counter(d2i_PKCS7_SIGNER_INFO(nullptr, &p, static_cast<long>(der.size())));
    if (!counter || p != der.data() + der.size() || counter->issuer_and_serial == nullptr) return std::nullopt;

    // A countersignature carries no certificates of its own, so its signer is looked up among
    // those of the enclosing signature. A null stack simply finds nothing.
    STACK_OF(X509)* certificates = signature.pkcs7->d.sign->cert;
    X509* signer = X509_find_by_issuer_and_serial(certificates, counter->issuer_and_serial->issuer,
                                                  counter->issuer_and_serial->serial);
    if (signer == nullptr) return std::nullopt;

    // Only the signed attributes are searched: the time is then covered by the signature checked
    // below and cannot be altered separately.
    const ASN1_TYPE* signing_time = PKCS7_get_signed_attribute(counter.get(), NID_pkcs9_signingTime);
    if (signing_time == nullptr ||
        (signing_time->type != V_ASN1_UTCTIME && signing_time->type != V_ASN1_GENERALIZEDTIME)) {
        return std::nullopt;
    }
    const auto at = not_in_future(to_unix_time(signing_time->value.asn1_string));
    if (!at) return std::nullopt;

    // The countersigned content is the signer's signature value, which ties the time to this very
    // signature. It also comes before the chain check, which may have to obtain revocation lists.
    if (!verify_signed_attributes(signature.pkcs7.get(), counter.get(), signer,
                                  bytes_of(signature.signer->enc_digest))) {
        return std::nullopt;
    }
    if (!verify_chain(signer, certificates, ChainPurpose::time_stamping, *at, revocation)) return std::nullopt;
    return at;
}

}  // namespace

// Timestamps are made after the signature they cover, so they sit in the signer's unsigned
// attributes. Without such attributes the count is -1 and the loop does not run. Attributes are
// tried in stored order, and the first timestamp that verifies wins, even if a later one names an
// earlier time.
std::optional<std::time_t> verified_timestamp(const AuthenticodeSignature& signature, RevocationCheck& revocation) {
    STACK_OF(X509_ATTRIBUTE)* attributes = PKCS7_get_attributes(signature.signer);
    for (int i = 0; i < sk_X509_ATTRIBUTE_num(attributes); ++i) {
        X509_ATTRIBUTE* attribute = sk_X509_ATTRIBUTE_value(attributes, i);
        const ASN1_OBJECT* type = X509_ATTRIBUTE_get0_object(attribute);
        const bool rfc3161 = object_is(type, authenticode_rfc3161_oid) || object_is(type, signature_time_stamp_token_oid);
        const bool counter = OBJ_obj2nid(type) == NID_pkcs9_countersignature;
        if (!rfc3161 && !counter) continue;
        // One attribute may hold several values; one that fails does not stop the search.
        for (int v = 0; v < X509_ATTRIBUTE_count(attribute); ++v) {
            const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attribute, v);
            const auto at = rfc3161 ? rfc3161_time(signature, value, revocation)
                                    : countersignature_time(signature, value, revocation);
            if (at) return at;
        }
    }
    return std::nullopt;
}

}  // namespace qel::platform::authenticode
