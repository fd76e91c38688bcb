#pragma once
// The content security policy of every page, and the header an HTML response carries.

#include <string>
#include <string_view>
#include <vector>

#include "config/embedded_files.hpp"

namespace qel::config {

// The origin the shell serves the front end from; pages of any other origin are not the application's content.
inline constexpr std::string_view kAppOrigin = "qel://localhost";

struct CspDirective {
    std::string name;
    std::vector<std::string> sources;

    bool operator==(const CspDirective&) const = default;
};

struct ContentSecurityPolicy {
    std::vector<CspDirective> directives;

    bool operator==(const ContentSecurityPolicy&) const = default;
};

// The nine directives in their stored order.
ContentSecurityPolicy app_content_security_policy();

// "name sources; name sources; ..."
std::string csp_text(const ContentSecurityPolicy& policy);

// The policy an HTML response for `key` carries: the stored policy with the script digests of the front end and
// the inline-script digests of that page added to "script-src" (after "'self'", which is ensured first).
std::string html_policy_header(const ContentSecurityPolicy& policy, const EmbeddedFiles& files,
                               std::string_view key);

}  // namespace qel::config
