/*
 * Filters a web view's context menu in place each time the engine is about to show it. The signal
 * callback copies the menu into plain entries, a function without toolkit calls picks the
 * positions to keep, and the callback removes the other items. Positions are the only link between
 * the two, so both lists must stay in the same order.
 */
#include "shell/gtk/context_menu.hpp"

namespace qel::shell {

namespace {

bool is_editing_action(WebKitContextMenuAction action) {
    switch (action) {
        case WEBKIT_CONTEXT_MENU_ACTION_CUT:
        case WEBKIT_CONTEXT_MENU_ACTION_COPY:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
        case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
        case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
        case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
        case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
        case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
            return true;
        default:
            return false;
    }
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
    try {
        std::vector<WebKitContextMenuItem*> items;
        std::vector<ContextMenuEntry> entries;
        for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
            auto* item = static_cast<WebKitContextMenuItem*>(node->data);
            items.push_back(item);
            entries.push_back({webkit_context_menu_item_is_separator(item) != FALSE,
                               webkit_context_menu_item_get_stock_action(item)});
        }
        const auto keep = context_menu_entries_to_keep(entries);
        std::size_t next = 0;
        for (std::size_t i = 0; i < items.size(); ++i) {
            // The kept positions ascend, so one cursor is enough: with {1, 3} out of five items,
            // 0, 2 and 4 are removed.
            if (next < keep.size() && keep[next] == i) {
                ++next;
                continue;
            }
            // Works from the collected pointers, because removing items while walking the menu's
            // own list would break the walk.
            webkit_context_menu_remove(menu, items[i]);
        }
        // TRUE stops WebKit from showing a menu; FALSE lets the trimmed one appear.
        return keep.empty() ? TRUE : FALSE;
    } catch (...) {
        return TRUE;  // no menu rather than the browser's whole one
    }
}

}  // namespace

std::vector<std::size_t> context_menu_entries_to_keep(const std::vector<ContextMenuEntry>& entries) {
    std::vector<std::size_t> keep;
    bool separator_pending = false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].separator) {
            // A separator ahead of the first kept entry is dropped; one after the last stays
            // pending and is not added.
            separator_pending = !keep.empty();
            continue;
        }
        if (!is_editing_action(entries[i].action)) continue;
        // Copy, separator, Reload, separator, Paste gives {0, 3, 4}: the search back from 4 stops
        // at 3.
        if (separator_pending) {
            // The last separator seen before this entry stands for the gap between the two groups.
            for (std::size_t s = i; s-- > 0;)
                if (entries[s].separator) {
                    keep.push_back(s);
                    break;
                }
            separator_pending = false;
        }
        keep.push_back(i);
    }
    return keep;
}

void limit_context_menu(WebKitWebView* view) {
    g_signal_connect(view, "context-menu", G_CALLBACK(&on_context_menu), nullptr);
}

}  // namespace qel::shell
