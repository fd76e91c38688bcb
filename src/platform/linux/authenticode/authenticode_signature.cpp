/*
 * Takes an Authenticode signature apart and checks its signer's signature with OpenSSL. Parsing
 * accepts only signed PKCS#7 data that describes a PE image and has exactly one signer, and yields
 * the claimed image digest, the signed bytes, the signer and its certificate; verification then
 * works on that result. Neither step compares the digest with a file or judges who issued the
 * certificate, so a caller must do both before relying on the signature.
 */
#include "platform/linux/authenticode/authenticode_signature.hpp"

#include <openssl/asn1.h>
#include <openssl/objects.h>

namespace qel::platform::authenticode {
namespace {

constexpr const char* spc_indirect_data_oid = "1.3.6.1.4.1.311.2.1.4";
constexpr const char* spc_pe_image_data_oid = "1.3.6.1.4.1.311.2.1.15";

bool object_is(const ASN1_OBJECT* object, const char* oid) {
    if (object == nullptr) return false;
    // The flag 1 admits only the dotted number form, so the match does not depend on OpenSSL's
    // table of names. A failed conversion counts as no match.
    AsnObjectPtr expected(OBJ_txt2obj(oid, 1));
    return expected && OBJ_cmp(object, expected.get()) == 0;
}

// The elements of a DER SEQUENCE held in an ASN1_TYPE, or null.
AsnSequencePtr sequence_items(const ASN1_TYPE* item) {
    if (item == nullptr || item->type != V_ASN1_SEQUENCE || item->value.sequence == nullptr) return nullptr;
    const unsigned char* p = ASN1_STRING_get0_data(item->value.sequence);
    const long length = ASN1_STRING_length(item->value.sequence);
    const unsigned char* end = p + length;
    AsnSequencePtr items(d2i_ASN1_SEQUENCE_ANY(nullptr, &p, length));
    // The decoder moves p past what it read; bytes left over mean the sequence does not fill its
    // container, and it is refused.
    if (!items || p != end) return nullptr;
    return items;
}

// The value bytes of a DER SEQUENCE: what the signer's message digest covers.
std::optional<std::vector<unsigned char>> sequence_value_bytes(const ASN1_STRING* encoded) {
    const unsigned char* begin = ASN1_STRING_get0_data(encoded);
    const long total = ASN1_STRING_length(encoded);
    const unsigned char* p = begin;
    long length = 0;
    int tag = 0;
    int klass = 0;
    const int flags = ASN1_get_object(&p, &length, &tag, &klass, total);
    // 0x80 is a parse error, bit 0 an indefinite length.
    if ((flags & 0x80) != 0 || (flags & 0x01) != 0 || (flags & V_ASN1_CONSTRUCTED) == 0) return std::nullopt;
    if (tag != V_ASN1_SEQUENCE || klass != V_ASN1_UNIVERSAL) return std::nullopt;
    // The value must end exactly where the input does. For the bytes 30 03 02 01 05 the header
    // takes two, p stands at the third, the length is 3 and the result is 02 01 05.
    if (length < 0 || p + length != begin + total) return std::nullopt;
    return std::vector<unsigned char>(p, p + length);
}

}  // namespace

bool is_allowed_digest(int nid) {
    switch (nid) {
        case NID_sha1:
        case NID_sha256:
        case NID_sha384:
        case NID_sha512:
            return true;
        default:
            return false;
    }
}

// Null stands for a missing, unaccepted or unavailable digest alike, so callers need one test. The
// algorithm's parameters are not looked at.
const EVP_MD* allowed_digest(const X509_ALGOR* algorithm) {
    if (algorithm == nullptr) return nullptr;
    const ASN1_OBJECT* object = nullptr;
    X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
    const int nid = OBJ_obj2nid(object);
    if (!is_allowed_digest(nid)) return nullptr;
    return EVP_get_digestbynid(nid);
}

std::optional<AuthenticodeSignature> parse_authenticode(std::span<const unsigned char> der) {
    AuthenticodeSignature out;
    const unsigned char* p = der.data();
    // Here p is not compared with the end, so bytes after the structure, such as alignment
    // padding, do not make parsing fail. The inner sequences are held to their exact length.
    out.pkcs7.reset(d2i_PKCS7(nullptr, &p, static_cast<long>(der.size())));
    // The type test must come first, because d is a union and its sign member is valid only for
    // signed data.
    if (!out.pkcs7 || !PKCS7_type_is_signed(out.pkcs7.get())) return std::nullopt;
    PKCS7_SIGNED* signed_data = out.pkcs7->d.sign;
    if (signed_data == nullptr || signed_data->contents == nullptr) return std::nullopt;

    // The content: SpcIndirectDataContent ::= SEQUENCE { data SpcAttributeTypeAndOptionalValue,
    // messageDigest DigestInfo }, the data naming a PE image.
    PKCS7* content = signed_data->contents;
    if (!object_is(content->type, spc_indirect_data_oid)) return std::nullopt;
    // OpenSSL keeps content of a type it does not know in d.other, so this member may be read only
    // after the type was matched above.
    const ASN1_TYPE* indirect = content->d.other;
    if (indirect == nullptr || indirect->type != V_ASN1_SEQUENCE || indirect->value.sequence == nullptr) {
        return std::nullopt;
    }
    // The bytes are copied from the original encoding and not encoded anew, since the signer's
    // digest depends on each one of them.
    auto value_bytes = sequence_value_bytes(indirect->value.sequence);
    if (!value_bytes) return std::nullopt;
    out.signed_content = std::move(*value_bytes);

    AsnSequencePtr items = sequence_items(indirect);
    if (!items || sk_ASN1_TYPE_num(items.get()) != 2) return std::nullopt;
    AsnSequencePtr data = sequence_items(sk_ASN1_TYPE_value(items.get(), 0));
    if (!data || sk_ASN1_TYPE_num(data.get()) < 1) return std::nullopt;
    const ASN1_TYPE* data_type = sk_ASN1_TYPE_value(data.get(), 0);
    if (data_type->type != V_ASN1_OBJECT || !object_is(data_type->value.object, spc_pe_image_data_oid)) {
        return std::nullopt;
    }

    const ASN1_TYPE* digest_item = sk_ASN1_TYPE_value(items.get(), 1);
    if (digest_item->type != V_ASN1_SEQUENCE || digest_item->value.sequence == nullptr) return std::nullopt;
    const unsigned char* d = ASN1_STRING_get0_data(digest_item->value.sequence);
    const long d_length = ASN1_STRING_length(digest_item->value.sequence);
    const unsigned char* d_end = d + d_length;
    X509SigPtr digest_info(d2i_X509_SIG(nullptr, &d, d_length));
    if (!digest_info || d != d_end) return std::nullopt;
    const X509_ALGOR* digest_algorithm = nullptr;
    const ASN1_OCTET_STRING* digest = nullptr;
    X509_SIG_get0(digest_info.get(), &digest_algorithm, &digest);
    out.image_md = allowed_digest(digest_algorithm);
    if (out.image_md == nullptr || digest == nullptr) return std::nullopt;
    // The stated digest must have the full length of its algorithm, 32 bytes for SHA-256, so a
    // shortened one cannot get through to a later comparison.
    if (ASN1_STRING_length(digest) != EVP_MD_get_size(out.image_md)) return std::nullopt;
    // Copied, because the digest belongs to digest_info, which is freed on return.
    out.image_digest.assign(ASN1_STRING_get0_data(digest), ASN1_STRING_get0_data(digest) + ASN1_STRING_length(digest));

    // Exactly one signer, using an accepted digest, whose certificate travels with the signature.
    STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(out.pkcs7.get());
    if (signers == nullptr || sk_PKCS7_SIGNER_INFO_num(signers) != 1) return std::nullopt;
    // The signer, and the certificate found below, are borrowed from the PKCS7 structure and must
    // not be freed or used after it is gone. Moving the result does not move that structure, so
    // both pointers stay good.
    out.signer = sk_PKCS7_SIGNER_INFO_value(signers, 0);
    if (out.signer == nullptr || allowed_digest(out.signer->digest_alg) == nullptr) return std::nullopt;
    const PKCS7_ISSUER_AND_SERIAL* id = out.signer->issuer_and_serial;
    if (id == nullptr || signed_data->cert == nullptr) return std::nullopt;
    out.signer_certificate = X509_find_by_issuer_and_serial(signed_data->cert, id->issuer, id->serial);
    if (out.signer_certificate == nullptr) return std::nullopt;
    return out;
}

bool verify_signed_attributes(PKCS7* pkcs7, PKCS7_SIGNER_INFO* signer, X509* certificate,
                              std::span<const unsigned char> content) {
    const EVP_MD* md = allowed_digest(signer->digest_alg);
    // The count is -1 for a missing attribute list, so this refuses both none and empty. Without
    // signed attributes there would be no messageDigest to tie the signature to the content.
    if (md == nullptr || sk_X509_ATTRIBUTE_num(PKCS7_get_signed_attributes(signer)) <= 0) return false;

    // PKCS7_signatureVerify takes the content's digest from a digest BIO in front of the content.
    static const unsigned char empty = 0;
    BioPtr chain(BIO_new(BIO_f_md()));
    // A memory BIO cannot be made from a null pointer, which an empty span may have, so empty
    // content points at a static byte with length 0.
    BIO* source = BIO_new_mem_buf(content.empty() ? &empty : content.data(), static_cast<int>(content.size()));
    if (!chain || source == nullptr) {
        // Until the push below, the source is not part of the chain and has to be freed by hand;
        // BIO_free accepts null.
        BIO_free(source);
        return false;
    }
    BIO_push(chain.get(), source);
    // The digest must be chosen before the first read, as it covers only bytes that pass through
    // afterwards.
    if (BIO_set_md(chain.get(), md) != 1) return false;
    unsigned char buffer[4096];
    // The bytes themselves are thrown away; reading them through the digest BIO is what computes
    // the digest.
    while (BIO_read(chain.get(), buffer, sizeof buffer) > 0) {
    }
    // OpenSSL returns 0 for a mismatch and may return a negative number for an error, so only 1
    // counts as success.
    return PKCS7_signatureVerify(chain.get(), pkcs7, signer, certificate) == 1;
}

bool verify_signer_signature(const AuthenticodeSignature& signature) {
    // PKCS7_signatureVerify compares the messageDigest attribute but not the contentType, so the
    // signed type is matched here against the one that parsing required.
    const ASN1_TYPE* type = PKCS7_get_signed_attribute(signature.signer, NID_pkcs9_contentType);
    if (type == nullptr || type->type != V_ASN1_OBJECT || !object_is(type->value.object, spc_indirect_data_oid)) {
        return false;
    }
    return verify_signed_attributes(signature.pkcs7.get(), signature.signer, signature.signer_certificate,
                                    signature.signed_content);
}

}  // namespace qel::platform::authenticode
