#include "platform/linux/desktop_module.hpp"

#include <dlfcn.h>

#include <string>
#include <system_error>

namespace qel::platform {

namespace {

constexpr std::string_view kUnavailable = "DESKTOP_MODULE_UNAVAILABLE";

std::unexpected<AppError> unavailable(std::string_view reason) {
    return fail(app_error_with_reason(new_app_error(kUnavailable), reason));
}

// dlerror's text of the last failure; it already names the file.
std::string loader_error(std::string_view fallback) {
    const char* text = dlerror();
    return text ? std::string(text) : std::string(fallback);
}

}  // namespace

Result<std::filesystem::path> module_beside_executable(std::string_view file_name) {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !executable.is_absolute()) return unavailable("the executable's own path cannot be read");
    return executable.parent_path() / std::string(file_name);
}

Result<std::filesystem::path> desktop_module_path() { return module_beside_executable(kDesktopModuleFileName); }

Result<int> run_desktop_module(const std::filesystem::path& module) {
    // An absolute path keeps the loader from searching LD_LIBRARY_PATH or the current folder for it.
    if (!module.is_absolute()) return unavailable(module.string() + ": not an absolute path");
    dlerror();
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return unavailable(loader_error(module.string() + ": cannot be loaded"));
    dlerror();
    void* symbol = dlsym(handle, kDesktopModuleEntry);
    if (!symbol) {
        auto reason = loader_error(module.string() + ": no entry " + kDesktopModuleEntry);
        dlclose(handle);
        return unavailable(reason);
    }
    // The module is never closed: the desktop application runs until the process ends.
    const auto entry = reinterpret_cast<DesktopModuleEntry>(symbol);
    return entry();
}

}  // namespace qel::platform
