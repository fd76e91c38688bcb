// The toolkit's colour scheme in the real application under Xvfb: what the web engine draws itself for a page,
// a select's pop-up list, follows the theme setting, from the stored one at start and after a change on the
// Settings page; the engine's colour-scheme query follows with it.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "domain/settings.hpp"
#include "inapp_helpers.hpp"

namespace qel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ColorSchemeInApp = InAppTest;

int brightness(const std::string& rgb) {
    std::istringstream parts(rgb);
    int sum = 0;
    for (std::string part; std::getline(parts, part, ',');) sum += std::stoi(part);
    return sum;
}

TEST_F(ColorSchemeInApp, ASelectsPopUpListFollowsTheThemeSetting) {
    auto settings = domain::default_settings();
    settings.theme = domain::Theme::dark;
    settings.reducedMotion = true;  // no smooth scrolling between the page script and the click
    store_settings(settings);
    start_app();
    ASSERT_TRUE(wait_home_drawn()) << testing::PrintToString(app().lines());
    EXPECT_EQ(page_wait("matchMedia('(prefers-color-scheme: dark)').matches"), true);

    ASSERT_TRUE(page("document.querySelector('.nav-item[aria-label=\"설정\"]').click(); return true;").value);
    ASSERT_EQ(page_wait("document.querySelector('.settings select') !== null"), true);

    // Opens the language list and answers the brightness of its lower right corner, on the second entry, which is
    // not the highlighted one; -1 when no list opened.
    const auto list_brightness = [this](const std::string& name) {
        (void)page("document.querySelector('.settings select').scrollIntoView({ block: 'center' }); return true;");
        const auto before = mapped_popups();
        if (!click(".settings select")) return -1;
        unsigned long list = 0;
        for (const auto deadline = std::chrono::steady_clock::now() + 10s; !list && std::chrono::steady_clock::now() < deadline;) {
            for (const auto window : mapped_popups())
                if (std::find(before.begin(), before.end(), window) == before.end()) list = window;
            if (!list) std::this_thread::sleep_for(50ms);
        }
        if (!list) return -1;
        std::this_thread::sleep_for(300ms);  // drawn once mapped
        const fs::path shot = test_artifact_folder() / ("select-list-" + name + ".png");
        fs::remove(shot);
        const bool captured = capture_window(list, shot);
        keys({"key", "Escape"});
        if (!captured) return -1;
        const auto size = virtual_display().window_size(list);
        return brightness(pixel(shot, size.first - 6, size.second - 6));
    };

    const int dark = list_brightness("dark");
    ASSERT_GE(dark, 0) << "the list did not open";
    EXPECT_LT(dark, 3 * 100) << "a light list under the dark theme";

    ASSERT_TRUE(page("document.querySelectorAll('.segmented button')[1].click(); return true;").value);
    EXPECT_EQ(page_wait("document.documentElement.dataset.theme === 'light' && "
                        "!matchMedia('(prefers-color-scheme: dark)').matches"),
              true);
    const int light = list_brightness("light");
    ASSERT_GE(light, 0) << "the list did not open";
    EXPECT_GT(light, 3 * 180) << "a dark list under the light theme";
}

}  // namespace
}  // namespace qel::test
