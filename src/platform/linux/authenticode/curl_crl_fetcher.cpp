// CRLs are published over plain http: they carry their issuer's signature, so the transport needs no trust of its
// own, and fetching them over https would itself need revocation data. Every answer is judged by the check
// afterwards; this file only bounds what a server can make the program wait for or hold.

#include "platform/linux/authenticode/curl_crl_fetcher.hpp"

#include <algorithm>
#include <array>

#include "support/https_client.hpp"

namespace qel::platform::authenticode {
namespace {

using Clock = std::chrono::steady_clock;

CrlFetchFailure failure_of(const support::HttpsError& error) {
    switch (error.kind) {
        case support::HttpsErrorKind::timed_out:
            return CrlFetchFailure::timed_out;
        case support::HttpsErrorKind::refused_redirect:
            return CrlFetchFailure::refused_redirect;
        case support::HttpsErrorKind::setup:
        case support::HttpsErrorKind::transfer:
            break;
    }
    return CrlFetchFailure::unreachable;
}

// A distribution point that sends us to another server, or to https, is not followed: the list is the issuer's,
// published where its certificates say.
support::RedirectPolicy same_server_http_only(int max_redirects) {
    return [max_redirects](const support::Url& next,
                           std::span<const support::Url> visited) -> std::expected<void, std::string> {
        if (static_cast<int>(visited.size()) > max_redirects) return std::unexpected("too many redirects");
        const support::Url& first = visited.front();
        if (next.scheme != "http") return std::unexpected("redirect away from http");
        if (next.host != first.host || next.port != first.port) return std::unexpected("redirect to another server");
        return {};
    };
}

class CurlCrlFetcher final : public CrlFetcher {
public:
    CrlFetchResult fetch(std::string_view url, Clock::time_point deadline, const CrlFetchLimits& limits) override {
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (remaining.count() <= 0) return std::unexpected(CrlFetchFailure::timed_out);
        support::HttpsClientOptions options;
        options.plain_http = true;
        options.total_timeout = remaining;
        options.connect_timeout = std::min(limits.connect_timeout, remaining);
        options.redirect_policy = same_server_http_only(limits.max_redirects);
        auto client = support::HttpsClient::create(std::move(options));
        if (!client) return std::unexpected(CrlFetchFailure::unreachable);
        auto response = client->get(url);
        if (!response) return std::unexpected(failure_of(response.error()));
        if (response->status() != 200) return std::unexpected(CrlFetchFailure::bad_status);
        if (const auto length = response->content_length(); length && *length > limits.max_bytes) {
            return std::unexpected(CrlFetchFailure::too_large);
        }

        std::string body;
        std::array<char, 64 * 1024> buffer{};
        while (true) {
            auto count = response->read(buffer);
            if (!count) return std::unexpected(failure_of(count.error()));
            if (*count == 0) return body;
            if (body.size() + *count > limits.max_bytes) return std::unexpected(CrlFetchFailure::too_large);
            body.append(buffer.data(), *count);
        }
    }
};

}  // namespace

std::unique_ptr<CrlFetcher> new_curl_crl_fetcher() { return std::make_unique<CurlCrlFetcher>(); }

}  // namespace qel::platform::authenticode
