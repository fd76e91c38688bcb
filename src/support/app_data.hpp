#pragma once
// Where the launcher keeps its own files: the per-user application-data folder joined with the application's
// identifier. `APPDATA` wins when it is set (so a Windows-style setup and the tests can point it anywhere), then
// the XDG data folder, then its standard default below the home folder.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "support/app_error.hpp"

namespace qel::support {

inline constexpr std::string_view app_identifier = "xyz.tolvane.qel";

// Looks up one environment variable: its value, or nothing when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The process's own environment.
std::optional<std::string> process_environment(std::string_view name);

// The base folder: `APPDATA` when set, as it stands (the empty value gives a relative folder); else
// `XDG_DATA_HOME` when set, not empty and absolute
// (a relative value is ignored, as the XDG rules ask); else `HOME` + "/.local/share" when `HOME` is set, not empty
// and absolute. APP_DATA_UNAVAILABLE when none of them is usable.
Result<std::filesystem::path> user_data_base_dir(const EnvironmentLookup& lookup);

// The base folder joined with the application identifier. Nothing is created.
Result<std::filesystem::path> app_data_dir(const EnvironmentLookup& lookup);
Result<std::filesystem::path> app_data_dir();

}  // namespace qel::support
