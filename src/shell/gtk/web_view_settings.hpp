#pragma once
// The web engine set up for what it shows: one local single-page app served from the app's own scheme, with no
// history to keep, no network cache worth the name and none of the browser features the page never uses.

#include <webkit2/webkit2.h>

namespace qel::shell {

// The context-wide choices (cache model, spell checking); once, when the web context is made.
void configure_web_context(WebKitWebContext* context);

// A fresh settings object for one window's view.
WebKitSettings* new_web_view_settings();

}  // namespace qel::shell
