// The production wiring of the revocation-list retrieval, kept apart so that the transport can be exchanged here
// alone.

#include "platform/linux/authenticode/crl_retrieval.hpp"
#include "platform/linux/authenticode/curl_crl_fetcher.hpp"

namespace qel::platform::authenticode {

CrlRetrieval& system_crl_retrieval() {
    // Never destroyed: background fetches hold on to its shared part until they end.
    static CrlRetrieval* retrieval = [] {
        const auto settings = default_crl_retrieval_settings();
        return new CrlRetrieval(std::shared_ptr<CrlFetcher>(new_curl_crl_fetcher()), settings,
                                [max_bytes = settings.limits.max_bytes] { return user_crl_cache(max_bytes); });
    }();
    return *retrieval;
}

}  // namespace qel::platform::authenticode
