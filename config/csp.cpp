#include "config/csp.hpp"

#include <algorithm>

namespace qel::config {

ContentSecurityPolicy app_content_security_policy() {
    // connect-src: "ipc:" and the origin the bridge answers at. This shell answers bridge calls through script
    // messages of the page's own origin, so that origin is the one to allow; nothing else may be added.
    return ContentSecurityPolicy{{
        {"default-src", {"'self'"}},
        {"script-src", {"'self'"}},
        {"style-src", {"'self'", "'unsafe-inline'"}},
        {"img-src", {"'self'", "data:"}},
        {"connect-src", {"ipc:", std::string(kAppOrigin)}},
        {"object-src", {"'none'"}},
        {"frame-src", {"'none'"}},
        {"base-uri", {"'self'"}},
        {"form-action", {"'none'"}},
    }};
}

std::string csp_text(const ContentSecurityPolicy& policy) {
    std::string out;
    for (const auto& directive : policy.directives) {
        if (!out.empty()) out += "; ";
        out += directive.name;
        for (const auto& source : directive.sources) {
            out += ' ';
            out += source;
        }
    }
    return out;
}

namespace {

void append_sources(ContentSecurityPolicy& policy, std::string_view directive_name,
                    const std::vector<std::string>& sources) {
    if (sources.empty()) return;
    auto it = std::find_if(policy.directives.begin(), policy.directives.end(),
                           [&](const CspDirective& d) { return d.name == directive_name; });
    if (it == policy.directives.end()) {
        policy.directives.push_back(CspDirective{std::string(directive_name), {}});
        it = std::prev(policy.directives.end());
    }
    // A hash source alone would switch off 'self' for the directive; keep the own origin allowed.
    if (std::find(it->sources.begin(), it->sources.end(), "'self'") == it->sources.end())
        it->sources.insert(it->sources.begin(), "'self'");
    it->sources.insert(it->sources.end(), sources.begin(), sources.end());
}

}  // namespace

std::string html_policy_header(const ContentSecurityPolicy& policy, const EmbeddedFiles& files,
                               std::string_view key) {
    ContentSecurityPolicy out = policy;
    std::vector<std::string> scripts(files.script_digests.begin(), files.script_digests.end());
    for (auto digest : page_script_digests(files, key)) scripts.emplace_back(digest);
    append_sources(out, "script-src", scripts);
    // No style digests exist: the front end has no inline style element, so "style-src" stays as stored.
    return csp_text(out);
}

}  // namespace qel::config
