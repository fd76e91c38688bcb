// Keyboard focus inside the real application, with real key presses through the toolkit. The web view drops the
// focus of a control that is disabled or taken out of the page to the page body, and the next Tab then starts
// again at the top. A control that starts an action keeps the focus while the action runs and after it (it is only
// marked unavailable); one that goes with the action hands it to a neighbour; a Tab then goes on from there.

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "inapp_helpers.hpp"

namespace qel::test {
namespace {

using nlohmann::json;
using KeyboardFocusInApp = InAppTest;

// Focuses the element that `selector_expression` finds and remembers it as window.__pressed.
std::string focus(const std::string& selector_expression) {
    return "const element = " + selector_expression +
           ";\nif (!element) return false;\nelement.focus();\nwindow.__pressed = element;\n"
           "return document.activeElement === element;";
}

// Marks the next visible, enabled control after the focused one (the one before it when the focused one is the
// page's last) and answers "Tab" or "shift+Tab", the key that must reach it.
const char* kMarkNextStop = R"JS(
const stops = [...document.querySelectorAll('a[href], button, input, select, textarea, [tabindex]')].filter(
  (element) => element.tabIndex >= 0 && !element.matches(':disabled') && element.getClientRects().length > 0);
const at = stops.indexOf(document.activeElement);
if (at < 0) return null;
document.querySelectorAll('[data-next-stop]').forEach((element) => element.removeAttribute('data-next-stop'));
(stops[at + 1] ?? stops[at - 1]).setAttribute('data-next-stop', '');
return stops[at + 1] ? 'Tab' : 'shift+Tab';
)JS";

TEST_F(KeyboardFocusInApp, ControlsThatStartAnActionKeepTheFocusAndRemovedOnesHandItOn) {
    initialise_folder();
    start_app();
    ASSERT_TRUE(wait_home_drawn()) << testing::PrintToString(app().lines());
    // A Tab (or Shift+Tab from the last control) pressed now reaches the neighbouring control, not the skip link.
    const auto expect_tab_goes_on = [this](const std::string& where) {
        const auto key = page(kMarkNextStop);
        ASSERT_TRUE(key.value && key.value->is_string()) << where << ": the focus is on no control " << key.error;
        keys({"key", key.value->get<std::string>()});
        EXPECT_EQ(page_wait("document.activeElement?.hasAttribute('data-next-stop')"), true) << where;
    };

    // A theme button saves the settings with the real command and is unavailable meanwhile.
    ASSERT_TRUE(page(click_nav("설정")).value);
    ASSERT_EQ(page_wait("document.querySelector('.settings .segmented') !== null"), true);
    ASSERT_EQ(page(focus("[...document.querySelectorAll('.segmented button')].find((b) => b.textContent === '라이트')"))
                  .value,
              json(true));
    keys({"key", "space"});
    EXPECT_EQ(page_wait("document.querySelector('.feedback-success .feedback-text')?.textContent"), "설정을 저장했습니다.");
    EXPECT_EQ(page_wait("document.documentElement.getAttribute('data-theme') === 'light' && "
                        "document.activeElement === window.__pressed"),
              true);
    expect_tab_goes_on("theme button");

    // The library's Save keeps the focus; the remove button of the only card hands it to the control before it.
    ASSERT_TRUE(page(click_nav("라이브러리")).value);
    ASSERT_EQ(page_wait("document.getElementById('game-id') !== null"), true);
    ASSERT_TRUE(page(R"JS(
for (const [id, text] of [['game-id', '4242'], ['game-name', 'Focus Run']]) {
  const field = document.getElementById(id);
  field.value = text;
  field.dispatchEvent(new Event('input', { bubbles: true }));
}
return true;
)JS")
                    .value);
    ASSERT_EQ(page(focus("document.querySelector('.add-form button[type=submit]')")).value, json(true));
    keys({"key", "Return"});
    EXPECT_EQ(page_wait("document.querySelector('.feedback-success .feedback-text')?.textContent"),
              "라이브러리에 저장했습니다.");
    EXPECT_EQ(page_wait("document.querySelectorAll('.game-card').length === 1 && document.activeElement === window.__pressed"),
              true);
    expect_tab_goes_on("library Save");
    EXPECT_EQ(sqlite("SELECT place_id, name FROM games;"), "4242|Focus Run\n");

    ASSERT_EQ(page(focus("document.querySelector('.game-card .icon-button.danger')")).value, json(true));
    keys({"key", "Return"});
    EXPECT_EQ(page_wait("document.querySelector('.feedback-success .feedback-text')?.textContent"),
              "라이브러리에서 삭제했습니다.");
    EXPECT_EQ(page_wait("document.querySelectorAll('.game-card').length === 0 && "
                        "document.activeElement === document.querySelector('.toolbar .toggle')"),
              true);
    expect_tab_goes_on("library remove");

    // "Check again" gives the page area to the loading state; the focus comes back to the new button.
    ASSERT_TRUE(page(click_nav("진단")).value);
    ASSERT_EQ(page_wait("document.getElementById('diagnostics-refresh') !== null"), true);
    ASSERT_EQ(page(focus("document.getElementById('diagnostics-refresh')")).value, json(true));
    keys({"key", "Return"});
    EXPECT_EQ(page_wait("document.activeElement?.id === 'diagnostics-refresh' && "
                        "document.activeElement !== window.__pressed && !window.__pressed.isConnected"),
              true);
    expect_tab_goes_on("diagnostics Check again");
}

}  // namespace
}  // namespace qel::test
