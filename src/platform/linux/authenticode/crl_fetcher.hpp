#pragma once
// The one network step of the revocation check: fetching the bytes a certificate's CRL distribution point names.
// It is a port so that the check never sees the transport, and the transport can live wherever the program
// keeps its network code.

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace qel::platform::authenticode {

struct CrlFetchLimits {
    std::size_t max_bytes = 0;       // a longer body is refused, without being read to its end
    int max_redirects = 0;           // redirects followed, each only to "http" on the same host and port
    std::chrono::milliseconds connect_timeout{0};  // per connection, within the fetch's deadline
};

enum class CrlFetchFailure {
    unreachable,       // no connection, a broken transfer, or an address that cannot be requested
    timed_out,         // the deadline passed first
    refused_redirect,  // a redirect elsewhere than "http" on the same host and port, or one too many
    too_large,         // the body is longer than the cap
    bad_status,        // an answer other than 200
};

using CrlFetchResult = std::expected<std::string, CrlFetchFailure>;

class CrlFetcher {
public:
    CrlFetcher() = default;
    CrlFetcher(const CrlFetcher&) = delete;
    CrlFetcher& operator=(const CrlFetcher&) = delete;
    virtual ~CrlFetcher() = default;

    // The body found at `url` (an "http" address) by `deadline`. May run on any thread, several at once.
    virtual CrlFetchResult fetch(std::string_view url, std::chrono::steady_clock::time_point deadline,
                                 const CrlFetchLimits& limits) = 0;
};

}  // namespace qel::platform::authenticode
