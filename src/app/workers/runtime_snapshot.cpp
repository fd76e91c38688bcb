/*
 * Copies the workers' latest results out of the shared block while holding all three locks, then
 * turns that copy into JSON with none of them held. read_runtime_snapshot comes first; the two
 * writers need nothing but its result.
 */
#include "app/workers/runtime_snapshot.hpp"

#include "domain/settings_json.hpp"
#include "support/strict_json.hpp"

namespace qel::app {

Result<RuntimeSnapshot> read_runtime_snapshot(const BackgroundRuntime& runtime) {
    try {
        if (!runtime.shared) return fail("APPLICATION_STATE_UNAVAILABLE");
        RuntimeShared& shared = *runtime.shared;
        // The guards are declared in locking order, so leaving the scope releases them in reverse; an early
        // return releases those already taken the same way.
        auto performance = shared.performance.lock_or_unavailable();
        if (!performance) return std::unexpected(performance.error());
        auto discord = shared.discord_status.lock_or_unavailable();
        if (!discord) return std::unexpected(discord.error());
        auto preferences = shared.preferences.lock_or_unavailable();
        if (!preferences) return std::unexpected(preferences.error());
        // The copy is complete before the guards are released, so no holder of these locks can
        // change one part while another is being copied.
        return RuntimeSnapshot{infra::clone_performance_snapshot(**performance), **discord, **preferences};
    } catch (...) {
        return fail("APPLICATION_STATE_UNAVAILABLE");
    }
}

// The ordered type keeps members in the order assigned here, so swapping these lines would change
// the emitted text.
nlohmann::ordered_json runtime_snapshot_to_value(const RuntimeSnapshot& snapshot) {
    auto value = nlohmann::ordered_json::object();
    value["performance"] = infra::performance_snapshot_to_value(snapshot.performance);
    value["discord"] = infra::discord_status_to_value(snapshot.discord);
    value["preferences"] = domain::preferences_to_value(snapshot.preferences);
    return value;
}

std::string serialize_runtime_snapshot(const RuntimeSnapshot& snapshot) {
    return support::to_compact_text(runtime_snapshot_to_value(snapshot));
}

}  // namespace qel::app
