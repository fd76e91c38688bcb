#pragma once
// The bridge between a window's page and the command layer: a script message handler with reply per window, the
// injected bridge script, and the envelope that answers each call.

#include <atomic>
#include <cstddef>
#include <string>

#include <webkit2/webkit2.h>

#include "config/app_config.hpp"
#include "shell/page_event.hpp"
#include "shell/shell.hpp"

namespace qel::shell {

// Where every window's calls go: the shell they act on, its context (for the gate) and the command handler.
struct BridgeRoute {
    const config::AppContext& context;
    Shell& shell;
    const CommandHandler& command;
    // Pages that listen for at least one event: while there are none, an emission does no work at all.
    mutable std::atomic<std::size_t> listening_pages{0};
};

// The window one bridge handler serves. The label is the window's, whatever a message says; the view's address
// decides whether the caller is the application's own content.
struct BridgeEndpoint {
    const BridgeRoute* route = nullptr;
    std::string label;
    WebKitWebView* view = nullptr;
    // What the window's current document listens for; main thread only.
    PageListening listening;
};

// A new content manager whose bridge handler answers the calls of `endpoint` and keeps what its page listens for (which must outlive the handler, see
// detach_bridge), with `bridge_script` injected at document start into top frames of the app origin.
WebKitUserContentManager* new_bridge_content_manager(const std::string& bridge_script, BridgeEndpoint* endpoint);

// The endpoint's page listens for nothing any more (a new document, or the window is going). Main thread only.
void forget_listening(BridgeEndpoint& endpoint);

// Disconnects `endpoint`'s handler, unregisters it and releases the content manager. Main thread only.
void detach_bridge(WebKitUserContentManager* content, BridgeEndpoint* endpoint);

}  // namespace qel::shell
