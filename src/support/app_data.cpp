#include "support/app_data.hpp"

#include <cstdlib>

namespace qel::support {

std::optional<std::string> process_environment(std::string_view name) {
    // getenv is safe here: nothing in the program changes its environment after start-up.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

namespace {

// A folder relative to wherever the launcher happens to start is never the per-user data folder, so an empty or
// relative value counts as not set.
std::optional<std::filesystem::path> absolute_folder(const EnvironmentLookup& lookup, std::string_view name) {
    auto value = lookup(name);
    if (!value || value->empty() || value->front() != '/') return std::nullopt;
    return std::filesystem::path(*value);
}

}  // namespace

Result<std::filesystem::path> user_data_base_dir(const EnvironmentLookup& lookup) {
    if (auto appdata = absolute_folder(lookup, "APPDATA")) return *appdata;
    if (auto xdg = absolute_folder(lookup, "XDG_DATA_HOME")) return *xdg;
    if (auto home = absolute_folder(lookup, "HOME")) return *home / ".local" / "share";
    return fail("APP_DATA_UNAVAILABLE");
}

Result<std::filesystem::path> app_data_dir(const EnvironmentLookup& lookup) {
    auto base = user_data_base_dir(lookup);
    if (!base) return std::unexpected(std::move(base.error()));
    return *base / std::string(app_identifier);
}

Result<std::filesystem::path> app_data_dir() { return app_data_dir(process_environment); }

Result<std::filesystem::path> app_cache_dir(const EnvironmentLookup& lookup) {
    if (auto xdg = absolute_folder(lookup, "XDG_CACHE_HOME")) return *xdg / std::string(app_identifier);
    if (auto home = absolute_folder(lookup, "HOME")) return *home / ".cache" / std::string(app_identifier);
    return fail("APP_DATA_UNAVAILABLE");
}

}  // namespace qel::support
