/*
 * Loads, migrates and saves the settings, with one reader behind every path. That reader takes the
 * bytes through a strict parse, the version probe, the decoder for that version and the
 * validation. Each save is read back through it and compared, so a file it would refuse never
 * counts as saved. Start-up tries the current file, then the backup, then the defaults, and writes
 * what it chose to settings.json unless that file was already current. An unsupported version ends
 * this chain at once.
 */
#include "infrastructure/settings_store.hpp"

#include <system_error>

#include "domain/settings_json.hpp"
#include "domain/settings_validation.hpp"
#include "support/atomic_file.hpp"
#include "support/file_read.hpp"
#include "support/strict_json.hpp"

namespace qel::infra {

namespace {

AppError settings_invalid_error() { return new_app_error("SETTINGS_INVALID"); }

// The schema version as the file states it, read from the parsed top-level object (last of repeated keys).
Result<std::uint64_t> probe_schema_version(const support::JsonValue& document) {
    if (!document.is_object()) return fail(settings_invalid_error());
    const support::JsonValue* version = document.find_last("schemaVersion");
    // A missing version or a text such as "3" is invalid, while the number 7 passes here and is
    // refused later as unsupported. Start-up depends on that difference: it falls back after the
    // first but stops at the second.
    if (version == nullptr || version->kind != support::JsonKind::unsigned_integer) return fail(settings_invalid_error());
    return version->unsigned_integer;
}

// A version-2 file is read as a plain value, objects as maps at every depth, so the last of a repeated key counts
// wherever it stands, as in the version probe. It keeps its members but gets the current version and the default
// tools, whatever its own tools held.
nlohmann::json rewrite_version_2(const support::JsonValue& document) {
    nlohmann::json rewritten = support::to_plain_json(document);
    // Assigning by key adds or replaces the member. The document must be an object, which the
    // version probe has established before this runs.
    rewritten["schemaVersion"] = domain::current_settings_schema_version;
    // The default tools always convert: they hold nothing but small integers, booleans and no texts.
    rewritten["tools"] =
        support::to_plain_json(*support::json_value_from(domain::tools_settings_to_value(domain::default_tools_settings())));
    return rewritten;
}

Result<domain::Settings> decode_current(std::uint64_t version, std::string_view text,
                                        const support::JsonValue& document) {
    // Versions 1 and 3 are decoded from the text, version 2 from the parsed document, since its
    // members must be rewritten first.
    switch (version) {
        case 3: {
            auto settings = domain::settings_from_json_text(text);
            if (!settings) return fail(settings_invalid_error());
            return *settings;
        }
        // Only the locale, theme and reduced motion are carried over; everything else takes its
        // default.
        case 1: {
            auto legacy = domain::legacy_settings_from_json_text(text);
            if (!legacy || legacy->schemaVersion != 1) return fail(settings_invalid_error());
            domain::Settings settings = domain::default_settings();
            settings.locale = legacy->locale;
            settings.theme = legacy->theme;
            settings.reducedMotion = legacy->reducedMotion;
            return settings;
        }
        case 2: {
            auto settings = domain::settings_from_json_object(rewrite_version_2(document));
            if (!settings) return fail(settings_invalid_error());
            return *settings;
        }
        default:
            return fail("SETTINGS_VERSION_UNSUPPORTED");
    }
}

}  // namespace

const char* settings_recovery_text(SettingsRecovery recovery) {
    switch (recovery) {
        case SettingsRecovery::backup: return "backup";
        case SettingsRecovery::defaults: return "defaults";
        // Leaving the switch here lets a value outside the enum read as "none" too.
        case SettingsRecovery::none: break;
    }
    return "none";
}

std::string migration_copy_file_name(std::uint64_t source_version) {
    return "settings.v" + std::to_string(source_version) + ".backup.json";
}

Result<LoadedSettings> read_settings_file(const std::filesystem::path& folder, std::string_view file_name) {
    auto bytes = support::read_file_capped(folder / file_name, settings_file_limit);
    if (!bytes) {
        // An oversized file counts as damaged content; any other failure, a missing file included,
        // is a read failure.
        if (bytes.error() == support::FileReadError::too_large) return fail(settings_invalid_error());
        return fail("SETTINGS_READ_FAILED");
    }
    auto document = support::read_strict_json(*bytes);
    if (!document) return fail(settings_invalid_error());
    auto version = probe_schema_version(*document);
    if (!version) return fail(version.error());
    if (*version < 1 || *version > 3) return fail("SETTINGS_VERSION_UNSUPPORTED");

    auto settings = decode_current(*version, *bytes, *document);
    if (!settings) return fail(settings.error());
    if (auto valid = domain::validate_settings(*settings); !valid) return fail(valid.error());

    // The bytes are moved out last because the decoding above still reads them. They are kept so
    // that a migration can copy the original file unchanged.
    return LoadedSettings{std::move(*settings), *version, *version < 3, std::move(*bytes)};
}

Status save_settings_verified(const std::filesystem::path& folder, std::string_view file_name,
                              const domain::Settings& settings) {
    auto bytes = domain::write_settings_pretty(settings);
    if (!bytes) return fail("SETTINGS_WRITE_FAILED");
    if (auto written = support::write_file_atomically(folder, file_name, *bytes); !written) return written;
    // The new file already stands in place here, so a failure from now on does not mean the old
    // content is still there.
    auto reloaded = read_settings_file(folder, file_name);
    if (!reloaded) return fail(reloaded.error());
    // The values are compared, not the bytes, so formatting plays no part.
    if (reloaded->settings != settings) return fail("SETTINGS_VERIFY_FAILED");
    return {};
}

Status save_settings(const std::filesystem::path& folder, const domain::Settings& settings) {
    // Invalid settings are refused before either file is touched.
    if (auto valid = domain::validate_settings(settings); !valid) return valid;
    // The previous settings go to the backup only when they load; a damaged file leaves the backup alone.
    if (auto previous = read_settings_file(folder, settings_file_name)) {
        // A failed backup stops the save while settings.json still holds the previous settings.
        // Those are written in the current schema, even when they were read from an older version.
        if (auto kept = save_settings_verified(folder, settings_backup_file_name, previous->settings); !kept) {
            return kept;
        }
    }
    return save_settings_verified(folder, settings_file_name, settings);
}

Result<StartupSettings> load_or_create_settings(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // Creating a folder that already exists is no error, so first and later starts both pass here.
    if (error || !std::filesystem::is_directory(folder, error)) return fail("APP_DATA_UNAVAILABLE");

    auto current = read_settings_file(folder, settings_file_name);
    if (current) {
        // The original bytes go to their own copy before settings.json is overwritten; a version 2
        // file is kept as settings.v2.backup.json. If the copy fails, the old file stays as it
        // was.
        if (current->migrated) {
            const std::string copy_name = migration_copy_file_name(current->source_version);
            if (auto copied = support::write_file_atomically(folder, copy_name, current->raw_bytes); !copied) {
                return fail(copied.error());
            }
            if (auto saved = save_settings_verified(folder, settings_file_name, current->settings); !saved) {
                return fail(saved.error());
            }
        }
        return StartupSettings{std::move(current->settings), SettingsRecovery::none};
    }
    // Falling through would replace a file of, say, version 4 with the backup or the defaults.
    if (current.error().code == "SETTINGS_VERSION_UNSUPPORTED") return fail(current.error());

    // Whether anything stands at settings.json decides between a first start and a damaged file.
    const bool something_exists = std::filesystem::symlink_status(folder / settings_file_name, error).type() !=
                                      std::filesystem::file_type::not_found &&
                                  !error;

    auto backup = read_settings_file(folder, settings_backup_file_name);
    if (backup) {
        // The backup file itself is left alone; its settings, migrated if they were older, become
        // the new settings.json.
        if (auto saved = save_settings_verified(folder, settings_file_name, backup->settings); !saved) {
            return fail(saved.error());
        }
        return StartupSettings{std::move(backup->settings), SettingsRecovery::backup};
    }
    // Likewise, a backup of an unsupported version ends the start before any defaults are written.
    if (backup.error().code == "SETTINGS_VERSION_UNSUPPORTED") return fail(backup.error());

    domain::Settings defaults = domain::default_settings();
    if (auto saved = save_settings_verified(folder, settings_file_name, defaults); !saved) return fail(saved.error());
    // An empty folder gives none, an ordinary first start; a truncated settings.json without a
    // usable backup gives defaults, so the caller can tell that settings were lost.
    return StartupSettings{std::move(defaults), something_exists ? SettingsRecovery::defaults : SettingsRecovery::none};
}

}  // namespace qel::infra
