/*
 * Runs one launch as a chain of checks followed by two effects, opening a page and then storing a
 * record. Each check returns its error at once, so the effects start only with a place id, a
 * request id and a time in hand. The outcome of the opening is held back at first, because it also
 * decides what the record says.
 */
#include "infrastructure/experience_launch.hpp"

#include "domain/place_id.hpp"
#include "domain/start_experience.hpp"
#include "support/time_text.hpp"
#include "support/uuid.hpp"

namespace qel::infra {

LaunchSources system_launch_sources() {
    return LaunchSources{[] { return support::random_uuid_v4(); }, [] { return support::current_time_text(); }};
}

Result<domain::LaunchResponse> launch_experience(platform::PlatformService& platform, LauncherDatabase& database,
                                                 const domain::LaunchInput& input, const LaunchSources& sources) {
    auto place_id = domain::parse_place_id(input.placeId);
    if (!place_id) return fail(place_id.error());

    // The page starts the player through its protocol handler, so only a verified, registered player will do;
    // the detection's own reason is not passed on.
    const platform::InstallationStatus installation = platform.detect_installation();
    if (installation.kind != platform::InstallationKind::installed || !installation.protocolRegistered)
        return fail(app_error_with_reason(new_app_error("INSTALLATION_UNVERIFIED"), registration_required_reason));

    std::string launch_url = domain::official_start_url(*place_id);

    // An unset function counts as a failed source; calling an empty std::function would throw
    // instead.
    std::optional<std::string> request_id = sources.request_id ? sources.request_id() : std::nullopt;
    if (!request_id) return fail("RANDOM_SOURCE_UNAVAILABLE");
    auto requested_at = sources.current_time ? sources.current_time() : fail("CLOCK_UNAVAILABLE");
    if (!requested_at) return fail("CLOCK_UNAVAILABLE");

    const Status opened = platform.open_official_page(launch_url);

    // The id, place and time are copied here because the answer at the end still needs the first
    // two and moves them out.
    const domain::LaunchRequestRecord record{*request_id, *place_id, *requested_at,
                                             opened ? domain::LaunchStatus::opened : domain::LaunchStatus::failed};
    if (auto stored = record_launch_request(database, record); !stored) return fail(stored.error());
    // Returned only after storing, so that a failed opening also appears in the history.
    if (!opened) return fail(opened.error());

    return domain::LaunchResponse{std::move(*request_id), std::move(*place_id), std::move(launch_url), "opened"};
}

}  // namespace qel::infra
