#pragma once
// What a call of the installer pipeline started: the official player, or the official installer that was still
// running when the wait ran out.

#include <string>
#include <string_view>

#include "support/app_error.hpp"

namespace qel::infra {

enum class InstallStatus { player_started, installer_started };

struct InstallOutcome {
    InstallStatus status = InstallStatus::player_started;
    // True only when this very call saw the installer finish and then started the player.
    bool installed_now = false;

    bool operator==(const InstallOutcome&) const = default;
};

// "player_started" or "installer_started".
std::string_view install_status_text(InstallStatus status);

// {"status":"player_started","installedNow":true}: compact, keys in this order. An error of the JSON writer
// (SERIALIZATION_FAILED) is returned instead; it cannot occur for this record.
Result<std::string> install_outcome_to_json(const InstallOutcome& outcome);

}  // namespace qel::infra
