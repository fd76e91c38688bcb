/*
 * Turns an install outcome into compact JSON text, using an ordered object because a plain one
 * would sort the keys and put "installedNow" first.
 */
#include "infrastructure/installer/install_outcome.hpp"

#include <exception>

#include <nlohmann/json.hpp>

namespace qel::infra {

std::string_view install_status_text(InstallStatus status) {
    // Any value other than installer_started reads as "player_started", so a new status needs its
    // own case here.
    return status == InstallStatus::installer_started ? "installer_started" : "player_started";
}

Result<std::string> install_outcome_to_json(const InstallOutcome& outcome) {
    try {
        nlohmann::ordered_json value = nlohmann::ordered_json::object();
        value["status"] = install_status_text(outcome.status);
        value["installedNow"] = outcome.installed_now;
        return value.dump();
    } catch (const std::exception&) {
        return fail("SERIALIZATION_FAILED");
    }
}

}  // namespace qel::infra
