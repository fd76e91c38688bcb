// Opens the network module beside the executable on the first network request. A module that cannot be opened
// is not retried: every later request fails the same way, as the first did.

#include "platform/linux/network_module_loader.hpp"

#include <dlfcn.h>

#include <string>

#include "platform/linux/desktop_module.hpp"

namespace qel::support {

namespace {

std::expected<NetworkModule*, std::string> load_network_module() {
    const auto module = platform::module_beside_executable(platform::kNetworkModuleFileName);
    if (!module) return std::unexpected(module.error().details && module.error().details->reason
                                            ? *module.error().details->reason
                                            : std::string("the executable's own path cannot be read"));
    dlerror();
    // RTLD_LOCAL: the module's copy of libcurl and of this program's helpers stays its own.
    void* handle = dlopen(module->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* text = dlerror();
        return std::unexpected(text ? std::string(text) : module->string() + ": cannot be loaded");
    }
    dlerror();
    void* symbol = dlsym(handle, platform::kNetworkModuleEntry);
    if (!symbol) {
        const char* text = dlerror();
        std::string reason = text ? std::string(text) : module->string() + ": no entry " + platform::kNetworkModuleEntry;
        dlclose(handle);
        return std::unexpected(std::move(reason));
    }
    // Kept loaded for the rest of the process: its objects may live as long.
    NetworkModule* network = reinterpret_cast<platform::NetworkModuleEntry>(symbol)();
    if (!network) return std::unexpected(module->string() + ": no network interface");
    return network;
}

}  // namespace

std::expected<NetworkModule*, std::string> network_module() {
    static const auto loaded = load_network_module();
    return loaded;
}

}  // namespace qel::support
