/*
 * Runs HttpsClient against TLS servers inside the test process while the URLs keep public host
 * names. Each case gives a server a handler that builds the reply, points a client at it through
 * local_options, and then checks the response or error together with the requests the server
 * recorded. Between them they cover streaming, redirects with and without a policy, refused peers,
 * deadlines and truncated bodies. A successful get only means that a response head arrived; the
 * body is pulled afterwards through read_all and can still fail.
 */
#include "support/https_client.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/tls_test_server.hpp"

namespace qel::support {
namespace {

using test::http_reply;
using test::TlsReply;
using test::TlsRequest;
using test::TlsTestServer;

// Sends connections to the local server through connect_to and makes its root trusted through
// ca_file, so a URL can name a public host that the server then sees in the handshake and the Host
// header. The redirect policy stays unset; cases that need one add it to the returned copy.
HttpsClientOptions local_options(const TlsTestServer& server) {
    HttpsClientOptions options;
    options.connect_timeout = std::chrono::seconds(5);
    options.total_timeout = std::chrono::seconds(20);
    options.ca_file = test::test_tls().ca_file;
    options.connect_to = {server.connect_to_all()};
    return options;
}

// Drains a body into one string. A read of 0 bytes is the end, an error drops what was collected
// and is passed on, and otherwise just the reported count is appended, since a read may fill less
// than the buffer.
HttpsResult<std::string> read_all(BodyReader& body, std::size_t chunk = 1000) {
    std::string out;
    std::vector<char> buffer(chunk);
    while (true) {
        auto got = body.read(buffer);
        if (!got) return std::unexpected(got.error());
        if (*got == 0) return out;
        out.append(buffer.data(), *got);
    }
}

// The test certificates' keys never stay on disk: the folder they were made in is gone, and the root that
// clients trust is a file of this process's memory, readable through its path while the process runs.
TEST(HttpsClient, TheTestCertificatesLeaveNothingOnDisk) {
    const auto& tls = test::test_tls();
    ASSERT_TRUE(tls.error.empty()) << tls.error;
    // An empty path would let the exists check below pass without proving anything.
    ASSERT_FALSE(tls.made_in.empty());
    EXPECT_FALSE(std::filesystem::exists(tls.made_in)) << tls.made_in;
    EXPECT_TRUE(tls.ca_file.string().starts_with("/proc/")) << tls.ca_file;
    std::ifstream root(tls.ca_file);
    const std::string text((std::istreambuf_iterator<char>(root)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("BEGIN CERTIFICATE"), std::string::npos);
    EXPECT_NE(tls.key_pem.find("PRIVATE KEY"), std::string::npos);
}

TEST(HttpsClient, GetSendsTheHeadersAndStreamsALargeBodyIntact) {
    TlsTestServer server([](const TlsRequest&) {
        TlsReply reply;
        reply.head = "HTTP/1.1 200 OK\r\nContent-Length: 3000000\r\n\r\n";
        reply.generated_bytes = 3'000'000;
        return reply;
    });
    ASSERT_TRUE(server.ok()) << server.error();
    auto client = HttpsClient::create(local_options(server));
    ASSERT_TRUE(client);
    auto response = client->get("https://www.roblox.com/file?x=1", {{"Accept", "application/octet-stream"}});
    ASSERT_TRUE(response) << response.error().message;
    EXPECT_EQ(response->status(), 200);
    EXPECT_EQ(response->content_length(), 3'000'000u);
    EXPECT_EQ(response->final_url().href(), "https://www.roblox.com/file?x=1");
    // Read in pieces that do not line up with the server's or libcurl's chunks.
    const auto body = read_all(*response, 7777);
    ASSERT_TRUE(body) << body.error().message;
    ASSERT_EQ(body->size(), 3'000'000u);
    std::string expected = "MZ";
    expected.reserve(3'000'000);
    // The count sent runs on across blocks while i restarts in each. As 65'536 leaves 9 when
    // divided by 23, a full block ends in 'i' and the next starts again at 'a', so the expected
    // text has a break at each block border.
    for (std::size_t sent = 2; sent < 3'000'000;) {
        // The server repeats one 64 KiB filler block after "MZ".
        for (std::size_t i = 0; i < 65536 && sent < 3'000'000; ++i, ++sent) expected += static_cast<char>('a' + i % 23);
    }
    // Compared as a bool so that a mismatch does not print two texts of 3 MB.
    EXPECT_TRUE(*body == expected);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/file?x=1");
    EXPECT_EQ(requests[0].server_name, "www.roblox.com");
    EXPECT_EQ(requests[0].headers.at("host"), "www.roblox.com");
    EXPECT_EQ(requests[0].headers.at("accept"), "application/octet-stream");
}

TEST(HttpsClient, WithoutAPolicyARedirectIsAnsweredAsItStands) {
    TlsTestServer server([](const TlsRequest&) {
        return http_reply(302, "moved", {"Location: https://setup.rbxcdn.com/elsewhere"});
    });
    ASSERT_TRUE(server.ok()) << server.error();
    auto client = HttpsClient::create(local_options(server));
    auto response = client->get("https://games.roblox.com/v1/games?universeIds=1");
    ASSERT_TRUE(response);
    // The status, address and body are those of the redirect answer itself, and the single
    // recorded request shows that its Location was not followed.
    EXPECT_EQ(response->status(), 302);
    EXPECT_EQ(response->final_url().host, "games.roblox.com");
    EXPECT_EQ(read_all(*response).value_or("?"), "moved");
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpsClient, APolicySeesEachResolvedTargetWithTheAddressesVisitedBefore) {
    TlsTestServer server([](const TlsRequest& request) {
        if (request.target == "/start") return http_reply(301, "", {"Location: next?a=1"});
        // This form changes the host and keeps the scheme. Port 443 is the default for https, so
        // it is absent from the href expected below.
        if (request.target == "/next?a=1") return http_reply(307, "", {"Location: //setup.rbxcdn.com:443/last"});
        return http_reply(200, "done:" + request.server_name);
    });
    ASSERT_TRUE(server.ok()) << server.error();
    std::vector<std::pair<std::string, std::vector<std::string>>> seen;
    auto options = local_options(server);
    // An empty expected lets the redirect go ahead. The visited addresses are copied into strings
    // because a span only borrows them, and seen is read after the call has ended.
    options.redirect_policy = [&](const Url& next, std::span<const Url> visited) -> std::expected<void, std::string> {
        std::vector<std::string> hrefs;
        for (const auto& url : visited) hrefs.push_back(url.href());
        seen.emplace_back(next.href(), hrefs);
        return {};
    };
    auto client = HttpsClient::create(options);
    auto response = client->get("https://www.roblox.com/start");
    ASSERT_TRUE(response) << response.error().message;
    EXPECT_EQ(response->status(), 200);
    EXPECT_EQ(response->final_url().href(), "https://setup.rbxcdn.com/last");
    EXPECT_EQ(read_all(*response).value_or("?"), "done:setup.rbxcdn.com");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, "https://www.roblox.com/next?a=1");
    // Visited holds the addresses already requested, oldest first, and not the target being
    // judged.
    EXPECT_EQ(seen[0].second, std::vector<std::string>{"https://www.roblox.com/start"});
    EXPECT_EQ(seen[1].first, "https://setup.rbxcdn.com/last");
    EXPECT_EQ(seen[1].second,
              (std::vector<std::string>{"https://www.roblox.com/start", "https://www.roblox.com/next?a=1"}));
}

TEST(HttpsClient, ARefusedRedirectFailsWithThePolicysTextAndIsNeverRequested) {
    TlsTestServer server([](const TlsRequest&) { return http_reply(302, "", {"Location: https://other.example/"}); });
    ASSERT_TRUE(server.ok()) << server.error();
    auto options = local_options(server);
    options.redirect_policy = [](const Url&, std::span<const Url>) -> std::expected<void, std::string> {
        return std::unexpected(std::string("no thanks"));
    };
    auto response = HttpsClient::create(options)->get("https://www.roblox.com/");
    ASSERT_FALSE(response);
    // A kind of its own tells a policy's refusal from a transfer failure, and the policy's text
    // comes through unchanged as the message.
    EXPECT_EQ(response.error().kind, HttpsErrorKind::refused_redirect);
    EXPECT_EQ(response.error().message, "no thanks");
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpsClient, ARedirectWhoseTargetDoesNotParseIsAnsweredAsItStands) {
    // The unclosed bracket leaves no valid target to show to the policy, so it is not asked, and
    // the 308 comes back with its own body as if no policy were set.
    TlsTestServer server([](const TlsRequest&) { return http_reply(308, "body", {"Location: https://[bad/"}); });
    ASSERT_TRUE(server.ok()) << server.error();
    bool asked = false;
    auto options = local_options(server);
    options.redirect_policy = [&](const Url&, std::span<const Url>) -> std::expected<void, std::string> {
        asked = true;
        return {};
    };
    auto response = HttpsClient::create(options)->get("https://www.roblox.com/");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status(), 308);
    EXPECT_FALSE(asked);
    EXPECT_EQ(read_all(*response).value_or("?"), "body");
}

TEST(HttpsClient, RefusesPlainHttpAndUnverifiedPeers) {
    TlsTestServer trusted([](const TlsRequest&) { return http_reply(200, "hi"); });
    // The extra argument is the sole difference between the two servers, and it must turn the same
    // request into a failure.
    TlsTestServer untrusted([](const TlsRequest&) { return http_reply(200, "hi"); }, true);
    ASSERT_TRUE(trusted.ok() && untrusted.ok());

    auto client = HttpsClient::create(local_options(trusted));
    const auto plain = client->get("http://www.roblox.com/");
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error().kind, HttpsErrorKind::setup);

    // A certificate of a root nobody trusts, and a name the certificate does not hold.
    const auto unknown_root = HttpsClient::create(local_options(untrusted))->get("https://www.roblox.com/");
    ASSERT_FALSE(unknown_root);
    EXPECT_EQ(unknown_root.error().kind, HttpsErrorKind::transfer);
    const auto wrong_name = client->get("https://not-in-the-certificate.example/");
    ASSERT_FALSE(wrong_name);
    EXPECT_EQ(wrong_name.error().kind, HttpsErrorKind::transfer);
    // Zero recorded requests on both servers shows that the refusals came before an HTTP request
    // got through, not after the reply had been seen.
    EXPECT_EQ(trusted.requests().size(), 0u);
    EXPECT_EQ(untrusted.requests().size(), 0u);
}

TEST(HttpsClient, OneDeadlineCoversTheWaitForHeadersAndTheBody) {
    TlsTestServer server([](const TlsRequest& request) {
        TlsReply reply;
        reply.head = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n";
        reply.body = std::string(100, 'x');
        // The empty reply replaces the head as well, so this target gets no headers. The stall
        // flag has to be set after this line, or the replacement would wipe it out.
        if (request.target == "/silent") reply = TlsReply{};
        reply.stall = true;
        return reply;
    });
    ASSERT_TRUE(server.ok()) << server.error();
    auto options = local_options(server);
    // Without a connect timeout, total_timeout is the one limit left in the options that can end
    // these calls.
    options.connect_timeout.reset();
    options.total_timeout = std::chrono::milliseconds(1500);
    auto client = HttpsClient::create(options);

    auto started = std::chrono::steady_clock::now();
    const auto silent = client->get("https://www.roblox.com/silent");
    ASSERT_FALSE(silent);
    EXPECT_EQ(silent.error().kind, HttpsErrorKind::timed_out);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));

    started = std::chrono::steady_clock::now();
    auto stalled = client->get("https://www.roblox.com/stalled-body");
    // The head arrives in time, so get succeeds. The same 1.5 s limit then has to strike while
    // reading, with 100 of the announced 1000 bytes sent.
    ASSERT_TRUE(stalled);
    const auto body = read_all(*stalled);
    ASSERT_FALSE(body);
    EXPECT_EQ(body.error().kind, HttpsErrorKind::timed_out);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST(HttpsClient, ABodyCutShortIsAnErrorNotAnEnd) {
    TlsTestServer server([](const TlsRequest&) {
        TlsReply reply = http_reply(200, std::string(5000, 'x'));
        // Overrides the head made by http_reply so that it promises 9000 bytes while 5000 are
        // sent. Without the false length the early close could pass for a complete body.
        reply.head = "HTTP/1.1 200 OK\r\nContent-Length: 9000\r\n\r\n";
        reply.drop_after = 5000;
        return reply;
    });
    ASSERT_TRUE(server.ok()) << server.error();
    auto response = HttpsClient::create(local_options(server))->get("https://www.roblox.com/");
    ASSERT_TRUE(response);
    const auto body = read_all(*response);
    ASSERT_FALSE(body);
    EXPECT_EQ(body.error().kind, HttpsErrorKind::transfer);
}

}  // namespace
}  // namespace qel::support
