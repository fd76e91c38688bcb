#pragma once
// Serving the application's embedded files on its own scheme, with their media type and content security policy.

#include <webkit2/webkit2.h>

#include "config/app_config.hpp"

namespace qel::shell {

// Registers the app scheme in `web_context` as secure and CORS-enabled; its requests are answered from
// `context`, which must outlive the web context. Main thread only.
void register_app_scheme(WebKitWebContext* web_context, const config::AppContext& context);

}  // namespace qel::shell
