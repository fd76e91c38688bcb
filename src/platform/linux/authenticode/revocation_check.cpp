#include "platform/linux/authenticode/revocation_check.hpp"

#include <algorithm>
#include <ctime>

#include "platform/linux/authenticode/crl_validation.hpp"

namespace qel::platform::authenticode {
namespace {

// Certificates name one or two points as a rule; a long list is tried no further than this.
constexpr std::size_t max_addresses = 4;

bool any_usable(STACK_OF(X509_CRL) * lists, X509* certificate, X509* issuer) {
    const std::time_t now = std::time(nullptr);
    for (int i = 0; i < sk_X509_CRL_num(lists); ++i) {
        // Administrators' lists may name no next update; OpenSSL then takes them as current, and so does this.
        if (crl_fit(sk_X509_CRL_value(lists, i), certificate, issuer, {}, now, false) == CrlFit::usable) return true;
    }
    return false;
}

template <class Entries>
auto find_certificate(Entries& entries, X509* certificate) {
    return std::find_if(entries.begin(), entries.end(),
                        [certificate](const auto& entry) { return entry.first.get() == certificate; });
}

X509CrlStackPtr stack_of(X509CrlPtr crl) {
    X509CrlStackPtr stack(sk_X509_CRL_new_null());
    if (!stack || sk_X509_CRL_push(stack.get(), crl.get()) <= 0) return nullptr;
    crl.release();  // the stack owns it now
    return stack;
}

}  // namespace

RevocationCheck::RevocationCheck(CrlRetrieval& retrieval)
    : retrieval_(retrieval),
      cache_(retrieval.cache()),
      deadline_(std::chrono::steady_clock::now() + retrieval.settings().check_deadline) {}

X509CrlStackPtr RevocationCheck::lists_for(X509* certificate, X509* issuer, X509CrlStackPtr defaults, bool wait,
                                           const std::function<void()>& before_waiting) {
    if (any_usable(defaults.get(), certificate, issuer)) return defaults;

    X509CrlPtr found;
    const auto known = find_certificate(found_, certificate);
    auto addresses = crl_http_addresses(certificate);
    if (addresses.size() > max_addresses) addresses.resize(max_addresses);
    if (known != found_.end()) {
        found = shared_crl(known->second.get());
    } else {
        for (const auto& address : addresses) {
            if ((found = retrieval_.cached(cache_, address, certificate, issuer))) break;
        }
    }
    // OpenSSL builds the chain by names and checks its signatures only after the revocation data: the network is
    // only asked for an address that the issuer itself put into the certificate.
    if (!found && !addresses.empty() && X509_verify(certificate, X509_get0_pubkey(issuer)) != 1) addresses.clear();
    if (!found && wait && !addresses.empty() && before_waiting) before_waiting();
    for (std::size_t i = 0; !found && i < addresses.size(); ++i) {
        found = retrieval_.fetched(cache_, addresses[i], certificate, issuer, deadline_, wait);
        if (!wait) break;  // the first address on its way is enough until the certificate's own turn
    }
    if (!found) return defaults;
    if (known == found_.end()) found_.emplace_back(shared_certificate(certificate), shared_crl(found.get()));
    auto lists = stack_of(std::move(found));
    return lists ? std::move(lists) : std::move(defaults);
}

}  // namespace qel::platform::authenticode
