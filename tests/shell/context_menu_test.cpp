// Which entries of the web view's context menu the app keeps: the editing ones, never a browser's navigation.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "shell/gtk/context_menu.hpp"

namespace qel::shell {
namespace {

constexpr ContextMenuEntry separator{true, WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION};
constexpr ContextMenuEntry entry(WebKitContextMenuAction action) { return {false, action}; }

struct MenuCase {
    std::string name;
    std::vector<ContextMenuEntry> offered;
    std::vector<std::size_t> kept;
};

// Named by its case in test listings, not printed byte by byte.
void PrintTo(const MenuCase& menu, std::ostream* out) { *out << menu.name; }

class ContextMenuEntries : public ::testing::TestWithParam<MenuCase> {};

TEST_P(ContextMenuEntries, KeepOnlyEditingWithSeparatorsBetweenKeptGroups) {
    EXPECT_EQ(context_menu_entries_to_keep(GetParam().offered), GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(
    Menus, ContextMenuEntries,
    ::testing::Values(
        // What a click on the page itself offers: nothing is left, so no menu is shown.
        MenuCase{"Page",
                 {entry(WEBKIT_CONTEXT_MENU_ACTION_GO_BACK), entry(WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD),
                  entry(WEBKIT_CONTEXT_MENU_ACTION_STOP), entry(WEBKIT_CONTEXT_MENU_ACTION_RELOAD),
                  separator, entry(WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT)},
                 {}},
        MenuCase{"TextField",
                 {entry(WEBKIT_CONTEXT_MENU_ACTION_CUT), entry(WEBKIT_CONTEXT_MENU_ACTION_COPY),
                  entry(WEBKIT_CONTEXT_MENU_ACTION_PASTE), entry(WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT),
                  entry(WEBKIT_CONTEXT_MENU_ACTION_DELETE), separator, entry(WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL),
                  separator, entry(WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI), entry(WEBKIT_CONTEXT_MENU_ACTION_UNICODE),
                  entry(WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS)},
                 {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        // A selection on the page: Copy alone, without the separators around the dropped entries.
        MenuCase{"Selection",
                 {separator, entry(WEBKIT_CONTEXT_MENU_ACTION_COPY), separator, entry(WEBKIT_CONTEXT_MENU_ACTION_GO_BACK),
                  entry(WEBKIT_CONTEXT_MENU_ACTION_RELOAD), separator},
                 {1}},
        // Links and images open, save or copy addresses: all dropped; one separator between the kept groups.
        MenuCase{"LinkAndImage",
                 {entry(WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK), entry(WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW),
                  entry(WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK), entry(WEBKIT_CONTEXT_MENU_ACTION_COPY),
                  separator, entry(WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW),
                  entry(WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK), separator,
                  entry(WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL), entry(WEBKIT_CONTEXT_MENU_ACTION_CUSTOM)},
                 {3, 7, 8}},
        MenuCase{"Empty", {}, {}}),
    [](const ::testing::TestParamInfo<MenuCase>& info) { return info.param.name; });

}  // namespace
}  // namespace qel::shell
