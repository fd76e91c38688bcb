/*
 * Builds the command permissions from one table and decides whether a window may call a command.
 * The table yields an allow and a deny permission per command; resolving walks the allow lists and
 * attaches window patterns to each command name. The gate then looks the name up in those grants
 * and globs the caller's label against the patterns, so a command absent from the table is
 * refused.
 */
#include "config/permissions.hpp"

#include <array>

namespace qel::config {

namespace {

// The size is written out: a longer list fails to compile, while a shorter one would leave empty
// names at the end, which would become permissions too.
constexpr std::array<std::string_view, 19> kCommands = {
    "app_bootstrap",
    "app_update_settings",
    "fastflags_get_definitions",
    "fastflags_validate",
    "keyviewer_read",
    "library_remove_game",
    "library_save_game",
    "optimization_change",
    "performance_get_snapshot",
    "performance_open_monitor",
    "player_request_close",
    "player_sessions",
    "roblox_detect_installation",
    "roblox_install_or_play",
    "roblox_launch_experience",
    "roblox_open_official",
    "skybox_change",
    "skybox_pick",
    "skybox_read",
};

// A command without a case of its own goes to the main window alone, so a new table entry is
// callable there at once. keyviewer_read is not granted to the main window.
std::vector<std::string> windows_granted(std::string_view command) {
    if (command == "performance_get_snapshot") return {std::string(kMainWindow), std::string(kMonitorWindow)};
    if (command == "keyviewer_read") return {std::string(kKeyViewerWindow)};
    return {std::string(kMainWindow)};
}

std::string dashed(std::string_view command) {
    std::string out(command);
    for (auto& c : out)
        if (c == '_') c = '-';
    return out;
}

}  // namespace

std::span<const std::string_view> command_names() { return kCommands; }

std::string allow_permission_name(std::string_view command) { return "allow-" + dashed(command); }
std::string deny_permission_name(std::string_view command) { return "deny-" + dashed(command); }

PermissionManifest app_permission_manifest() {
    PermissionManifest manifest;
    manifest.permissions.reserve(kCommands.size() * 2);
    for (auto command : kCommands) {
        manifest.permissions.push_back(Permission{allow_permission_name(command), {std::string(command)}, {}});
        manifest.permissions.push_back(Permission{deny_permission_name(command), {}, {std::string(command)}});
    }
    return manifest;
}

CommandAuthority resolve_command_authority() {
    CommandAuthority authority;
    authority.manifest = app_permission_manifest();
    // Each command's allow permission, given to the windows that hold it. No deny permission is used.
    for (const auto& permission : authority.manifest.permissions) {
        // Deny permissions have an empty allow list, so this loop passes over them and they create
        // no grant.
        for (const auto& command : permission.allow) {
            auto& grant = authority.grants[command];
            grant.windows = windows_granted(command);
        }
    }
    return authority;
}

bool label_matches(std::string_view pattern, std::string_view label) {
    // Iterative glob with backtracking to the last '*'.
    std::size_t p = 0, l = 0, star = std::string_view::npos, mark = 0;
    while (l < label.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == label[l])) {
            ++p;
            ++l;
        } else if (p < pattern.size() && pattern[p] == '*') {
            // Let '*' match nothing at first, and remember where it stands and where its run
            // begins. On a later mismatch the run grows by one byte and matching resumes after the
            // '*'. With "mon*r" and "monitor" the run starts at 'i', grows over "ito", and 'r'
            // then ends both strings.
            star = p++;
            mark = l;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            l = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool command_permitted(const CommandAuthority& authority, std::string_view command, std::string_view window_label,
                       bool from_app_content) {
    if (!from_app_content) return false;
    // The map's transparent comparator lets a string_view search it without building a string.
    const auto it = authority.grants.find(command);
    if (it == authority.grants.end()) return false;
    for (const auto& pattern : it->second.windows)
        if (label_matches(pattern, window_label)) return true;
    return false;
}

std::string command_not_allowed_text(std::string_view command) {
    return "Command " + std::string(command) + " not allowed by ACL";
}

}  // namespace qel::config
