#pragma once
// A scriptable HTTPS server on 127.0.0.1 for client tests, on OpenSSL in process: each request is answered by a
// handler with raw response bytes, so tests can send what a well-behaved server never would (a false
// Content-Length, a dropped connection, a stall). The certificates come from a test CA made at test time with
// the openssl CLI in a temporary folder, which is removed as soon as they are read: the keys live on in memory
// only, and the root certificate that clients trust is an unnamed in-memory file. Nothing is left on disk, also
// when a test fails or the test program is killed.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::test {

struct TestTls {
    std::filesystem::path ca_file;  // the test root, to trust: /proc/<pid>/fd/<n>, readable by child processes too
    std::string cert_pem;           // the server's certificate, issued by the test root
    std::string key_pem;
    std::string untrusted_cert_pem;  // a certificate for the same names from a root nobody trusts
    std::string untrusted_key_pem;
    std::string error;               // empty when everything was made
    std::filesystem::path made_in;   // the folder the openssl CLI worked in: removed once the results are read
};

// The names the server certificate holds, besides the address 127.0.0.1.
inline const std::vector<std::string> test_tls_names = {
    "www.roblox.com", "setup.rbxcdn.com", "games.roblox.com", "thumbnails.roblox.com", "tr.rbxcdn.com",
    "other.example", "localhost"};

// Made once per process.
const TestTls& test_tls();

struct TlsRequest {
    std::string method;
    std::string target;                          // the request target as sent ("/download/client?os=win")
    std::string server_name;                     // the TLS SNI name
    std::map<std::string, std::string> headers;  // names in lower case
};

struct TlsReply {
    std::string head;                   // status line and headers, up to and including the blank line
    std::string body;                   // sent right after the head
    std::uint64_t generated_bytes = 0;  // then this many more bytes: "MZ" (when the body is empty) and filler
    std::optional<std::uint64_t> drop_after;  // end the connection without TLS close after this many body bytes
    bool stall = false;                 // after sending, keep the connection open and silent until the server stops
};

// A reply with a status line, `Content-Length` (unless `with_length` is false, then the connection is closed
// after the body) and extra header lines ("Location: ...").
TlsReply http_reply(int status, std::string body, const std::vector<std::string>& headers = {},
                    bool with_length = true);

class TlsTestServer {
public:
    using Handler = std::function<TlsReply(const TlsRequest&)>;

    // Serves with the test root's certificate, or with the untrusted one.
    explicit TlsTestServer(Handler handler, bool untrusted_certificate = false);
    ~TlsTestServer();
    TlsTestServer(const TlsTestServer&) = delete;
    TlsTestServer& operator=(const TlsTestServer&) = delete;

    bool ok() const;  // listening; false (with the reason in error()) otherwise
    const std::string& error() const;
    std::uint16_t port() const;
    // A libcurl connect-to entry that sends every host and port to this server.
    std::string connect_to_all() const;
    std::vector<TlsRequest> requests() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace qel::test
