#include "infrastructure/optimization/optimization_preset.hpp"

#include <system_error>

#include "infrastructure/optimization/rollback_values.hpp"
#include "infrastructure/player_files.hpp"
#include "platform/player_folders.hpp"
#include "support/file_read.hpp"

namespace qel::infra {

namespace fs = std::filesystem;

namespace {

// The rollback file is a few bytes; anything near this size is not one.
constexpr std::size_t rollback_max_bytes = 1024 * 1024;

// Whether anything can be found at the path (following links): the "metadata can be read" test.
bool metadata_readable(const fs::path& path) {
    std::error_code error;
    const auto status = fs::status(path, error);
    return !error && status.type() != fs::file_type::not_found;
}

// The player's folder as a base for writing: only an absolute path. A relative value (the empty one included)
// would otherwise resolve against whatever the launcher's current folder is.
Result<fs::path> player_settings_path(const OptimizationEnvironment& environment) {
    const auto local = environment.local_app_data ? environment.local_app_data() : std::nullopt;
    if (!local) return fail("APP_DATA_UNAVAILABLE");
    fs::path folder(*local);
    if (!folder.is_absolute()) return fail("APP_DATA_UNAVAILABLE");
    return folder / player_settings_relative_path;
}

Result<std::string> read_player_settings(const fs::path& path) {
    std::error_code error;
    const auto status = fs::status(path, error);
    if (error) return fail("SETTINGS_READ_FAILED");
    if (status.type() == fs::file_type::regular) {
        const auto size = fs::file_size(path, error);
        if (error) return fail("SETTINGS_READ_FAILED");
        if (size > player_settings_max_bytes) return fail("ROBLOX_SETTINGS_FORMAT_CHANGED");
    }
    // Anything but a regular file is refused here without being read.
    auto bytes = support::read_file_capped(path, player_settings_max_bytes);
    if (bytes) return std::move(*bytes);
    if (bytes.error() == support::FileReadError::too_large) return fail("ROBLOX_SETTINGS_FORMAT_CHANGED");
    return fail("SETTINGS_READ_FAILED");
}

Result<Values> read_rollback(const fs::path& path) {
    auto bytes = support::read_file_capped(path, rollback_max_bytes);
    if (!bytes) {
        if (bytes.error() == support::FileReadError::too_large) return fail("OPTIMIZATION_BACKUP_INVALID");
        return fail("OPTIMIZATION_BACKUP_MISSING");
    }
    const auto values = parse_rollback_values(*bytes);
    if (!values || values->cap > max_framerate_cap || values->quality > max_quality_level)
        return fail("OPTIMIZATION_BACKUP_INVALID");
    return *values;
}

}  // namespace

std::string_view optimization_outcome_text(OptimizationOutcome outcome) {
    switch (outcome) {
        case OptimizationOutcome::applied: return "applied";
        case OptimizationOutcome::restored: return "restored";
        case OptimizationOutcome::not_created_yet: return "not_created_yet";
    }
    return "applied";
}

OptimizationEnvironment system_optimization_environment() {
    return OptimizationEnvironment{&take_one_shot_sample, &platform::player_local_app_data};
}

Result<OptimizationOutcome> change_optimization(const fs::path& data_dir, bool restore,
                                                const OptimizationEnvironment& environment) {
    // The sampler lives for this one sample only. Any state but "not_running", "unavailable" included, refuses.
    const PerformanceSnapshot sample = environment.sample ? environment.sample() : PerformanceSnapshot{};
    if (sample.robloxState != roblox_state::not_running) return fail("CLOSE_ROBLOX_FIRST");

    auto settings_path = player_settings_path(environment);
    if (!settings_path) return fail(settings_path.error());
    const fs::path rollback_path = data_dir / rollback_file_name;

    if (!metadata_readable(*settings_path)) return OptimizationOutcome::not_created_yet;
    auto document = read_player_settings(*settings_path);
    if (!document) return fail(document.error());
    auto current = rewrite_global_basic_settings(*document);
    if (!current) return fail(current.error());

    Values target = preset_values;
    if (restore) {
        auto kept = read_rollback(rollback_path);
        if (!kept) return fail(kept.error());
        target = *kept;
    } else if (!metadata_readable(rollback_path)) {
        // Only the first apply records the values: later ones keep the values from before the preset.
        if (auto saved = replace_file_atomically(rollback_path, serialize_rollback_values(current->found));
            !saved) {
            return fail(saved.error());
        }
    }

    auto rewritten = rewrite_global_basic_settings(*document, target);
    if (!rewritten) return fail(rewritten.error());
    if (rewritten->bytes != *document) {
        if (auto written = replace_file_atomically(*settings_path, rewritten->bytes); !written)
            return fail(written.error());
    }

    if (!restore) return OptimizationOutcome::applied;
    std::error_code error;
    fs::remove(rollback_path, error);
    if (error) return fail("SETTINGS_WRITE_FAILED");
    return OptimizationOutcome::restored;
}

Result<OptimizationOutcome> change_optimization(const fs::path& data_dir, bool restore) {
    return change_optimization(data_dir, restore, system_optimization_environment());
}

Result<std::string> optimization_change_blocking(const fs::path& data_dir, bool restore,
                                                 const OptimizationEnvironment& environment) {
    auto outcome = change_optimization(data_dir, restore, environment);
    if (!outcome) return fail(outcome.error());
    return std::string(optimization_outcome_text(*outcome));
}

}  // namespace qel::infra
