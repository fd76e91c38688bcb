#include "support/app_data.hpp"

#include <cstdlib>

namespace qel::support {

std::optional<std::string> process_environment(std::string_view name) {
    // getenv is safe here: nothing in the program changes its environment after start-up.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

Result<std::filesystem::path> user_data_base_dir(const EnvironmentLookup& lookup) {
    // A set APPDATA is taken as it stands, the empty value too: the folder is then relative to the current one.
    if (auto appdata = lookup("APPDATA")) return std::filesystem::path(*appdata);
    if (auto xdg = lookup("XDG_DATA_HOME"); xdg && !xdg->empty() && xdg->front() == '/') {
        return std::filesystem::path(*xdg);
    }
    if (auto home = lookup("HOME"); home && !home->empty() && home->front() == '/') {
        return std::filesystem::path(*home) / ".local" / "share";
    }
    return fail("APP_DATA_UNAVAILABLE");
}

Result<std::filesystem::path> app_data_dir(const EnvironmentLookup& lookup) {
    auto base = user_data_base_dir(lookup);
    if (!base) return std::unexpected(std::move(base.error()));
    return *base / std::string(app_identifier);
}

Result<std::filesystem::path> app_data_dir() { return app_data_dir(process_environment); }

}  // namespace qel::support
