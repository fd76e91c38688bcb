#pragma once
// The user's settings in `settings.json` beside its backup and the copies kept before a migration. Reading
// checks the size, the schema version (1 to 3, older ones migrated in memory) and the rules; writing goes
// through an atomic replacement that is read back and reloaded before it counts as saved.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "domain/settings.hpp"
#include "support/app_error.hpp"

namespace qel::infra {

inline constexpr std::string_view settings_file_name = "settings.json";
inline constexpr std::string_view settings_backup_file_name = "settings.backup.json";
inline constexpr std::size_t settings_file_limit = 65'536;

// Where this run's settings came from.
enum class SettingsRecovery { none, backup, defaults };
const char* settings_recovery_text(SettingsRecovery recovery);  // "none", "backup", "defaults"

struct LoadedSettings {
    domain::Settings settings;    // migrated to the current schema and validated
    std::uint64_t source_version = 0;  // the schemaVersion found in the file: 1, 2 or 3
    bool migrated = false;
    std::string raw_bytes;        // the file exactly as read
};

struct StartupSettings {
    domain::Settings settings;
    SettingsRecovery recovery = SettingsRecovery::none;
};

// "settings.v1.backup.json" for version 1, and so on.
std::string migration_copy_file_name(std::uint64_t source_version);

Result<LoadedSettings> read_settings_file(const std::filesystem::path& folder, std::string_view file_name);
Status save_settings_verified(const std::filesystem::path& folder, std::string_view file_name,
                              const domain::Settings& settings);
// Validates, keeps what settings.json held in the backup, then writes the new settings.
Status save_settings(const std::filesystem::path& folder, const domain::Settings& settings);
// The start-up decision: the file, else the backup, else the defaults.
Result<StartupSettings> load_or_create_settings(const std::filesystem::path& folder);

}  // namespace qel::infra
