#include "platform/linux/authenticode_trust.hpp"

#include <openssl/objects.h>
#include <openssl/x509v3.h>

namespace qel::platform::authenticode {
namespace {

bool crl_current_now(const X509_CRL* crl) {
    std::time_t now = std::time(nullptr);
    const ASN1_TIME* last = X509_CRL_get0_lastUpdate(crl);
    const ASN1_TIME* next = X509_CRL_get0_nextUpdate(crl);
    if (last == nullptr || X509_cmp_time(last, &now) != -1) return false;
    return next == nullptr || X509_cmp_time(next, &now) == 1;
}

bool is_weak_signature(const X509* certificate) {
    int md = NID_undef;
    int pkey = NID_undef;
    if (OBJ_find_sigid_algs(X509_get_signature_nid(certificate), &md, &pkey) != 1) return false;
    return md == NID_md2 || md == NID_md4 || md == NID_md5 || md == NID_md5_sha1;
}

int verify_callback(int ok, X509_STORE_CTX* ctx) {
    if (ok == 0) {
        // Judged at a signature's timestamp, a CRL issued since then is "not yet valid" at that time; what
        // matters is that it is current now.
        const int error = X509_STORE_CTX_get_error(ctx);
        const bool past_time =
            (X509_VERIFY_PARAM_get_flags(X509_STORE_CTX_get0_param(ctx)) & X509_V_FLAG_USE_CHECK_TIME) != 0;
        if (past_time && (error == X509_V_ERR_CRL_NOT_YET_VALID || error == X509_V_ERR_CRL_HAS_EXPIRED)) {
            const X509_CRL* crl = X509_STORE_CTX_get0_current_crl(ctx);
            if (crl != nullptr && crl_current_now(crl)) {
                X509_STORE_CTX_set_error(ctx, X509_V_OK);
                return 1;
            }
        }
        return 0;
    }
    // MD2, MD4 and MD5 certificate signatures can be forged; only a trust anchor's own signature is exempt.
    const X509* current = X509_STORE_CTX_get_current_cert(ctx);
    if (current != nullptr && (X509_get_extension_flags(const_cast<X509*>(current)) & EXFLAG_SS) == 0 &&
        is_weak_signature(current)) {
        X509_STORE_CTX_set_error(ctx, X509_V_ERR_CA_MD_TOO_WEAK);
        return 0;
    }
    return 1;
}

bool allows_code_signing(STACK_OF(X509) * chain) {
    const int count = sk_X509_num(chain);
    if (count < 1) return false;
    X509* leaf = sk_X509_value(chain, 0);
    const std::uint32_t flags = X509_get_extension_flags(leaf);
    if ((flags & EXFLAG_XKUSAGE) == 0 || (X509_get_extended_key_usage(leaf) & XKU_CODE_SIGN) == 0) return false;
    if ((flags & EXFLAG_KUSAGE) != 0 && (X509_get_key_usage(leaf) & KU_DIGITAL_SIGNATURE) == 0) return false;
    // A CA whose extended key usage leaves out code signing cannot vouch for code.
    for (int i = 1; i < count; ++i) {
        X509* ca = sk_X509_value(chain, i);
        if ((X509_get_extension_flags(ca) & EXFLAG_XKUSAGE) != 0 &&
            (X509_get_extended_key_usage(ca) & (XKU_CODE_SIGN | XKU_ANYEKU)) == 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

X509StorePtr new_trust_store(std::optional<std::time_t> at) {
    X509StorePtr store(X509_STORE_new());
    if (!store || X509_STORE_set_default_paths(store.get()) != 1) return nullptr;
    if (X509_STORE_set_flags(store.get(), X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL) != 1) return nullptr;
    if (at) X509_VERIFY_PARAM_set_time(X509_STORE_get0_param(store.get()), *at);
    X509_STORE_set_verify_cb(store.get(), verify_callback);
    return store;
}

bool verify_chain(X509* leaf, STACK_OF(X509) * untrusted, ChainPurpose purpose, std::optional<std::time_t> at) {
    X509StorePtr store = new_trust_store(at);
    X509StoreCtxPtr ctx(X509_STORE_CTX_new());
    if (!store || !ctx || X509_STORE_CTX_init(ctx.get(), store.get(), leaf, untrusted) != 1) return false;
    // OpenSSL 3.0 has no code-signing purpose: the chain is built for any purpose and the key usages are
    // checked below.
    const int x509_purpose = purpose == ChainPurpose::code_signing ? X509_PURPOSE_ANY : X509_PURPOSE_TIMESTAMP_SIGN;
    if (X509_STORE_CTX_set_purpose(ctx.get(), x509_purpose) != 1) return false;
    if (X509_verify_cert(ctx.get()) != 1) return false;
    return purpose != ChainPurpose::code_signing || allows_code_signing(X509_STORE_CTX_get0_chain(ctx.get()));
}

}  // namespace qel::platform::authenticode
