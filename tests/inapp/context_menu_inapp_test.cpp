// The web view's context menu in the real application under Xvfb: a right click on the page offers no menu at all
// (a browser's would offer Back, Forward, Stop and Reload, and Reload throws the page's state away), while a text
// field keeps its menu for cutting, copying and pasting.

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "inapp_helpers.hpp"

namespace qel::test {
namespace {

using namespace std::chrono_literals;
using ContextMenuInApp = InAppTest;

TEST_F(ContextMenuInApp, ThePageOffersNoMenuAndATextFieldKeepsItsEditingMenu) {
    initialise_folder();
    start_app();
    ASSERT_TRUE(wait_home_drawn()) << testing::PrintToString(app().lines());
    ASSERT_TRUE(page("window.__menus = 0; addEventListener('contextmenu', () => { window.__menus += 1; }); return true;").value);
    // Counted from what is mapped before any click: the toolkit keeps a window of its own of that kind.
    const auto resting = static_cast<int>(mapped_popups().size());
    // The number of pop-ups once it satisfies `done`, or what it is after `timeout`.
    const auto wait_popups = [this](const std::function<bool(int)>& done, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        auto now = static_cast<int>(mapped_popups().size());
        while (!done(now) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(50ms);
            now = static_cast<int>(mapped_popups().size());
        }
        return now;
    };

    // On the page's heading: the click reaches the page, and no menu opens.
    ASSERT_TRUE(click("h1", 3));
    ASSERT_EQ(page_wait("window.__menus === 1"), true);
    const auto opened = [&](int popups) { return popups > resting; };
    EXPECT_EQ(wait_popups(opened, 1500ms), resting) << "a menu opened on the page";

    // In the library's place field, with some text in it: the editing menu opens, and Escape closes it.
    ASSERT_TRUE(page("document.querySelector('.nav-item[aria-label=\"라이브러리\"]').click(); return true;").value);
    ASSERT_EQ(page_wait("document.getElementById('game-id') !== null"), true);
    ASSERT_TRUE(page("const field = document.getElementById('game-id'); field.focus(); return true;").value);
    keys({"type", "--delay", "20", "1818"});
    ASSERT_EQ(page_wait("document.getElementById('game-id').value === '1818'"), true);
    ASSERT_TRUE(click("#game-id", 3));
    ASSERT_EQ(page_wait("window.__menus === 2"), true);
    EXPECT_GT(wait_popups(opened, 10s), resting) << "the text field's menu did not open";
    keys({"key", "Escape"});
    EXPECT_EQ(wait_popups([&](int popups) { return popups == resting; }, 10s), resting);
    // The field and the page are as they were: nothing reloaded.
    EXPECT_EQ(page_wait("document.getElementById('game-id').value"), "1818");
}

}  // namespace
}  // namespace qel::test
