/*
 * Binds OpenSSL's free functions to std::unique_ptr at compile time and adds two ways to share an
 * object that already has an owner. The stack handles own their elements as well as the stack
 * itself, so an element must bring a reference of its own when it is pushed.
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

// Free is part of the type, so a handle is built from a bare pointer alone. It must return void,
// which BIO_free_all does and BIO_free does not.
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
using X509Ptr = std::unique_ptr<X509, OpenSslDeleter<X509, X509_free>>;
using X509CrlPtr = std::unique_ptr<X509_CRL, OpenSslDeleter<X509_CRL, X509_CRL_free>>;

// Frees the lists along with the stack; a list still held by an X509CrlPtr would be freed twice
// unless that handle releases it or the count was raised.
inline void free_crl_stack(STACK_OF(X509_CRL) * s) { sk_X509_CRL_pop_free(s, X509_CRL_free); }
using X509CrlStackPtr = std::unique_ptr<STACK_OF(X509_CRL), OpenSslDeleter<STACK_OF(X509_CRL), free_crl_stack>>;

// A second owner of an object another owner keeps: its reference count is raised.
inline X509Ptr shared_certificate(X509* certificate) {
    // The count is raised before the pointer is wrapped: a handle without its own reference would
    // drop the first owner's.
    if (certificate == nullptr || X509_up_ref(certificate) != 1) return nullptr;
    return X509Ptr(certificate);
}
inline X509CrlPtr shared_crl(X509_CRL* crl) {
    if (crl == nullptr || X509_CRL_up_ref(crl) != 1) return nullptr;
    return X509CrlPtr(crl);
}

inline void free_any_sequence(STACK_OF(ASN1_TYPE) * s) { sk_ASN1_TYPE_pop_free(s, ASN1_TYPE_free); }
using AsnSequencePtr = std::unique_ptr<STACK_OF(ASN1_TYPE), OpenSslDeleter<STACK_OF(ASN1_TYPE), free_any_sequence>>;

}  // namespace qel::platform::authenticode
