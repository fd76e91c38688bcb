/*
 * Parses strict three-part version text, and separately fills the application's start-up
 * description from build constants and the embedded files passed in.
 */
#include "config/app_config.hpp"

#include "config/version.hpp"

#include <charconv>

namespace qel::config {

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
    std::uint64_t parts[3] = {};
    std::size_t index = 0;
    const char* p = text.data();
    const char* end = text.data() + text.size();
    while (true) {
        // Each part must begin with a digit, so empty text, a sign and "1.2." all end here.
        if (p == end || *p < '0' || *p > '9') return std::nullopt;
        // A lone "0" passes, while "1.02.3" is refused.
        if (*p == '0' && p + 1 != end && p[1] >= '0' && p[1] <= '9') return std::nullopt;
        auto [next, ec] = std::from_chars(p, end, parts[index]);
        // With a digit assured above, only a value too big for 64 bits fails here.
        if (ec != std::errc()) return std::nullopt;
        p = next;
        // Leaving before the dot check keeps index within parts.
        if (++index == 3) break;
        if (p == end || *p != '.') return std::nullopt;
        ++p;
    }
    // Refuses leftovers such as the "-beta" in "1.2.3-beta".
    if (p != end) return std::nullopt;
    return SemanticVersion{parts[0], parts[1], parts[2]};
}

AppContext build_app_context(EmbeddedFiles files) {
    AppContext context;
    auto& identity = context.config.identity;
    identity.product_name = "Qel";
    identity.version = SemanticVersion{app_version_major, app_version_minor, app_version_patch};
    identity.identifier = std::string(kAppIdentifier);
    identity.description = "Qel official Roblox Player companion";
    identity.package_name = "qel-launcher";
    identity.authors = "";

    // Maximum size and position stay unset, so the WindowConfig defaults apply.
    WindowConfig main;
    main.label = std::string(kMainWindow);
    main.create = true;
    main.url = "index.html";
    main.title = "Qel";
    main.width = 1320;
    main.height = 860;
    main.min_width = 1024;
    main.min_height = 640;
    context.config.windows.push_back(std::move(main));

    context.config.security.csp = app_content_security_policy();
    // The logo the page draws; the build embeds it and the shell renders the windows' icon from it.
    context.config.bundle_icons = {"web/src/assets/qel-mark.svg"};
    context.files = files;
    context.authority = resolve_command_authority();
    return context;
}

}  // namespace qel::config
