// The network carried in process: for programs that link the network module's code (test programs, benchmarks,
// and the module itself) instead of loading qel-net.so.

#include "platform/linux/network/curl_network.hpp"

namespace qel::support {

std::expected<NetworkModule*, std::string> network_module() { return &platform::network::curl_network(); }

}  // namespace qel::support
