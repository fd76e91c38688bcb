#pragma once
// The page commands, their permission manifest and the resolved grants: which window may invoke which command.

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qel::config {

inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kMonitorWindow = "monitor";
inline constexpr std::string_view kKeyViewerWindow = "keyviewer";

// The 19 page commands, in byte order.
std::span<const std::string_view> command_names();

// One permission: the commands it allows and those it denies. Each of ours names exactly one command.
struct Permission {
    std::string identifier;  // "allow-app-bootstrap", "deny-app-bootstrap", ...
    std::vector<std::string> allow;
    std::vector<std::string> deny;

    bool operator==(const Permission&) const = default;
};

struct PermissionManifest {
    std::vector<Permission> permissions;  // "allow-…" then "deny-…" for each command, commands in byte order
};

// "allow-" / "deny-" followed by the command name with every "_" written as "-".
std::string allow_permission_name(std::string_view command);
std::string deny_permission_name(std::string_view command);

PermissionManifest app_permission_manifest();

enum class ExecutionContext { local };  // pages served from the embedded files; no remote origin is granted

struct CommandGrant {
    ExecutionContext context = ExecutionContext::local;
    std::vector<std::string> windows;   // glob patterns matched against the calling window's label
    std::vector<std::string> webviews;  // none: grants go by window label

    bool operator==(const CommandGrant&) const = default;
};

struct CommandAuthority {
    PermissionManifest manifest;
    std::map<std::string, CommandGrant, std::less<>> grants;  // keyed by command name
};

// The grants that result from giving each command's allow permission to its windows.
CommandAuthority resolve_command_authority();

// Glob match of a window label: '*' any run of bytes, '?' one byte; case-sensitive.
bool label_matches(std::string_view pattern, std::string_view label);

// The gate: true only for a granted command, called from the application's own content, by a window whose
// label matches one of the grant's patterns.
bool command_permitted(const CommandAuthority& authority, std::string_view command, std::string_view window_label,
                       bool from_app_content);

// "Command {} not allowed by ACL"
std::string command_not_allowed_text(std::string_view command);

}  // namespace qel::config
