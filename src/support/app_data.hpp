#pragma once
// Where the launcher keeps its own files: the per-user application-data folder joined with the application's
// identifier. `APPDATA` wins when it names an absolute folder (so a Windows-style setup and the tests can point it
// anywhere), then the XDG data folder, then its standard default below the home folder.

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

// The base folder: the first of `APPDATA`, `XDG_DATA_HOME` and `HOME` + "/.local/share" whose variable is set to
// an absolute path; an empty or relative value is passed over as if it were not set (the XDG rules ask the same
// of their variable). APP_DATA_UNAVAILABLE when none of them is usable.
Result<std::filesystem::path> user_data_base_dir(const EnvironmentLookup& lookup);

// The base folder joined with the application identifier. Nothing is created.
Result<std::filesystem::path> app_data_dir(const EnvironmentLookup& lookup);
Result<std::filesystem::path> app_data_dir();

// The per-user cache folder joined with the application identifier: `XDG_CACHE_HOME` when it is absolute, else
// `HOME` + "/.cache" (empty or relative values passed over, as above). APP_DATA_UNAVAILABLE when neither is
// usable. Nothing is created.
Result<std::filesystem::path> app_cache_dir(const EnvironmentLookup& lookup);

}  // namespace qel::support
