#include "infrastructure/skybox/sky_change.hpp"

#include <string>
#include <system_error>

#include "infrastructure/performance/performance_snapshot.hpp"
#include "infrastructure/player_files.hpp"
#include "infrastructure/skybox/sky_faces.hpp"
#include "support/text_rules.hpp"

namespace qel::infra {

namespace fs = std::filesystem;

namespace {

// The last component of a folder as text, or nothing when it is missing or not UTF-8.
std::optional<std::string> last_component_text(const fs::path& folder) {
    std::string name = folder.filename().native();
    if (name.empty() || !support::is_valid_utf8(name)) return std::nullopt;
    return name;
}

bool path_exists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error) && !error;
}

Result<SkyState> change_locked(const fs::path& data_dir, bool restore, const SkyChangeEnvironment& environment) {
    // A fresh sampler for this one sample; any state but "not_running", "unavailable" included, refuses.
    const PerformanceSnapshot sample = environment.sample ? environment.sample() : PerformanceSnapshot{};
    if (sample.robloxState != roblox_state::not_running) return fail("CLOSE_ROBLOX_FIRST");

    if (!environment.find_player_directory) return fail("ROBLOX_NOT_INSTALLED");
    auto found = environment.find_player_directory();
    if (!found) return fail(found.error());
    if (!*found) return fail("ROBLOX_NOT_INSTALLED");
    fs::path version_folder = std::move(**found);

    const fs::path sky = sky_folder(data_dir);
    const fs::path manifest_path = sky_manifest_path(data_dir);

    if (restore && path_exists(manifest_path)) {
        auto text = read_file_capped(manifest_path, sky_manifest_cap, data_dir);
        if (!text) return fail(text.error());
        auto manifest = parse_sky_manifest(*text);
        if (!manifest) return fail("SKY_BACKUP_INVALID");
        if (!is_valid_sky_version_name(manifest->version)) return fail("SKY_PATH_UNSAFE");

        if (last_component_text(version_folder) != manifest->version) {
            // The record belongs to an older version folder beside the current one.
            const fs::path parent = version_folder.parent_path();
            if (parent.empty() || parent == version_folder) return fail("SKY_PATH_UNSAFE");
            fs::path older = parent / manifest->version;
            if (auto safe = check_path_no_reparse(older, player_own_folder(version_folder)); !safe)
                return fail(safe.error());
            if (!path_exists(older)) {
                // The version is gone with its textures: only the record is dropped; its backups stay.
                std::error_code error;
                if (!fs::remove(manifest_path, error) || error) return fail("SKY_RESTORE_FAILED");
                return read_skybox_status(data_dir);
            }
            const bool signed_player = environment.has_official_signature &&
                                       environment.has_official_signature(older / "RobloxPlayerBeta.exe");
            if (!signed_player) return fail("OFFICIAL_SIGNATURE_UNAVAILABLE");
            version_folder = std::move(older);
        }
    }

    const fs::path texture_folder = sky_texture_folder(version_folder);
    const auto version = last_component_text(version_folder);
    if (!version) return fail("SKY_PATH_UNSAFE");
    if (auto changed = apply_or_restore_sky_textures(texture_folder, player_own_folder(version_folder), data_dir,
                                                     *version, restore, environment.seam);
        !changed) {
        return fail(changed.error());
    }
    return read_skybox_status(data_dir);
}

}  // namespace

SkyChangeEnvironment sky_change_environment(platform::InstallationProbe probe) {
    return SkyChangeEnvironment{
        &take_one_shot_sample,
        [probe] { return platform::find_player_directory(probe); },
        [probe](const fs::path& path) { return platform::has_official_signature(probe, path); },
        {}};
}

Result<SkyState> change_skybox(const fs::path& data_dir, bool restore, const SkyChangeEnvironment& environment,
                               SkyLock& lock) {
    auto guard = lock_sky_files(lock);
    if (!guard) return fail(guard.error());
    // An exception leaving here releases the guard while unwinding, which poisons the lock: the files are as the
    // atomic replacements left them, and later sky work answers SKY_BUSY.
    return change_locked(data_dir, restore, environment);
}

Result<SkyState> skybox_change_blocking(const fs::path& data_dir, bool restore,
                                        const SkyChangeEnvironment& environment) {
    return change_skybox(data_dir, restore, environment);
}

}  // namespace qel::infra
