#pragma once
// Everything the page needs to draw itself, in one answer: version and platform, the settings and where they
// came from, the installation, the library, the recent launches, the database version and the capability table.
// The smoke check prints the same object.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/state/app_state.hpp"
#include "config/version.hpp"
#include "domain/launch_input.hpp"
#include "domain/launch_request.hpp"
#include "domain/settings.hpp"
#include "platform/installation_status.hpp"

namespace qel::app {

inline constexpr std::string_view bootstrap_version = config::app_release_text;
// Part of the format the front end and stored files rely on, whatever the host system.
inline constexpr std::string_view bootstrap_platform = "windows";

struct Capability {
    std::string id;
    std::string_view status;  // "supported", "conditional", "unsupported" or "policy_blocked"
    std::string reason;
};

struct AppBootstrap {
    std::string version;
    std::string platform;
    domain::Settings settings;
    std::string settingsRecovery;
    platform::InstallationStatus installation;
    std::vector<domain::Game> games;
    std::vector<domain::LaunchRequestRecord> recentLaunches;
    std::int64_t databaseVersion = 0;
    std::vector<Capability> features;
};

// The fixed table of 15 capabilities; it does not depend on anything at run time.
std::vector<Capability> capability_matrix();

// Reads only. Any failing database read fails the whole payload.
Result<AppBootstrap> app_bootstrap_body(AppState& state);

nlohmann::ordered_json capability_to_value(const Capability& capability);
nlohmann::ordered_json app_bootstrap_to_value(const AppBootstrap& bootstrap);
// The compact JSON text that app_bootstrap answers and the smoke check prints.
std::string app_bootstrap_to_json(const AppBootstrap& bootstrap);

// The answer of roblox_launch_experience: requestId, placeId, launchUrl, status, all JSON strings.
nlohmann::ordered_json launch_response_to_value(const domain::LaunchResponse& response);
std::string serialize_launch_response(const domain::LaunchResponse& response);

}  // namespace qel::app
