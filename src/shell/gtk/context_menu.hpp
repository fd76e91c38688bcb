#pragma once
// The web view's own context menu, cut down to what an app page needs: cutting, copying and pasting text (in a
// text field, or a selection). A browser's navigation entries (Back, Forward, Stop, Reload: Reload would throw
// the page's state away), and the entries that open, save or inspect links and images, are never offered.

#include <cstddef>
#include <vector>

#include <webkit2/webkit2.h>

namespace qel::shell {

// One entry of the menu as the engine offers it.
struct ContextMenuEntry {
    bool separator = false;
    WebKitContextMenuAction action = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;
};

// The positions of the entries to keep, in order: the editing entries, with a separator only between two groups
// of them. Empty when there is nothing to show.
std::vector<std::size_t> context_menu_entries_to_keep(const std::vector<ContextMenuEntry>& entries);

// Trims every context menu of the view as above, and shows none when nothing is left.
void limit_context_menu(WebKitWebView* view);

}  // namespace qel::shell
