#pragma once
// The one record through which pages read the workers' results: the latest performance sample, the Discord
// status and the preferences, copied together so that they belong to one moment.

#include <string>

#include <nlohmann/json.hpp>

#include "app/state/runtime_shared.hpp"
#include "domain/settings.hpp"
#include "infrastructure/discord/discord_status.hpp"
#include "infrastructure/performance/performance_snapshot.hpp"
#include "support/app_error.hpp"

namespace qel::app {

struct RuntimeSnapshot {
    infra::PerformanceSnapshot performance;
    infra::DiscordStatus discord;
    domain::Preferences preferences;

    bool operator==(const RuntimeSnapshot&) const = default;
};

// Copies the three members holding their locks nested (performance, then discord_status, then preferences) and
// releases them in reverse. A poisoned one: "APPLICATION_STATE_UNAVAILABLE" without details.
Result<RuntimeSnapshot> read_runtime_snapshot(const BackgroundRuntime& runtime);

// {"performance":…,"discord":…,"preferences":…}, each written by its own record's writer; compact.
nlohmann::ordered_json runtime_snapshot_to_value(const RuntimeSnapshot& snapshot);
std::string serialize_runtime_snapshot(const RuntimeSnapshot& snapshot);

}  // namespace qel::app
