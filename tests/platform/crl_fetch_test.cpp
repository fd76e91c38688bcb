// The CRL fetcher over libcurl against the local CRL server: what it follows, what it refuses and how long it
// waits.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "common/crl_server.hpp"
#include "platform/linux/authenticode/crl_retrieval.hpp"
#include "platform/linux/authenticode/curl_crl_fetcher.hpp"

namespace qel::platform::authenticode {
namespace {

using Clock = std::chrono::steady_clock;

// The body, or the failure's name: one text to compare.
std::string outcome(const CrlFetchResult& result) {
    // A success returns the whole body, so an expected text must differ from the failure names
    // below to be unambiguous.
    if (result) return *result;
    switch (result.error()) {
        case CrlFetchFailure::unreachable:
            return "unreachable";
        case CrlFetchFailure::timed_out:
            return "timed out";
        case CrlFetchFailure::refused_redirect:
            return "refused redirect";
        case CrlFetchFailure::too_large:
            return "too large";
        case CrlFetchFailure::bad_status:
            return "bad status";
    }
    // Reached only by an error value outside the cases above; without it the function would run
    // off its end.
    return "?";
}

// The location is sent as given, so callers can pass a bare path or a full URL and test both
// forms.
test::CrlRoute redirect_to(const std::string& location) {
    test::CrlRoute route;
    route.status = 302;
    route.headers = {{"Location", location}};
    return route;
}

TEST(CurlCrlFetcher, FollowsOnlyHttpOnTheSameServerAndHoldsTheCap) {
    test::CrlTestServer server;
    ASSERT_EQ(server.error(), "");
    ::setenv("no_proxy", "*", 1);
    const auto limits = default_crl_retrieval_settings().limits;
    const std::string base = server.base_url();
    const std::string port = std::to_string(server.port());
    // One byte past the cap, the smallest body that must be refused.
    const std::string over_cap(limits.max_bytes + 1, 'x');
    // A chunked answer announces no length in advance, so the cap has to be held while the bytes
    // arrive.
    auto over_cap_chunked = test::crl_route(over_cap);
    over_cap_chunked.chunked = true;
    // Exactly max_bytes must still pass, which pins the limit as inclusive.
    auto at_cap_chunked = test::crl_route(std::string(limits.max_bytes, 'y'));
    at_cap_chunked.chunked = true;

    server.set_route("/list.crl", test::crl_route("the list"));
    server.set_route("/moved", redirect_to("/list.crl"));
    // Two hops, the first by full URL and the second by bare path, both staying on this server.
    server.set_route("/moved-twice", redirect_to(base + "/moved"));
    // The three refused targets each change one part of the address: here the scheme, then the
    // host name, then the port. The name localhost is refused even where it leads to the same
    // machine.
    server.set_route("/to-https", redirect_to("https://127.0.0.1:" + port + "/list.crl"));
    server.set_route("/to-another-host", redirect_to("http://localhost:" + port + "/list.crl"));
    server.set_route("/to-another-port", redirect_to("http://127.0.0.1:1/list.crl"));
    server.set_route("/loop", redirect_to("/loop"));
    server.set_route("/over-cap", test::crl_route(over_cap));
    server.set_route("/over-cap-chunked", over_cap_chunked);
    server.set_route("/at-cap-chunked", at_cap_chunked);
    test::CrlRoute missing;
    missing.status = 404;
    server.set_route("/missing", missing);

    // The three rows that expect "the list" each reach /list.crl once, which is where the count of
    // 3 after the loop comes from.
    const struct {
        const char* path;
        std::string expected;
    } cases[] = {
        {"/list.crl", "the list"},
        {"/moved", "the list"},
        {"/moved-twice", "the list"},
        {"/to-https", "refused redirect"},
        {"/to-another-host", "refused redirect"},
        {"/to-another-port", "refused redirect"},
        {"/loop", "refused redirect"},
        {"/over-cap", "too large"},
        {"/over-cap-chunked", "too large"},
        {"/at-cap-chunked", std::string(limits.max_bytes, 'y')},
        {"/missing", "bad status"},
    };
    const auto fetcher = new_curl_crl_fetcher();
    for (const auto& c : cases) {
        // The deadline is a point in time, not a duration, so it is computed afresh for each case;
        // a shared one would shrink from row to row.
        const auto got = outcome(fetcher->fetch(base + c.path, Clock::now() + std::chrono::seconds(10), limits));
        // Not EXPECT_EQ: a mismatch would print 16 MiB.
        EXPECT_TRUE(got == c.expected) << c.path << ": " << got.substr(0, 40);
    }
    // Refused targets are never asked for; a loop stops after a few hops.
    EXPECT_EQ(server.requests("/list.crl"), 3u);
    // The first request is not a redirect, hence the extra one: a limit of 3 would give 4
    // requests.
    EXPECT_EQ(server.requests("/loop"), static_cast<std::size_t>(limits.max_redirects) + 1);

    // No other scheme is fetched at all.
    EXPECT_EQ(outcome(fetcher->fetch("https://127.0.0.1:" + port + "/list.crl", Clock::now() + std::chrono::seconds(10),
                                     limits)),
              "unreachable");
}

TEST(CurlCrlFetcher, ASilentServerEndsAtTheDeadlineAndAGoneOneAtOnce) {
    test::CrlTestServer server;
    ASSERT_EQ(server.error(), "");
    ::setenv("no_proxy", "*", 1);
    test::CrlRoute silent;
    silent.never_answer = true;
    server.set_route("/silent", silent);
    const auto limits = default_crl_retrieval_settings().limits;
    const auto fetcher = new_curl_crl_fetcher();

    auto started = Clock::now();
    // The deadline is 800 ms but the bound below is 4 seconds: loose enough for a slow machine,
    // yet still failing a fetch that ignores its deadline.
    const auto silent_answer = fetcher->fetch(server.base_url() + "/silent", started + std::chrono::milliseconds(800),
                                              limits);
    EXPECT_EQ(outcome(silent_answer), "timed out");
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(4));

    // Built before stop(), so it does not depend on what a stopped server reports.
    const std::string address = server.base_url() + "/silent";
    server.stop();
    // The clock starts again for the second fetch. Its deadline is 10 seconds away while the bound
    // is 4, so the failure has to come from the connection and not from running out of time.
    started = Clock::now();
    const auto gone = fetcher->fetch(address, started + std::chrono::seconds(10), limits);
    EXPECT_EQ(outcome(gone), "unreachable");
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(4));
}

}  // namespace
}  // namespace qel::platform::authenticode
