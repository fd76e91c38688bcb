/*
 * Turns downloaded or stored bytes into an X509_CRL, and judges whether that list may decide about
 * a given certificate. parse_crl comes first and yields the list that crl_fit then judges in turn
 * by names, issuer key, signature, coverage and dates. The first test that fails sets the verdict,
 * and CrlRetrieval acts on it: its cache drops a foreign or not covering list but leaves a stale
 * one in place. Nothing here keeps state between calls.
 */
#include "platform/linux/authenticode/crl_validation.hpp"

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include "support/url.hpp"

namespace qel::platform::authenticode {
namespace {

using DistPointsPtr = std::unique_ptr<STACK_OF(DIST_POINT), OpenSslDeleter<STACK_OF(DIST_POINT), CRL_DIST_POINTS_free>>;
using IdpPtr = std::unique_ptr<ISSUING_DIST_POINT, OpenSslDeleter<ISSUING_DIST_POINT, ISSUING_DIST_POINT_free>>;

// An empty range counts as blank, so a PEM body that ends right after its list passes.
bool only_blanks(const unsigned char* p, const unsigned char* end) {
    for (; p != end; ++p) {
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') return false;
    }
    return true;
}

// The view borrows the name's own bytes and is valid only as long as the name is. Other kinds of
// name give an empty view.
std::string_view uri_of(const GENERAL_NAME* name) {
    if (name == nullptr || name->type != GEN_URI || name->d.uniformResourceIdentifier == nullptr) return {};
    const ASN1_IA5STRING* uri = name->d.uniformResourceIdentifier;
    return {reinterpret_cast<const char*>(ASN1_STRING_get0_data(uri)),
            static_cast<std::size_t>(ASN1_STRING_length(uri))};
}

// The comparison is byte for byte, with no URL normalising. An empty `uri` would match a name that
// is not a URI, so callers rule it out first.
bool names_uri(const GENERAL_NAMES* names, std::string_view uri) {
    for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
        if (uri_of(sk_GENERAL_NAME_value(names, i)) == uri) return true;
    }
    return false;
}

// Null when the extension is absent, repeated or unreadable; the stack count of null is -1, so the
// callers' loops then simply do not run.
DistPointsPtr distribution_points(X509* certificate) {
    return DistPointsPtr(static_cast<STACK_OF(DIST_POINT)*>(
        X509_get_ext_d2i(certificate, NID_crl_distribution_points, nullptr, nullptr)));
}

// The list's issuing distribution point names `address`, or, without an address, one of the certificate's
// points. A list without one is a full list of everything its issuer revokes.
bool scope_names(const ISSUING_DIST_POINT& idp, X509* certificate, std::string_view address) {
    if (idp.distpoint == nullptr) return true;
    if (idp.distpoint->type != 0) return false;  // a name relative to the issuer's: no address to compare
    const GENERAL_NAMES* names = idp.distpoint->name.fullname;
    if (!address.empty()) return names_uri(names, address);
    const DistPointsPtr points = distribution_points(certificate);
    for (int i = 0; i < sk_DIST_POINT_num(points.get()); ++i) {
        const DIST_POINT* point = sk_DIST_POINT_value(points.get(), i);
        if (point->distpoint == nullptr || point->distpoint->type != 0) continue;
        const GENERAL_NAMES* own = point->distpoint->name.fullname;
        for (int n = 0; n < sk_GENERAL_NAME_num(own); ++n) {
            const std::string_view uri = uri_of(sk_GENERAL_NAME_value(own, n));
            // One shared address is enough: a certificate with points A and B fits a list naming B
            // and C.
            if (!uri.empty() && names_uri(names, uri)) return true;
        }
    }
    return false;
}

bool covers(X509_CRL* crl, X509* certificate, std::string_view address) {
    // A delta list holds only the changes since a full one.
    if (X509_CRL_get_ext_by_NID(crl, NID_delta_crl, -1) >= 0) return false;
    // OpenSSL sets this to -1 when the extension is absent, -2 when it occurs more than once, and
    // 0 or 1 when it was found, even if decoding then fails.
    int critical = 0;
    IdpPtr idp(static_cast<ISSUING_DIST_POINT*>(
        X509_CRL_get_ext_d2i(crl, NID_issuing_distribution_point, &critical, nullptr)));
    if (!idp) return critical == -1;  // absent is fine; present twice or unreadable is not
    // A list limited to some reasons could omit a certificate revoked for another one, so absence
    // from it would prove nothing.
    if (idp->onlysomereasons != nullptr || idp->indirectCRL != 0 || idp->onlyattr != 0) return false;
    const bool is_ca = X509_check_ca(certificate) > 0;
    if ((idp->onlyuser != 0 && is_ca) || (idp->onlyCA != 0 && !is_ca)) return false;
    return scope_names(*idp, certificate, address);
}

}  // namespace

X509CrlPtr parse_crl(std::string_view bytes) {
    // The upper bound keeps the casts to long and int below from overflowing.
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT32_MAX)) return nullptr;
    const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = begin + bytes.size();
    // A DER list starts with the SEQUENCE tag 0x30; any other first byte sends the body to the PEM
    // reader.
    if (begin[0] == 0x30) {
        const unsigned char* p = begin;
        X509CrlPtr crl(d2i_X509_CRL(nullptr, &p, static_cast<long>(bytes.size())));
        // The decoder moves `p` past what it consumed: for a 990-byte list in a 1000-byte body it
        // stops 10 short of `end`, and the body is refused.
        if (!crl || p != end) return nullptr;
        return crl;
    }
    // The BIO reads `bytes` in place without copying, so they must outlive it.
    BioPtr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    if (!bio) return nullptr;
    X509CrlPtr crl(PEM_read_bio_X509_CRL(bio.get(), nullptr, nullptr, nullptr));
    if (!crl) return nullptr;
    // What follows the list must be nothing: a second list or other matter makes the body something else.
    const char* rest = nullptr;
    const long rest_length = BIO_get_mem_data(bio.get(), &rest);
    if (rest_length < 0 || !only_blanks(reinterpret_cast<const unsigned char*>(rest),
                                        reinterpret_cast<const unsigned char*>(rest) + rest_length)) {
        return nullptr;
    }
    return crl;
}

std::string crl_der(X509_CRL* crl) {
    // Starting from null makes OpenSSL allocate the buffer, which is why it is released with
    // OPENSSL_free.
    unsigned char* der = nullptr;
    const int length = i2d_X509_CRL(crl, &der);
    if (length <= 0) return {};
    std::string out(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
    OPENSSL_free(der);
    return out;
}

// X509_cmp_time gives -1 for a time at or before `now`, 1 for a later one and 0 for an unreadable
// one, so a malformed date is never current. A list from 12:00:00 to 13:00:00 is current at
// 12:00:00 but no longer at 13:00:00.
bool crl_current(const X509_CRL* crl, std::time_t now, bool require_next_update) {
    const ASN1_TIME* last = X509_CRL_get0_lastUpdate(crl);
    const ASN1_TIME* next = X509_CRL_get0_nextUpdate(crl);
    if (last == nullptr || X509_cmp_time(last, &now) != -1) return false;
    if (next == nullptr) return !require_next_update;
    return X509_cmp_time(next, &now) == 1;
}

std::vector<std::string> crl_http_addresses(X509* certificate) {
    std::vector<std::string> out;
    const DistPointsPtr points = distribution_points(certificate);
    for (int i = 0; i < sk_DIST_POINT_num(points.get()); ++i) {
        const DIST_POINT* point = sk_DIST_POINT_value(points.get(), i);
        // A list issued by another authority (an indirect list) would need that authority's chain as well.
        if (point->CRLissuer != nullptr || point->distpoint == nullptr || point->distpoint->type != 0) continue;
        const GENERAL_NAMES* names = point->distpoint->name.fullname;
        for (int n = 0; n < sk_GENERAL_NAME_num(names); ++n) {
            const std::string_view uri = uri_of(sk_GENERAL_NAME_value(names, n));
            const auto parsed = support::parse_url(uri);
            // Copied into a string, because the view points into `points`, which is freed on
            // return.
            if (parsed && parsed->scheme == "http") out.emplace_back(uri);
        }
    }
    return out;
}

// `crl`, `certificate` and `issuer` must not be null. Coverage is tested before the dates, so a
// list that is both outdated and out of scope is reported as not_covering.
CrlFit crl_fit(X509_CRL* crl, X509* certificate, X509* issuer, std::string_view address, std::time_t now,
               bool require_next_update) {
    if (X509_NAME_cmp(X509_CRL_get_issuer(crl), X509_get_issuer_name(certificate)) != 0 ||
        X509_NAME_cmp(X509_get_subject_name(issuer), X509_get_issuer_name(certificate)) != 0) {
        return CrlFit::foreign;
    }
    // A key usage that leaves out CRL signing means the issuer never speaks for revocation with this key.
    if ((X509_get_extension_flags(issuer) & EXFLAG_KUSAGE) != 0 && (X509_get_key_usage(issuer) & KU_CRL_SIGN) == 0) {
        return CrlFit::foreign;
    }
    // Borrowed from the issuer certificate, so it is not freed here.
    EVP_PKEY* key = X509_get0_pubkey(issuer);
    if (key == nullptr || X509_CRL_verify(crl, key) != 1) return CrlFit::foreign;
    if (!covers(crl, certificate, address)) return CrlFit::not_covering;
    if (!crl_current(crl, now, require_next_update)) return CrlFit::stale;
    return CrlFit::usable;
}

}  // namespace qel::platform::authenticode
