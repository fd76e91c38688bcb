#pragma once
// What the launcher knows about the installed official player: installed (with or without working launch
// protocols), not installed, or unknown because something could not be verified or read.

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qel::platform {

enum class InstallationKind { installed, not_installed, unknown };

// The one reason an unknown status ever carries.
inline constexpr std::string_view installation_unknown_reason =
    "공식 Roblox Player 서명을 확인할 수 없습니다.";

struct InstallationStatus {
    InstallationKind kind = InstallationKind::not_installed;
    bool protocolRegistered = false;  // meaningful for `installed` only
    std::string reason;               // meaningful for `unknown` only

    static InstallationStatus installed(bool protocol_registered);
    static InstallationStatus not_installed();
    static InstallationStatus unknown();

    bool operator==(const InstallationStatus&) const = default;
};

// The tagged JSON object: {"kind":"installed","protocolRegistered":b}, {"kind":"not_installed"} or
// {"kind":"unknown","reason":"..."}; keys in that order.
nlohmann::ordered_json installation_status_to_value(const InstallationStatus& status);
// Appends the compact object to a growing JSON text, for documents that embed the status.
void serialize_installation_status(const InstallationStatus& status, std::string& out);
// The compact JSON text, or the JSON writer's own message should it fail (it does not for this record).
std::expected<std::string, std::string> installation_status_to_json(const InstallationStatus& status);

}  // namespace qel::platform
