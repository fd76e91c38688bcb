#pragma once
// The revocation data of one signature check, over every chain the check verifies (the signer's and the
// timestamp signer's): which lists the chain check gets for a certificate, from where, and by when. Sources, in
// order: OpenSSL's default locations (as `<hash>.rN` files beside the trust anchors), the user's cache, then the
// certificate's "http" distribution points. One deadline covers the whole check.

#include <chrono>
#include <functional>
#include <utility>
#include <vector>

#include "platform/linux/authenticode/crl_cache.hpp"
#include "platform/linux/authenticode/crl_retrieval.hpp"
#include "platform/linux/authenticode/openssl_handles.hpp"

namespace qel::platform::authenticode {

class RevocationCheck {
public:
    explicit RevocationCheck(CrlRetrieval& retrieval);
    RevocationCheck(const RevocationCheck&) = delete;
    RevocationCheck& operator=(const RevocationCheck&) = delete;

    // The lists to judge `certificate`, issued by `issuer`, with: `defaults` (those of the default locations,
    // taken over) when one of them is usable, else a usable downloaded list, else `defaults` as they are. With
    // `wait` false nothing is waited for: a download the certificate needs is only started, to run beside those
    // of the certificates below it. `before_waiting` runs once the certificate turns out to need a download,
    // before the wait for it begins.
    X509CrlStackPtr lists_for(X509* certificate, X509* issuer, X509CrlStackPtr defaults, bool wait,
                              const std::function<void()>& before_waiting = {});

private:
    CrlRetrieval& retrieval_;
    CrlCache cache_;
    std::chrono::steady_clock::time_point deadline_;
    // Certificates whose list this check found already (held, so that no other certificate takes the address).
    std::vector<std::pair<X509Ptr, X509CrlPtr>> found_;
};

}  // namespace qel::platform::authenticode
