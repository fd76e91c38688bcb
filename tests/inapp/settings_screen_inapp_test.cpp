// The settings and FastFlags screens inside the real application: a language chosen on the Settings page is
// stored through the real command and redraws the page, and the FastFlags page lists and validates against the
// native allow-list.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/temp_dir.hpp"
#include "inapp_helpers.hpp"

namespace qel::test {
namespace {

using nlohmann::json;
using SettingsScreenInApp = InAppTest;

// Drives the settings, FastFlags and input pages with clicks and key presses, then checks what the
// page shows and, where something is saved, what settings.json holds. Each test prepares the
// folder, starts the application and waits for the home page before it navigates. After a save the
// tests wait for the status text before they read the file, so that the read does not overtake the
// write. Labels are matched in Korean until a test changes the locale, so they rely on a fresh
// folder starting in that language.
TEST_F(SettingsScreenInApp, ChoosingEnglishStoresTheLocaleAndRedrawsThePage) {
    initialise_folder();
    start_app();
    ASSERT_TRUE(wait_home_drawn()) << testing::PrintToString(app().lines());

    ASSERT_TRUE(page(click_nav("설정")).value);
    ASSERT_EQ(page_wait("document.querySelector('.settings h1')?.textContent"), "설정");
    // Setting value from a script fires no event, so the change event is sent by hand; it bubbles
    // to reach a listener placed above the select.
    const auto chosen = page(R"JS(
const select = document.querySelector('.settings select');
select.value = 'en-US';
select.dispatchEvent(new Event('change', { bubbles: true }));
return true;
)JS");
    ASSERT_TRUE(chosen.value) << chosen.error;

    // The chain gives false until both the heading and the document's language have changed, and
    // then the feedback text, so one wait covers the three. The document's language is the short
    // en, while the file below stores en-US.
    EXPECT_EQ(page_wait("document.querySelector('.settings h1')?.textContent === 'Settings' && "
                        "document.documentElement.lang === 'en' && "
                        "document.querySelector('[role=status] .feedback-text')?.textContent"),
              "Settings saved.");
    const auto texts = page(R"JS(
return {
  panels: [...document.querySelectorAll('.settings .panel-heading h2')].map((e) => e.textContent),
  nav: document.querySelector('.nav-item[aria-current=page]')?.getAttribute('aria-label'),
};
)JS");
    ASSERT_TRUE(texts.value) << texts.error;
    EXPECT_EQ((*texts.value)["nav"], "Settings");
    EXPECT_EQ((*texts.value)["panels"][0], "Appearance");
    // Panels are counted in document order, so a panel added before this one shifts the index.
    EXPECT_EQ((*texts.value)["panels"][2], "Key viewer");

    const auto stored = json::parse(read_bytes(app_folder() / "settings.json"));
    EXPECT_EQ(stored["locale"], "en-US");
}

TEST_F(SettingsScreenInApp, FastFlagsPageListsAndValidatesAgainstTheNativeAllowList) {
    initialise_folder();
    start_app();
    ASSERT_TRUE(wait_home_drawn()) << testing::PrintToString(app().lines());

    ASSERT_TRUE(page(click_nav("FastFlags")).value);
    const auto count = page_wait("document.querySelectorAll('.flag-item').length");
    ASSERT_TRUE(count.is_number_integer()) << count;
    EXPECT_GT(count.get<int>(), 0);
    // The badge is text and the count a number, so the count is compared in its JSON form: 12
    // items must show as "12".
    EXPECT_EQ(page_wait("document.querySelector('.panel-badge')?.textContent"), count.dump());

    ASSERT_TRUE(page("document.querySelector('.fastflags .button.primary').click(); return true;").value);
    // Nothing was edited before the click, so the message reports zero settings validated and the
    // file left unchanged.
    EXPECT_EQ(page_wait("document.querySelector('[data-flags-result]')?.textContent"),
              "0개 설정의 검증을 통과했습니다. 파일은 변경되지 않았습니다.");
}

TEST_F(SettingsScreenInApp, KeysTypedOnTheEditorAreStoredWithSave) {
    initialise_folder();
    start_app();
    ASSERT_TRUE(wait_home_drawn()) << testing::PrintToString(app().lines());

    ASSERT_TRUE(page(click_nav("입력 보조")).value);
    ASSERT_EQ(page_wait("document.querySelectorAll('.key-editor .key-tile').length"), 11);
    const auto capture = page(R"JS(
const tile = document.querySelectorAll('.key-editor .key-tile')[0];
tile.focus();
tile.click();
return true;
)JS");
    ASSERT_TRUE(capture.value) << capture.error;
    // The ellipsis shows that the tile is waiting for a key; a press sent before that would not be
    // meant for it.
    ASSERT_EQ(page_wait("document.querySelectorAll('.key-editor .key-tile')[0].textContent === '…'"), true);
    // Real key presses through the toolkit: Tab is assigned, not used to move the focus.
    keys({"key", "Tab"});
    ASSERT_EQ(page_wait("document.querySelectorAll('.key-editor .key-tile')[0].textContent"), "TAB");
    ASSERT_TRUE(page("const tile = document.querySelectorAll('.key-editor .key-tile')[1]; tile.focus(); tile.click(); "
                     "return true;")
                    .value);
    ASSERT_EQ(page_wait("document.querySelectorAll('.key-editor .key-tile')[1].textContent === '…'"), true);
    // Escape is assigned like other keys here and does not call off the capture.
    keys({"key", "Escape"});
    ASSERT_EQ(page_wait("document.querySelectorAll('.key-editor .key-tile')[1].textContent"), "ESC");

    ASSERT_TRUE(page("[...document.querySelectorAll('.play-tools .button.primary')][0].click(); return true;").value);
    EXPECT_EQ(page_wait("document.querySelector('[role=status] .feedback-text')?.textContent"), "설정을 저장했습니다.");
    const auto stored = json::parse(read_bytes(app_folder() / "settings.json"));
    // The codes stand in tile order: 9 for Tab and 27 for Escape have taken the first two places,
    // and the nine after them belong to tiles this test leaves alone.
    EXPECT_EQ(stored["tools"]["keyviewer"]["keys"], json({9, 27, 69, 82, 16, 65, 83, 68, 70, 17, 32}));
}

// Guards against the panel's own start-up work undoing an early edit: a box ticked before that
// work runs must still be ticked after it, and must reach the file.
TEST_F(SettingsScreenInApp, AnEditMadeAsThePanelAppearsIsKeptAndSaved) {
    initialise_folder();
    start_app();
    ASSERT_TRUE(wait_home_drawn()) << testing::PrintToString(app().lines());

    // Clicked in the same turn as the page is drawn, before the panel's effects have run.
    const auto clicked = page(R"JS(
document.querySelector('.nav-item[aria-label="설정"]').click();
const deadline = Date.now() + 10000;
let box;
while (!(box = document.querySelector('.play-tools input[type=checkbox]')) && Date.now() < deadline)
  await new Promise((resolve) => setTimeout(resolve, 0));
box.click();
await new Promise((resolve) => setTimeout(resolve, 100));
[...document.querySelectorAll('.play-tools .button.primary')][0].click();
return box.checked;
)JS");
    // If the box has not appeared within ten seconds, box is null and the click on it throws, so
    // the script ends with an error instead of waiting on.
    ASSERT_TRUE(clicked.value) << clicked.error;
    // The state is read after the pause and the click on save. True means that the box started
    // unticked and that its tick was not taken back.
    EXPECT_EQ(*clicked.value, true);
    EXPECT_EQ(page_wait("document.querySelector('[role=status] .feedback-text')?.textContent"), "설정을 저장했습니다.");
    const auto stored = json::parse(read_bytes(app_folder() / "settings.json"));
    EXPECT_EQ(stored["tools"]["keyviewer"]["enabled"], true);
}

}  // namespace
}  // namespace qel::test
