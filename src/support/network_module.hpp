#pragma once
// The network stack lives in a module of its own. libcurl brings TLS, LDAP, RTMP, SSH and some thirty libraries
// with about ten thousand relocations into a process that loads it; the smoke check and most checks never touch
// the network, so they must not pay for it. The executable therefore loads qel-net.so beside it only on the
// first request that needs the network (network_module_loader.cpp); test programs and benchmarks link the same
// code in process instead. Every network request of the program goes through this interface.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "support/https_client.hpp"

namespace qel::support {

// libcurl's side of one request, as HttpsResponse reads it.
struct HttpsTransfer {
    virtual ~HttpsTransfer() = default;
    virtual int status() const = 0;
    virtual const Url& final_url() const = 0;
    virtual std::optional<std::uint64_t> content_length() const = 0;
    virtual HttpsResult<std::size_t> read(std::span<char> buffer) = 0;
};

// Nothing thrown inside the module leaves it: the executable has a C++ runtime of its own, and an exception of
// one runtime cannot unwind through the other. Every member answers a failure instead.
class NetworkModule {
public:
    virtual ~NetworkModule() = default;
    // Whether libcurl could be initialised with TLS.
    virtual bool https_available() = 0;
    // HttpsClient::get, as https_client.hpp describes it.
    virtual HttpsResult<std::unique_ptr<HttpsTransfer>> https_get(const HttpsClientOptions& options,
                                                                   std::string_view address,
                                                                   const HttpHeaders& headers) = 0;
};

// The module, loaded on the first call and kept for the rest of the process; why not, as a text, when it cannot
// be loaded. Safe to call from any thread.
std::expected<NetworkModule*, std::string> network_module();

}  // namespace qel::support
