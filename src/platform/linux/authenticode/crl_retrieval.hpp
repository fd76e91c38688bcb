#pragma once
// Downloaded revocation lists, shared by every check of the process: a list is read from the user's cache, or
// fetched from its distribution point by a worker thread of its own. Checks that want the same address at the
// same time wait for one fetch; a fetch that outlasts the check that started it goes on in the background and
// keeps its list for the next check; an address that failed lately is not asked again at once.

#include <chrono>
#include <cstddef>
#include <ctime>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/linux/authenticode/crl_cache.hpp"
#include "platform/linux/authenticode/crl_fetcher.hpp"
#include "platform/linux/authenticode/openssl_handles.hpp"

namespace qel::platform::authenticode {

struct CrlRetrievalSettings {
    std::chrono::milliseconds check_deadline;   // the longest a whole signature check waits for downloads
    std::chrono::milliseconds address_timeout;  // the longest one distribution point is fetched, in the background too
    std::chrono::milliseconds retry_after;      // a failed address is not fetched again sooner
    CrlFetchLimits limits;
};

// The numbers of the real check; see the definition for why they are what they are.
CrlRetrievalSettings default_crl_retrieval_settings();

class CrlRetrieval {
public:
    // `cache` names the cache to use, asked once per check so that the current user's folder is used.
    CrlRetrieval(std::shared_ptr<CrlFetcher> fetcher, CrlRetrievalSettings settings, std::function<CrlCache()> cache);

    const CrlRetrievalSettings& settings() const;
    CrlCache cache() const;

    // The list kept in `cache` for `address` when it is usable for `certificate` (issued by `issuer`) now. A kept
    // file that is not the issuer's list for this point is removed; a stale one is left to be replaced.
    X509CrlPtr cached(const CrlCache& cache, std::string_view address, X509* certificate, X509* issuer) const;

    // The list fetched from `address` for `certificate`, judged usable, or null. Starts the fetch unless one is
    // under way or the address failed lately; with `wait`, waits for it until `deadline` (not at all for a fetch
    // that another check already gave up on), otherwise returns null at once.
    X509CrlPtr fetched(const CrlCache& cache, std::string_view address, X509* certificate, X509* issuer,
                       std::chrono::steady_clock::time_point deadline, bool wait);

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

// The process's retrieval: fetched over libcurl, kept in the user's cache, with the default settings. It lives
// for the whole run, as the background fetches may.
CrlRetrieval& system_crl_retrieval();

}  // namespace qel::platform::authenticode
