#include "platform/linux/authenticode/authenticode_trust.hpp"

#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include "platform/linux/authenticode/crl_validation.hpp"

namespace qel::platform::authenticode {
namespace {

int revocation_check_index() {
    static const int index = X509_STORE_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// The trust anchor ends the chain; it needs no CRL about itself.
bool at_trust_anchor(const X509_STORE_CTX* ctx) {
    return X509_STORE_CTX_get_error_depth(ctx) == sk_X509_num(X509_STORE_CTX_get0_chain(ctx)) - 1;
}

// OpenSSL asks for the CRLs of the certificate it checks, one certificate after the other from the leaf up.
STACK_OF(X509_CRL) * find_crls(const X509_STORE_CTX* ctx, const X509_NAME* issuer_name) {
    auto* revocation = static_cast<RevocationCheck*>(
        X509_STORE_get_ex_data(X509_STORE_CTX_get0_store(ctx), revocation_check_index()));
    STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(ctx);
    X509* current = X509_STORE_CTX_get_current_cert(ctx);
    const int top = sk_X509_num(chain) - 1;
    int depth = 0;
    while (depth <= top && sk_X509_value(chain, depth) != current) ++depth;
    if (revocation == nullptr || depth >= top) return nullptr;
    X509* issuer = sk_X509_value(chain, depth + 1);
    if (X509_NAME_cmp(issuer_name, X509_get_subject_name(issuer)) != 0) return nullptr;

    // When this certificate's list must be downloaded, those of the certificates above that need one start
    // downloading too, beside it.
    const auto start_above = [&] {
        for (int i = depth + 1; i < top; ++i) {
            X509* above = sk_X509_value(chain, i);
            revocation->lists_for(above, sk_X509_value(chain, i + 1),
                                  X509CrlStackPtr(X509_STORE_CTX_get1_crls(ctx, X509_get_issuer_name(above))), false);
        }
    };
    return revocation
        ->lists_for(current, issuer, X509CrlStackPtr(X509_STORE_CTX_get1_crls(ctx, issuer_name)), true, start_above)
        .release();
}

// No exception may cross OpenSSL's frames: one that escapes (out of memory, a failed lock) leaves the
// certificate without a CRL, which fails the chain.
STACK_OF(X509_CRL) * lookup_crls(const X509_STORE_CTX* ctx, const X509_NAME* issuer_name) {
    try {
        return find_crls(ctx, issuer_name);
    } catch (...) {
        return nullptr;
    }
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
        if (error == X509_V_ERR_UNABLE_TO_GET_CRL && at_trust_anchor(ctx)) {
            X509_STORE_CTX_set_error(ctx, X509_V_OK);
            return 1;
        }
        const bool past_time =
            (X509_VERIFY_PARAM_get_flags(X509_STORE_CTX_get0_param(ctx)) & X509_V_FLAG_USE_CHECK_TIME) != 0;
        if (past_time && (error == X509_V_ERR_CRL_NOT_YET_VALID || error == X509_V_ERR_CRL_HAS_EXPIRED)) {
            const X509_CRL* crl = X509_STORE_CTX_get0_current_crl(ctx);
            if (crl != nullptr && crl_current(crl, std::time(nullptr), false)) {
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

X509StorePtr new_trust_store(std::optional<std::time_t> at, RevocationCheck& revocation) {
    X509StorePtr store(X509_STORE_new());
    if (!store || X509_STORE_set_default_paths(store.get()) != 1) return nullptr;
    const int index = revocation_check_index();
    if (index < 0 || X509_STORE_set_ex_data(store.get(), index, &revocation) != 1) return nullptr;
    X509_STORE_set_lookup_crls(store.get(), lookup_crls);
    if (X509_STORE_set_flags(store.get(), X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL) != 1) return nullptr;
    if (at) X509_VERIFY_PARAM_set_time(X509_STORE_get0_param(store.get()), *at);
    X509_STORE_set_verify_cb(store.get(), verify_callback);
    return store;
}

bool verify_chain(X509* leaf, STACK_OF(X509) * untrusted, ChainPurpose purpose, std::optional<std::time_t> at,
                  RevocationCheck& revocation) {
    X509StorePtr store = new_trust_store(at, revocation);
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
