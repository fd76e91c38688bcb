#pragma once
// A plain HTTP server on 127.0.0.1 that publishes revocation lists for the signing fixtures' distribution
// points. It listens from its construction on, so that its address can go into certificates made afterwards,
// and each path answers as a test scripts it: a list, something that is no list, a redirect, a body over the
// cap, a late answer or none at all. It can be stopped (connections are refused) and started again on the same
// port.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qel::test {

struct CrlRoute {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // e.g. {"Location", "..."}
    bool chunked = false;                // sent in pieces without a Content-Length
    std::chrono::milliseconds delay{0};  // waited before the answer
    bool never_answer = false;           // the request is read and then left unanswered until the server stops
};

// A 200 answer with `body`.
inline CrlRoute crl_route(std::string body) {
    CrlRoute route;
    route.body = std::move(body);
    return route;
}

class CrlTestServer {
public:
    CrlTestServer();
    ~CrlTestServer();
    CrlTestServer(const CrlTestServer&) = delete;
    CrlTestServer& operator=(const CrlTestServer&) = delete;

    const std::string& error() const;  // empty while it works
    std::uint16_t port() const;
    std::string base_url() const;  // "http://127.0.0.1:PORT", no slash at the end

    // What `path` ("/ca.crl") answers from now on; a path without a route answers 404.
    void set_route(const std::string& path, CrlRoute route);
    // Requests seen for `path` since the start (or the last reset).
    std::size_t requests(const std::string& path) const;
    void reset_counts();

    // Gone: the port is closed and waiting answers are let go. `start` listens again on the same port.
    void stop();
    bool start();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace qel::test
