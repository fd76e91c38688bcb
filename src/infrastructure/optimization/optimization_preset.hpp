#pragma once
// The graphics preset: a frame-rate cap of 240 and quality level 1 written into the player's
// GlobalBasicSettings_13.xml, the values found before the first apply kept in the rollback file of the launcher's
// own folder, and put back by a restore. Only while a one-shot sample finds the player not running, so that it
// cannot overwrite the file meanwhile.
//
// Takes no lock: its callers (the optimization_change command, install-or-play) never run it twice at once.
// Blocks on the sample and the file work; never runs on the main thread.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "infrastructure/optimization/global_basic_settings.hpp"
#include "infrastructure/performance/one_shot_sample.hpp"
#include "support/app_error.hpp"

namespace qel::infra {

enum class OptimizationOutcome {
    applied,          // the player's file holds the preset
    restored,         // the player's file holds the rollback values; the rollback file is gone
    not_created_yet,  // the player has not written its settings file yet; nothing was read or written
};

// "applied", "restored", "not_created_yet"
std::string_view optimization_outcome_text(OptimizationOutcome outcome);

inline constexpr Values preset_values{240, 1};
inline constexpr std::string_view player_settings_relative_path = "Roblox/GlobalBasicSettings_13.xml";
// Larger player files are refused unread.
inline constexpr std::uint64_t player_settings_max_bytes = 1024 * 1024;

// What the preset asks of its surroundings.
struct OptimizationEnvironment {
    OneShotSampler sample;
    // LOCALAPPDATA as the player sees it; nothing when it is not known.
    std::function<std::optional<std::string>()> local_app_data;
};

// The real sampler and the player's folder as the installation search derives it.
OptimizationEnvironment system_optimization_environment();

// Applies (restore false) or restores (restore true) the preset. The rollback file lies in `data_dir`.
// Errors: CLOSE_ROBLOX_FIRST (the sample is not "not_running"), APP_DATA_UNAVAILABLE (LOCALAPPDATA unknown, or
// not an absolute folder), SETTINGS_READ_FAILED, ROBLOX_SETTINGS_FORMAT_CHANGED, OPTIMIZATION_BACKUP_MISSING,
// OPTIMIZATION_BACKUP_INVALID, SETTINGS_WRITE_FAILED. Every check comes before the first write.
Result<OptimizationOutcome> change_optimization(const std::filesystem::path& data_dir, bool restore,
                                                const OptimizationEnvironment& environment);
Result<OptimizationOutcome> change_optimization(const std::filesystem::path& data_dir, bool restore);

// The command's work: change_optimization with the outcome as its text.
Result<std::string> optimization_change_blocking(const std::filesystem::path& data_dir, bool restore,
                                                 const OptimizationEnvironment& environment);

}  // namespace qel::infra
