/*
 * Builds the three installation statuses and writes them as JSON. Both text forms go through the
 * value function, so the choice and order of the keys are settled in one place.
 */
#include "platform/installation_status.hpp"

namespace qel::platform {

InstallationStatus InstallationStatus::installed(bool protocol_registered) {
    return InstallationStatus{InstallationKind::installed, protocol_registered, {}};
}

InstallationStatus InstallationStatus::not_installed() {
    return InstallationStatus{InstallationKind::not_installed, false, {}};
}

InstallationStatus InstallationStatus::unknown() {
    return InstallationStatus{InstallationKind::unknown, false, std::string(installation_unknown_reason)};
}

// The ordered object keeps insertion order, where the plain JSON type would sort the keys, so
// "kind" has to be assigned first.
nlohmann::ordered_json installation_status_to_value(const InstallationStatus& status) {
    auto value = nlohmann::ordered_json::object();
    switch (status.kind) {
        case InstallationKind::installed:
            value["kind"] = "installed";
            value["protocolRegistered"] = status.protocolRegistered;
            break;
        case InstallationKind::not_installed:
            value["kind"] = "not_installed";
            break;
        case InstallationKind::unknown:
            value["kind"] = "unknown";
            value["reason"] = status.reason;
            break;
    }
    return value;
}

void serialize_installation_status(const InstallationStatus& status, std::string& out) {
    // The text is complete before it is appended, so a dump that throws leaves the caller's
    // document unchanged.
    out += installation_status_to_value(status).dump();
}

std::expected<std::string, std::string> installation_status_to_json(const InstallationStatus& status) {
    std::string out;
    out.reserve(128);
    // Only the JSON library's exceptions become an error text; others, such as a failed
    // allocation, pass through.
    try {
        serialize_installation_status(status, out);
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
    return out;
}

}  // namespace qel::platform
