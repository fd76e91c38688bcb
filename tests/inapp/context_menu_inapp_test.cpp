// The web view's context menu in the real application under Xvfb: a right click on the page offers no menu at all
// (a browser's would offer Back, Forward, Stop and Reload, and Reload throws the page's state away), while a text
// field keeps its menu for cutting, copying and pasting.

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "inapp_helpers.hpp"

// Last: Xlib defines macros (Status, Bool, None) that clash with names of the headers above.
#include <X11/Xlib.h>

namespace qel::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using ContextMenuInApp = InAppTest;

// The pop-up windows on the screen: the toolkit's menus are mapped override-redirect windows of the root.
int mapped_popups(const std::string& display) {
    Display* x = XOpenDisplay(display.c_str());
    if (!x) return -1;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    int popups = 0;
    if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(x, children[i], &attributes) && attributes.override_redirect &&
                attributes.map_state == IsViewable)
                ++popups;
        }
        if (children) XFree(children);
    }
    XCloseDisplay(x);
    return popups;
}

// The number of pop-ups once it satisfies `done`, or what it is after `timeout`.
int wait_popups(const std::string& display, const std::function<bool(int)>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int now = mapped_popups(display);
    while (!done(now) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
        now = mapped_popups(display);
    }
    return now;
}

// The centre of the element, in the window's own coordinates (the web view fills the window).
std::string centre_script(const std::string& selector) {
    return "const box = document.querySelector('" + selector +
           "').getBoundingClientRect(); return [Math.round(box.left + box.width / 2), Math.round(box.top + box.height / 2)];";
}

// Arguments of xdotool that move the pointer to the answer of `centre_script` in the active window and right-click.
std::vector<std::string> right_click_at(const PageAnswer& centre) {
    EXPECT_TRUE(centre.value) << centre.error;
    const json point = centre.value.value_or(json::array({0, 0}));
    return {"getactivewindow", "mousemove", "--window", "%1", std::to_string(point[0].get<int>()),
            std::to_string(point[1].get<int>()), "click", "3"};
}

TEST_F(ContextMenuInApp, ThePageOffersNoMenuAndATextFieldKeepsItsEditingMenu) {
    initialise_folder();
    start_app();
    ASSERT_TRUE(wait_home_drawn()) << testing::PrintToString(app().lines());
    ASSERT_TRUE(page("window.__menus = 0; addEventListener('contextmenu', () => { window.__menus += 1; }); return true;").value);
    // Counted from what is mapped before any click: the toolkit keeps a window of its own of that kind.
    const int resting = mapped_popups(display());
    ASSERT_GE(resting, 0);

    // On the page's heading: the click reaches the page, and no menu opens.
    keys(right_click_at(page(centre_script("h1"))));
    ASSERT_EQ(page_wait("window.__menus === 1"), true);
    const auto opened = [&](int popups) { return popups > resting; };
    EXPECT_EQ(wait_popups(display(), opened, 1500ms), resting) << "a menu opened on the page";

    // In the library's place field, with some text in it: the editing menu opens, and Escape closes it.
    ASSERT_TRUE(page("document.querySelector('.nav-item[aria-label=\"라이브러리\"]').click(); return true;").value);
    ASSERT_EQ(page_wait("document.getElementById('game-id') !== null"), true);
    ASSERT_TRUE(page("const field = document.getElementById('game-id'); field.focus(); return true;").value);
    keys({"type", "--delay", "20", "1818"});
    ASSERT_EQ(page_wait("document.getElementById('game-id').value === '1818'"), true);
    keys(right_click_at(page(centre_script("#game-id"))));
    ASSERT_EQ(page_wait("window.__menus === 2"), true);
    EXPECT_GT(wait_popups(display(), opened, 10s), resting) << "the text field's menu did not open";
    keys({"key", "Escape"});
    EXPECT_EQ(wait_popups(display(), [&](int popups) { return popups == resting; }, 10s), resting);
    // The field and the page are as they were: nothing reloaded.
    EXPECT_EQ(page_wait("document.getElementById('game-id').value"), "1818");
}

}  // namespace
}  // namespace qel::test
