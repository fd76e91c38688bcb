#pragma once
// The web engine set up for what it shows: one local single-page app served from the app's own scheme, with no
// history to keep, no network cache worth the name and none of the browser features the page never uses.

#include <webkit2/webkit2.h>

namespace qel::shell {

// The app's one web context, configured: it keeps everything in memory and writes nothing to disk. The page stores
// nothing of its own (the settings live in the app's data folder, through the commands), so a context with data
// folders would only leave the engine's own files (storage, caches, HSTS) in folders named after the program,
// beside the app's real one, where removing the app's folder would not find them.
WebKitWebContext* new_app_web_context();

// The context-wide choices (cache model, spell checking); once, when the web context is made.
void configure_web_context(WebKitWebContext* context);

// A fresh settings object for one window's view.
WebKitSettings* new_web_view_settings();

}  // namespace qel::shell
