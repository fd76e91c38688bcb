// The one exported symbol of the network module (qel-net.so): the executable opens the module on its first
// network request and calls it once for the module's interface.

#include "platform/linux/network/curl_network.hpp"
#include "platform/linux/network_module_loader.hpp"

extern "C" __attribute__((visibility("default"))) qel::support::NetworkModule* qel_network_entry_v1() noexcept {
    // The type check keeps the exported name and the caller's declaration in step.
    [[maybe_unused]] constexpr qel::platform::NetworkModuleEntry checked = &qel_network_entry_v1;
    return &qel::platform::network::curl_network();
}
