/*
 * Gathers the page's first payload from the locked state and turns it, and the launch response,
 * into JSON. The body fills a plain AppBootstrap first, and the value functions then convert it
 * without touching the state, so serialising can happen after the lock is released. Objects are
 * ordered, so keys appear in the text in the order the code inserts them.
 */
#include "app/commands/settings/bootstrap.hpp"

#include "domain/launch_request_json.hpp"
#include "domain/settings_json.hpp"
#include "support/strict_json.hpp"

namespace qel::app {

std::vector<Capability> capability_matrix() {
    struct Row {
        const char* id;
        std::string_view status;
        const char* reason;
    };
    // The rows live in static storage. Capability keeps status as a view, which stays valid in
    // every copy because it points at a string literal, while id and reason are copied into
    // strings. A status built at run time would leave that view dangling.
    static constexpr Row rows[] = {
        {"localLibrary", "supported", "LOCAL_STORAGE_IMPLEMENTED"},
        {"settings", "supported", "VERSIONED_SETTINGS_WITH_RECOVERY"},
        {"officialLaunch", "conditional", "REAL_SERVICE_VERIFICATION_REQUIRED"},
        {"fastFlagsValidation", "supported", "VALIDATION_ONLY_NO_CLIENT_CHANGES"},
        {"fastFlagsApply", "unsupported", "FIRST_SPRINT_VALIDATOR_ONLY"},
        {"oauthAccounts", "unsupported", "OAUTH_CLIENT_REGISTRATION_REQUIRED"},
        {"marketplace", "unsupported", "REAL_SERVICE_VERIFICATION_REQUIRED"},
        {"avatarRead", "unsupported", "REAL_SERVICE_VERIFICATION_REQUIRED"},
        {"processMetrics", "supported", "WINDOWS_PROCESS_COUNTERS_IMPLEMENTED"},
        {"frameCapture", "unsupported", "FRAME_CAPTURE_NOT_IMPLEMENTED"},
        {"discordRpc", "conditional", "CLIENT_ID_AND_DESKTOP_DISCORD_REQUIRED"},
        {"signedUpdater", "unsupported", "SIGNING_INFRASTRUCTURE_REQUIRED"},
        {"remotePolicy", "unsupported", "SIGNED_POLICY_SERVICE_REQUIRED"},
        {"multiInstance", "policy_blocked", "OFFICIAL_SUPPORT_NOT_VERIFIED"},
        {"gameplayAutomation", "policy_blocked", "OUT_OF_PRODUCT_SCOPE"},
    };
    std::vector<Capability> capabilities;
    capabilities.reserve(std::size(rows));
    for (const auto& row : rows) capabilities.push_back(Capability{row.id, row.status, row.reason});
    return capabilities;
}

// The caller must hold the state lock, and the state must have a platform object. The three
// database reads run one after another, and the first failure ends the function: if listing the
// games fails, neither the recent launches nor the version is read.
Result<AppBootstrap> app_bootstrap_body(AppState& state) {
    AppBootstrap bootstrap;
    bootstrap.settings = state.settings;
    // Tells the page where the settings came from, as text; a successful settings update resets
    // this state to none.
    bootstrap.settingsRecovery = infra::settings_recovery_text(state.settings_recovery);
    // Detection yields a status and not a result, so a player that cannot be found is part of the
    // payload and does not fail it.
    bootstrap.installation = state.platform->detect_installation();

    auto games = infra::list_games(state.database);
    if (!games) return fail(games.error());
    auto recent = infra::list_recent_launch_requests(state.database);
    if (!recent) return fail(recent.error());
    auto version = infra::read_user_version(state.database);
    if (!version) return fail(version.error());

    bootstrap.version = bootstrap_version;
    bootstrap.platform = bootstrap_platform;
    // The lists are moved out only after all three reads succeeded, so a partly filled payload is
    // never returned.
    bootstrap.games = std::move(*games);
    bootstrap.recentLaunches = std::move(*recent);
    bootstrap.databaseVersion = *version;
    bootstrap.features = capability_matrix();
    return bootstrap;
}

nlohmann::ordered_json capability_to_value(const Capability& capability) {
    nlohmann::ordered_json value = nlohmann::ordered_json::object();
    value["id"] = capability.id;
    value["status"] = capability.status;
    value["reason"] = capability.reason;
    return value;
}

// The key names are what the page reads, so renaming one here changes the format even if the
// struct member keeps its name.
nlohmann::ordered_json app_bootstrap_to_value(const AppBootstrap& bootstrap) {
    nlohmann::ordered_json value = nlohmann::ordered_json::object();
    value["version"] = bootstrap.version;
    value["platform"] = bootstrap.platform;
    value["settings"] = domain::settings_to_value(bootstrap.settings);
    value["settingsRecovery"] = bootstrap.settingsRecovery;
    value["installation"] = platform::installation_status_to_value(bootstrap.installation);
    // Starting from an explicit array makes an empty library come out as [] and not null. An
    // ordered object stores its members in a vector, so inserting another key may move them and
    // invalidate this reference. Each array is therefore filled before the next key is added.
    auto& games = value["games"] = nlohmann::ordered_json::array();
    for (const auto& game : bootstrap.games) games.push_back(domain::game_to_value(game));
    auto& recent = value["recentLaunches"] = nlohmann::ordered_json::array();
    for (const auto& record : bootstrap.recentLaunches) recent.push_back(domain::launch_request_to_value(record));
    value["databaseVersion"] = bootstrap.databaseVersion;
    auto& features = value["features"] = nlohmann::ordered_json::array();
    for (const auto& capability : bootstrap.features) features.push_back(capability_to_value(capability));
    return value;
}

std::string app_bootstrap_to_json(const AppBootstrap& bootstrap) {
    return support::to_compact_text(app_bootstrap_to_value(bootstrap));
}

// Copies the four fields in a fixed order, for example
// {"requestId":...,"placeId":...,"launchUrl":...,"status":...} once written as compact text.
nlohmann::ordered_json launch_response_to_value(const domain::LaunchResponse& response) {
    nlohmann::ordered_json value = nlohmann::ordered_json::object();
    value["requestId"] = response.requestId;
    value["placeId"] = response.placeId;
    value["launchUrl"] = response.launchUrl;
    value["status"] = response.status;
    return value;
}

std::string serialize_launch_response(const domain::LaunchResponse& response) {
    return support::to_compact_text(launch_response_to_value(response));
}

}  // namespace qel::app
