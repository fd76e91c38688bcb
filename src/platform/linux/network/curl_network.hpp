#pragma once
// The network module's implementation on libcurl. Only the network module (qel-net.so) and programs that link
// the network in process (tests, benchmarks) contain it.

#include "support/network_module.hpp"

namespace qel::platform::network {

// The one instance; libcurl is initialised on its first request.
support::NetworkModule& curl_network();

}  // namespace qel::platform::network
