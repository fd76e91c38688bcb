/*
 * Wraps raw OpenSSL pointers in std::unique_ptr types whose deleter takes the matching free
 * function as a template argument, so the deleter itself holds no state. An empty handle calls no
 * free function.
 */
#pragma once
// Owning handles for the OpenSSL objects the signature check creates, so that every path releases them.

#include <memory>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

namespace qel::platform::authenticode {

// Free has to return void to fit this parameter, which BIO_free_all does and BIO_free, returning
// int, does not.
template <class T, void (*Free)(T*)>
struct OpenSslDeleter {
    void operator()(T* p) const noexcept { Free(p); }
};

using Pkcs7Ptr = std::unique_ptr<PKCS7, OpenSslDeleter<PKCS7, PKCS7_free>>;
using SignerInfoPtr = std::unique_ptr<PKCS7_SIGNER_INFO, OpenSslDeleter<PKCS7_SIGNER_INFO, PKCS7_SIGNER_INFO_free>>;
using X509StorePtr = std::unique_ptr<X509_STORE, OpenSslDeleter<X509_STORE, X509_STORE_free>>;
using X509StoreCtxPtr = std::unique_ptr<X509_STORE_CTX, OpenSslDeleter<X509_STORE_CTX, X509_STORE_CTX_free>>;
using X509SigPtr = std::unique_ptr<X509_SIG, OpenSslDeleter<X509_SIG, X509_SIG_free>>;
using AsnObjectPtr = std::unique_ptr<ASN1_OBJECT, OpenSslDeleter<ASN1_OBJECT, ASN1_OBJECT_free>>;
using TstInfoPtr = std::unique_ptr<TS_TST_INFO, OpenSslDeleter<TS_TST_INFO, TS_TST_INFO_free>>;
using TsVerifyCtxPtr = std::unique_ptr<TS_VERIFY_CTX, OpenSslDeleter<TS_VERIFY_CTX, TS_VERIFY_CTX_free>>;
using BioPtr = std::unique_ptr<BIO, OpenSslDeleter<BIO, BIO_free_all>>;

// Frees the elements along with the stack; sk_ASN1_TYPE_free would leave them allocated. The
// wrapper gives the two-argument call the one-pointer form the deleter needs.
inline void free_any_sequence(STACK_OF(ASN1_TYPE) * s) { sk_ASN1_TYPE_pop_free(s, ASN1_TYPE_free); }
using AsnSequencePtr = std::unique_ptr<STACK_OF(ASN1_TYPE), OpenSslDeleter<STACK_OF(ASN1_TYPE), free_any_sequence>>;

}  // namespace qel::platform::authenticode
