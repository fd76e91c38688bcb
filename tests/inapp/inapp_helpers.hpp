#pragma once
// The real application under a private Xvfb display with openbox, started through the test host with its own
// home and application-data folders, its main page driven by page script and by X11 keystrokes.

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/temp_dir.hpp"
#include "domain/settings.hpp"
#include "shell/xvfb_helpers.hpp"

namespace qel::test {

inline constexpr auto kAppStartTimeout = std::chrono::seconds(60);

// The answer to one page script: its JSON value, or the error text.
struct PageAnswer {
    std::optional<nlohmann::json> value;
    std::string error;
};

class InAppTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The application's own folder inside the test's APPDATA.
    std::filesystem::path app_folder() const;
    // Creates the folder, its settings file and its database as a first start does (the real program's smoke check).
    void initialise_folder();
    // Replaces the stored settings.
    void store_settings(const domain::Settings& settings);
    // Runs SQL on the database with the sqlite3 tool and answers its output (lines, "|" between columns).
    std::string sqlite(const std::string& sql) const;

    // Starts the application and waits until it is set up and its main window is mapped.
    void start_app();
    // Waits for the first frame with the home screen's content.
    bool wait_home_drawn();
    // Runs the body of an async function in the main page's own script world.
    PageAnswer page(const std::string& body, std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Polls the JavaScript expression until it is truthy (or `timeout` passes in the page); answers its last value.
    nlohmann::json page_wait(const std::string& expression, std::chrono::milliseconds timeout = std::chrono::seconds(20));

    // xdotool with these arguments on the test display, after the main window has been made the active one.
    void keys(const std::vector<std::string>& arguments);
    // Gives each character of the UTF-8 `text` that no key produces a spare key of its own, for the rest of the
    // display's life. xdotool would otherwise remap one scratch key per character while it types, and a busy
    // client may read the map after it was changed back and lose the character.
    bool map_keys_for(const std::string& text);
    // Moves the real pointer to the centre of the page's first element matching `selector` and clicks `button`
    // (1 left, 3 right); false when the element cannot be found.
    bool click(const std::string& selector, int button = 1);
    // A PNG of what the main window shows; false when the capture failed.
    bool screenshot(const std::filesystem::path& file);
    // The pop-up windows on the screen (the toolkit's menus and lists): mapped override-redirect windows of the
    // root. Empty when the display cannot be read.
    std::vector<unsigned long> mapped_popups() const;
    // A PNG of one window of the display; false when the capture failed.
    bool capture_window(unsigned long window, const std::filesystem::path& file) const;
    // The colour of one pixel of a PNG as "R,G,B".
    static std::string pixel(const std::filesystem::path& file, int x, int y);

    ChildProcess& app() { return *app_; }
    // Variables the application gets besides (or instead of) the isolated desktop's, set before start_app.
    std::map<std::string, std::optional<std::string>> app_environment_overrides;
    // Arguments of the test host besides its command pipe, set before start_app.
    std::vector<std::string> host_arguments;
    const VirtualDisplay& virtual_display() const { return *display_; }
    const std::string& display() const { return display_->name(); }
    std::map<std::string, std::string> tool_environment() const;

private:
    std::unique_ptr<VirtualDisplay> display_;
    std::unique_ptr<TempDir> home_;
    std::optional<ChildProcess> app_;
    unsigned long window_ = 0;
    int pipe_ = -1;
    int next_id_ = 0;
};

// A page script that clicks the main window's navigation entry with this accessible name.
std::string click_nav(const std::string& name);

// Where the tests leave what a reviewer looks at (screenshots): build/test-artifacts/, created on demand.
std::filesystem::path test_artifact_folder();

}  // namespace qel::test
