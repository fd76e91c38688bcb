#pragma once
// Where the network module is and what it exports; the loader (network_module_loader.cpp) defines
// support::network_module() for the programs that open the module rather than link it.

#include <string_view>

#include "support/network_module.hpp"

namespace qel::platform {

// The module's file name, in the folder of the executable.
inline constexpr std::string_view kNetworkModuleFileName = "qel-net.so";
// Its one symbol: answers the module's interface. The name carries the version of this contract, so a module of
// another build is refused instead of misused.
inline constexpr const char* kNetworkModuleEntry = "qel_network_entry_v1";
using NetworkModuleEntry = support::NetworkModule* (*)();

}  // namespace qel::platform
