// The front end inside the real application: served through the custom scheme, drawn from the real bootstrap,
// writing the library through the real dispatcher into the SQLite file, and drawn in both themes.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "domain/settings.hpp"
#include "inapp_helpers.hpp"

namespace qel::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

domain::Settings settings_with(domain::Locale locale, domain::Theme theme) {
    auto settings = domain::default_settings();
    settings.locale = locale;
    settings.theme = theme;
    return settings;
}

using FrontEndInApp = InAppTest;

TEST_F(FrontEndInApp, HomeScreenShowsWhatTheBootstrapReadFromTheFolder) {
    initialise_folder();
    ASSERT_EQ(sqlite("INSERT INTO games VALUES('606849621','Jailbreak',1),('920587237','Adopt Me',1),"
                     "('142823291','Murder Mystery',0);"
                     "INSERT INTO launch_requests VALUES"
                     "('00000000-0000-4000-8000-000000000001','606849621','2024-05-01T10:00:00.000Z','opened'),"
                     "('00000000-0000-4000-8000-000000000002','4924922222','2024-05-02T10:00:00.000Z','failed');"
                     "SELECT count(*) FROM games;"),
              "3\n");
    store_settings(settings_with(domain::Locale::en_US, domain::Theme::system));

    start_app();
    ASSERT_TRUE(wait_home_drawn()) << testing::PrintToString(app().lines());

    const auto home = page(R"JS(
const texts = (selector) => [...document.querySelectorAll(selector)].map((e) => e.textContent.trim());
return {
  url: location.href,
  lang: document.documentElement.lang,
  values: texts(".stat-grid .stat-value"),
  details: texts(".stat-grid .stat-detail"),
  headline: texts(".player-headline"),
  connection: texts(".connection-text"),
  version: texts(".version-line span"),
  recent: texts(".recent-row strong"),
  recentStatus: texts(".recent-row .recent-copy span"),
  errors: texts("[role=alert]"),
};
)JS");
    ASSERT_TRUE(home.value) << home.error;
    const json& got = *home.value;
    EXPECT_EQ(got["url"], "qel://localhost/index.html");
    EXPECT_EQ(got["lang"], "en") << "the stored locale came with the bootstrap";
    EXPECT_EQ(got["values"], json({"Not installed", "03", "Local only", "Live readings"}));
    EXPECT_EQ(got["details"][1], "2 favorites");
    EXPECT_EQ(got["headline"], json({"Start with the official installation"}));
    EXPECT_EQ(got["connection"], json({"Roblox · Installation needed"}));
    EXPECT_EQ(got["version"], json({"Qel 0.5.0-alpha"})) << "the version the native side answers";
    EXPECT_EQ(got["recent"], json({"Place 4924922222", "Jailbreak"})) << "newest first, names from the library";
    EXPECT_EQ(got["recentStatus"], json({"Place ID 4924922222 · Request failed", "Place ID 606849621 · Official page opened"}));
    EXPECT_EQ(got["errors"], json::array());
}

TEST_F(FrontEndInApp, LibraryFormTypedWithTheKeyboardWritesTheDatabase) {
    store_settings(settings_with(domain::Locale::en_US, domain::Theme::dark));
    start_app();
    ASSERT_TRUE(wait_home_drawn()) << testing::PrintToString(app().lines());
    ASSERT_EQ(sqlite("SELECT count(*) FROM games;"), "0\n");

    // Ctrl+K goes to the library with the place field focused, wherever the focus was.
    keys({"key", "--clearmodifiers", "ctrl+k"});
    ASSERT_EQ(page_wait("document.activeElement && document.activeElement.id"), "game-id");

    // A place id that is not one: the form refuses it and nothing is written.
    keys({"type", "--delay", "20", "0123"});
    keys({"key", "Tab"});
    keys({"type", "--delay", "20", "Nothing"});
    keys({"key", "Return"});
    EXPECT_EQ(page_wait("document.querySelector('.add-panel [role=alert]')?.textContent"),
              "Enter a valid game ID and a name of 1–80 characters.");
    EXPECT_EQ(sqlite("SELECT count(*) FROM games;"), "0\n");

    // A game address and a name with Hangul, typed key by key.
    keys({"key", "--clearmodifiers", "shift+Tab"});
    keys({"key", "--clearmodifiers", "ctrl+a"});
    keys({"type", "--delay", "20", "https://www.roblox.com/games/606849621/Jailbreak"});
    keys({"key", "Tab"});
    keys({"key", "--clearmodifiers", "ctrl+a"});
    ASSERT_TRUE(map_keys_for("탈옥"));
    keys({"type", "--delay", "20", "탈옥 Jailbreak"});
    ASSERT_EQ(page_wait("document.getElementById('game-name').value === '탈옥 Jailbreak' && "
                        "document.getElementById('game-name').value"),
              "탈옥 Jailbreak")
        << "typed: " << page("return document.getElementById('game-name').value;").value.value_or(nullptr);
    keys({"key", "Return"});
    EXPECT_EQ(page_wait("[...document.querySelectorAll('[role=status] .feedback-text')].map((e) => e.textContent)"
                        ".find((t) => t === 'Saved to your library.')"),
              "Saved to your library.");
    EXPECT_EQ(sqlite("SELECT place_id, name, favorite FROM games;"), "606849621|탈옥 Jailbreak|1\n");
    EXPECT_EQ(page_wait("document.querySelector('.game-card h3')?.textContent"), "탈옥 Jailbreak")
        << "the list is the bootstrap that followed the save";

    // The same place again under another name: the row is replaced, not added.
    keys({"key", "--clearmodifiers", "ctrl+k"});
    keys({"key", "--clearmodifiers", "ctrl+a"});
    keys({"type", "--delay", "20", "606849621"});
    keys({"key", "Tab"});
    keys({"key", "--clearmodifiers", "ctrl+a"});
    keys({"type", "--delay", "20", "Jailbreak"});
    keys({"key", "Return"});
    EXPECT_EQ(page_wait("[...document.querySelectorAll('.game-card h3')].map((e) => e.textContent).join('|') === "
                        "'Jailbreak' && 'replaced'"),
              "replaced");
    EXPECT_EQ(sqlite("SELECT place_id, name, favorite FROM games;"), "606849621|Jailbreak|1\n");
}

struct ThemeCase {
    domain::Theme theme;
    const char* name;
    const char* background;  // the page background token as drawn, "R,G,B"
    const char* sidebar;     // the side bar's background token
};

class HomeScreenshot : public InAppTest, public ::testing::WithParamInterface<ThemeCase> {};

// Kept under build/test-artifacts/ for a reviewer; checked here for the theme's own background and for the
// Korean texts being laid out with a font that has Hangul (no replacement boxes: the text has a real width).
TEST_P(HomeScreenshot, HomeScreenDrawsInTheStoredTheme) {
    const auto& theme = GetParam();
    store_settings(settings_with(domain::Locale::ko_KR, theme.theme));
    start_app();
    ASSERT_TRUE(wait_home_drawn()) << testing::PrintToString(app().lines());

    const auto layout = page(R"JS(
await document.fonts.ready;
await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
const heading = document.querySelector(".title-block h1");
const box = heading.getBoundingClientRect();
const sidebar = document.querySelector(".sidebar").getBoundingClientRect();
return {
  theme: document.documentElement.getAttribute("data-theme"),
  heading: heading.textContent,
  headingWidth: box.width,
  sidebarWidth: sidebar.width,
  overflow: document.documentElement.scrollWidth > document.documentElement.clientWidth,
};
)JS");
    ASSERT_TRUE(layout.value) << layout.error;
    EXPECT_EQ((*layout.value)["theme"], theme.name);
    EXPECT_EQ((*layout.value)["heading"], "플레이에 집중하세요.");
    EXPECT_GT((*layout.value)["headingWidth"].get<double>(), 100.0);
    EXPECT_EQ((*layout.value)["sidebarWidth"], 220) << "the side bar of the 1320 px wide main window";
    EXPECT_EQ((*layout.value)["overflow"], false) << "nothing wider than the window";

    const fs::path shot = test_artifact_folder() / (std::string("home-") + theme.name + ".png");
    fs::remove(shot);
    ASSERT_TRUE(screenshot(shot));
    // The workspace's left padding beside the status cards, and the side bar below its navigation.
    EXPECT_EQ(pixel(shot, 238, 580), theme.background) << shot;
    EXPECT_EQ(pixel(shot, 110, 600), theme.sidebar) << shot;
}

INSTANTIATE_TEST_SUITE_P(Themes, HomeScreenshot,
                         ::testing::Values(ThemeCase{domain::Theme::dark, "dark", "11,13,18", "14,17,23"},
                                           ThemeCase{domain::Theme::light, "light", "245,247,250", "255,255,255"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qel::test
