#pragma once
// Launching an experience by place id: the launcher starts no process for it. It checks the place id and the
// installation, opens the official start-experience page in the default browser (whose page starts the player
// through its protocol handler) and records the request in the launch history as opened or failed.

#include <functional>
#include <optional>
#include <string>

#include "domain/launch_input.hpp"
#include "infrastructure/database/launcher_database.hpp"
#include "platform/platform_service.hpp"
#include "support/app_error.hpp"

namespace qel::infra {

// The reason of INSTALLATION_UNVERIFIED, whatever the detection said.
inline constexpr std::string_view registration_required_reason = "OFFICIAL_PLAYER_REGISTRATION_REQUIRED";

// Where a launch takes its request id and its time; tests replace them.
struct LaunchSources {
    // A random version-4 UUID text; nothing when the random source fails.
    std::function<std::optional<std::string>()> request_id;
    // The current time as RFC 3339 text, or CLOCK_UNAVAILABLE.
    std::function<Result<std::string>()> current_time;
};

// The operating system's random source and the real-time clock.
LaunchSources system_launch_sources();

// In order, each failure returning at once: the place id (INVALID_PLACE_ID), the installation (installed with a
// registered protocol, else INSTALLATION_UNVERIFIED with its reason), the address, the request id
// (RANDOM_SOURCE_UNAVAILABLE), the time (CLOCK_UNAVAILABLE); nothing is opened or recorded before this point.
// Then the page is opened and the request recorded as opened or failed, which also trims the history. A failed
// write answers DATABASE_WRITE_FAILED, even after a good opening; else a failed opening answers its own error.
Result<domain::LaunchResponse> launch_experience(platform::PlatformService& platform, LauncherDatabase& database,
                                                 const domain::LaunchInput& input,
                                                 const LaunchSources& sources = system_launch_sources());

}  // namespace qel::infra
