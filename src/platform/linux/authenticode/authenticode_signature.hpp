#pragma once
// The Authenticode signature of a PE file: a PKCS#7 SignedData whose content is an SpcIndirectDataContent
// holding the image digest, signed by exactly one signer with signed attributes.

#include <optional>
#include <span>
#include <vector>

#include <openssl/evp.h>

#include "platform/linux/authenticode/openssl_handles.hpp"

namespace qel::platform::authenticode {

struct AuthenticodeSignature {
    Pkcs7Ptr pkcs7;
    PKCS7_SIGNER_INFO* signer = nullptr;  // owned by pkcs7
    X509* signer_certificate = nullptr;   // owned by pkcs7
    const EVP_MD* image_md = nullptr;     // the algorithm the signature names for the image digest
    std::vector<unsigned char> image_digest;
    std::vector<unsigned char> signed_content;  // the SpcIndirectDataContent without its own tag and length
};

// SHA-1 and the SHA-2 family; MD2, MD4 and MD5 (and anything else) are refused, as collisions make them
// forgeable.
bool is_allowed_digest(int nid);
// The digest of an algorithm identifier that `is_allowed_digest` accepts, or null.
const EVP_MD* allowed_digest(const X509_ALGOR* algorithm);

// Parses the DER blob of the certificate table: nothing when it is not a well-formed Authenticode signature
// of a PE image with exactly one signer whose certificate is included, or when it names a refused digest.
std::optional<AuthenticodeSignature> parse_authenticode(std::span<const unsigned char> der);

// The signer's signed attributes carry the SpcIndirectDataContent type and its digest, and the signer's
// key signed them.
bool verify_signer_signature(const AuthenticodeSignature& signature);

// Checks `signer`'s signed attributes (message digest over `content` and signature) with `certificate`.
// `pkcs7` is the SignedData the signer belongs to.
bool verify_signed_attributes(PKCS7* pkcs7, PKCS7_SIGNER_INFO* signer, X509* certificate,
                              std::span<const unsigned char> content);

}  // namespace qel::platform::authenticode
