#pragma once
// Judging a certificate revocation list before it is used or kept: read from DER or PEM, signed by the issuing
// certificate of the chain, current, and a full list that covers the certificate in question. OpenSSL's chain
// check judges the list again when it uses it; these checks decide which list is worth handing it, and which
// downloaded list may be kept.

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/authenticode/openssl_handles.hpp"

namespace qel::platform::authenticode {

// The list in `bytes`, DER or PEM (one list, nothing after it but blanks); null when it is neither.
X509CrlPtr parse_crl(std::string_view bytes);

// The list's DER form; empty when it cannot be encoded.
std::string crl_der(X509_CRL* crl);

// This update before `now` and, when `require_next_update`, a next update after `now` (without the requirement, a
// list that names no next update counts as current).
bool crl_current(const X509_CRL* crl, std::time_t now, bool require_next_update);

// The "http" addresses of the certificate's CRL distribution points, in order; points whose list another
// authority issues, and other schemes, are left out.
std::vector<std::string> crl_http_addresses(X509* certificate);

enum class CrlFit {
    usable,        // signed by the issuer, current, and covering the certificate
    stale,         // as usable, but not current
    not_covering,  // the issuer's own and current, but not a full list for this certificate and address
    foreign,       // not issued and signed by the issuing certificate
};

// How `crl` serves `certificate`, issued by `issuer`, at `now`. `address` is the distribution point it came from
// (empty for a list found elsewhere: then any of the certificate's points may be named by the list).
CrlFit crl_fit(X509_CRL* crl, X509* certificate, X509* issuer, std::string_view address, std::time_t now,
               bool require_next_update);

}  // namespace qel::platform::authenticode
