#pragma once
// The fixed description of the application the desktop shell is started with: identity, the window that exists
// from the start, the content security policy, the embedded front end and the command grants. Everything is a
// constant decided at build time.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/csp.hpp"
#include "config/embedded_files.hpp"
#include "config/permissions.hpp"

namespace qel::config {

// Also the name of the per-user application-data folder.
inline constexpr std::string_view kAppIdentifier = "xyz.tolvane.qel";

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;

    bool operator==(const SemanticVersion&) const = default;
};

struct Identity {
    std::string product_name;
    SemanticVersion version;
    std::string identifier;
    std::string description;
    std::string package_name;
    std::string authors;
};

struct WindowConfig {
    std::string label;
    bool create = true;
    std::string url;  // relative to the app origin, optionally with a fragment
    std::string title;
    double width = 800;
    double height = 600;
    std::optional<double> min_width;
    std::optional<double> min_height;
    std::optional<double> max_width;
    std::optional<double> max_height;
    std::optional<double> x;
    std::optional<double> y;
    bool center = false;
};

struct SecurityConfig {
    ContentSecurityPolicy csp;
    bool add_digests_to_csp = true;   // the shell's automatic additions stay on
    bool freeze_prototype = false;
};

enum class BridgePattern { direct };  // pages call the bridge directly, with no isolating frame

struct AppConfig {
    Identity identity;
    std::vector<WindowConfig> windows;
    SecurityConfig security;
    std::string front_end_dist = "../dist";  // where the build takes the front end from
    std::vector<std::string> bundle_icons;
};

struct AppContext {
    AppConfig config;
    EmbeddedFiles files;
    BridgePattern pattern = BridgePattern::direct;
    CommandAuthority authority;
};

// Parses "MAJOR.MINOR.PATCH" (digits only, no leading zeros).
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

// Built from constants and the embedded files handed in; cannot fail.
AppContext build_app_context(EmbeddedFiles files);

}  // namespace qel::config
