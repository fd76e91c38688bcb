#pragma once
// A small HTTPS client on libcurl (in the network module, network_module.hpp) for the few requests the launcher
// makes: GET only, "https" only, the peer's certificate and host name always verified. Revocation lists are the
// one exception: they are fetched over plain "http" (and then only over "http"), as their publishers serve them.
// A request returns once the final response's headers are in; its body is then pulled by the caller through
// `BodyReader::read`, so no body is ever held whole in memory.
//
// Redirects are never followed by libcurl itself: when the client has a redirect policy, each redirect target
// is resolved against the address that answered (with our WHATWG URL parser), shown to the policy together with
// the addresses visited so far, and requested only when the policy agrees. Without a policy a redirect is
// answered like any other response. One deadline covers every hop and the reading of the body.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/url.hpp"

namespace qel::support {

enum class HttpsErrorKind {
    setup,             // the client or the request could not be prepared (bad address, library failure)
    refused_redirect,  // the redirect policy refused a target; the message is the policy's text
    timed_out,         // the deadline passed (connecting, waiting, or reading the body)
    transfer,          // connection, TLS or protocol failure, or the peer ended the body early
};

struct HttpsError {
    HttpsErrorKind kind;
    std::string message;  // for diagnostics only; callers turn the failure into their own error code
};

template <class T>
using HttpsResult = std::expected<T, HttpsError>;

// Decides on one redirect: `next` is the resolved target, `visited` the addresses requested so far (the first
// request included, the one that answered with the redirect last). Nothing to follow it, or the refusal's text.
using RedirectPolicy = std::function<std::expected<void, std::string>(const Url& next, std::span<const Url> visited)>;

struct HttpsClientOptions {
    // Time allowed to set up each connection; absent: only the total limit applies.
    std::optional<std::chrono::milliseconds> connect_timeout;
    // One deadline from the start of a request, over every hop and the body.
    std::chrono::milliseconds total_timeout{std::chrono::seconds(30)};
    // Absent: redirects are not followed.
    std::optional<RedirectPolicy> redirect_policy;
    // Requests and follows "http" instead of "https". Only for revocation lists: they carry their issuer's
    // signature, and checking an https server's certificate would itself need revocation data.
    bool plain_http = false;

    // Only tests set these, in process: a file of trusted roots instead of the system's, and libcurl
    // connect-to entries ("HOST:PORT:CONNECT-HOST:CONNECT-PORT", empty parts matching anything) that send the
    // connections elsewhere while names and certificates are checked against the original hosts. With a
    // connect-to entry, proxies from the environment are not used either.
    std::optional<std::filesystem::path> ca_file;
    std::vector<std::string> connect_to;
};

// A source of bytes read in order: how many bytes were put into the buffer, 0 only at the end.
class BodyReader {
public:
    virtual ~BodyReader() = default;
    virtual HttpsResult<std::size_t> read(std::span<char> buffer) = 0;

protected:
    BodyReader() = default;
    BodyReader(BodyReader&&) = default;
    BodyReader& operator=(BodyReader&&) = default;
};

struct HttpsTransfer;  // libcurl's side of one request (network_module.hpp)
class NetworkModule;

class HttpsResponse final : public BodyReader {
public:
    explicit HttpsResponse(std::unique_ptr<HttpsTransfer> transfer);
    HttpsResponse(HttpsResponse&&) noexcept;
    ~HttpsResponse() override;

    int status() const;
    // The address of this response: the request's own, or the last redirect target followed.
    const Url& final_url() const;
    // The announced `Content-Length`, when there was one.
    std::optional<std::uint64_t> content_length() const;
    // The body, in order; an error when the peer failed or the deadline passed before its end.
    HttpsResult<std::size_t> read(std::span<char> buffer) override;

private:
    std::unique_ptr<HttpsTransfer> transfer_;
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

class HttpsClient {
public:
    // Fails only when the network module cannot be loaded, or libcurl cannot be initialised or lacks TLS.
    static HttpsResult<HttpsClient> create(HttpsClientOptions options);

    // Sends a GET request for `address` (an absolute "https" address, or "http" with `plain_http`) with the given
    // extra headers and waits for the headers of the final response.
    HttpsResult<HttpsResponse> get(std::string_view address, const HttpHeaders& headers = {}) const;

    const HttpsClientOptions& options() const { return options_; }

private:
    HttpsClient(HttpsClientOptions options, NetworkModule* network) : options_(std::move(options)), network_(network) {}
    HttpsClientOptions options_;
    NetworkModule* network_;
};

// Whether a status is one of the redirects that carry a new address (301, 302, 303, 307, 308).
bool is_redirect_status(int status);

}  // namespace qel::support
