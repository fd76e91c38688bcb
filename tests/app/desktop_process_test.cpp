// The real program in desktop mode under a private Xvfb display with openbox: the main window, the page talking
// to the command layer, the worker threads, and the ways the process ends.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/process_runner.hpp"
#include "common/temp_dir.hpp"
#include "domain/settings.hpp"
#include "infrastructure/settings_store.hpp"
#include "shell/xvfb_helpers.hpp"

namespace qel::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kStartTimeout = 60s;
const std::string qel_binary = std::string(QEL_BINARY_DIR) + "/qel";

class DesktopProcess : public ::testing::Test {
protected:
    void SetUp() override {
        if (!find_program("Xvfb") || !find_program("openbox")) GTEST_SKIP() << "Xvfb or openbox is not installed";
        std::string why;
        display_ = VirtualDisplay::start(why);
        ASSERT_NE(display_, nullptr) << why;
        fs::create_directories(home_ / "run");
        fs::permissions(home_ / "run", fs::perms::owner_all);
    }

    void TearDown() override {
        app_.reset();
        display_.reset();
    }

    ChildProcess& start_app(const fs::path& appdata) {
        auto child = ChildProcess::start(
            {qel_binary}, isolated_desktop_environment(display_->name(), home_.path(), {{"APPDATA", appdata.string()}}));
        if (!child) {
            ADD_FAILURE() << "cannot start " << qel_binary;
            std::abort();
        }
        app_.emplace(std::move(*child));
        return *app_;
    }




    struct Reading {
        double mean = -1;    // mean lightness, 0 (black) to 1 (white); negative when it cannot be read
        double spread = 0;   // its standard deviation: 0 for the empty view before the page draws anything
    };

    Reading read_window(unsigned long window) const {
        const auto out = display_->x_command("import -window " + std::to_string(window) +
                                   " png:- | convert png:- -colorspace Gray"
                                   " -format '%[fx:mean] %[fx:standard_deviation]' info:");
        Reading reading;
        std::istringstream in(out);
        if (!(in >> reading.mean >> reading.spread)) return Reading{};
        return reading;
    }

    bool window_listed(unsigned long window) const {
        const auto windows = client_windows_titled(display_->name(), "Qel");
        return std::find(windows.begin(), windows.end(), window) != windows.end();
    }

    // Waits until the window has shown the page (not the empty view) in the wanted lightness at every reading
    // for `hold` on end, so that a passing frame does not count. False when that never happened.
    bool wait_for_steady_page(unsigned long window, const std::function<bool(double)>& wanted,
                              std::chrono::milliseconds hold = 1500ms) const {
        const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
        bool holding = false;
        auto since = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() < deadline) {
            const auto reading = read_window(window);
            if (reading.mean < 0 && !window_listed(window)) return false;  // the window has gone: no use waiting
            const auto now = std::chrono::steady_clock::now();
            if (reading.mean >= 0 && reading.spread > 0.02 && wanted(reading.mean)) {
                if (!holding) since = now;
                holding = true;
                if (now - since >= hold) return true;
            } else {
                holding = false;
            }
            std::this_thread::sleep_for(150ms);
        }
        return false;
    }

    std::vector<std::string> thread_names() const { return test::thread_names(std::to_string(app_->pid())); }

    bool has_thread(const std::string& name) const {
        const auto names = thread_names();
        return std::find(names.begin(), names.end(), name) != names.end();
    }

    // Polls until the condition holds, for at most `limit`.
    static bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }

    std::unique_ptr<VirtualDisplay> display_;
    TempDir home_;
    std::optional<ChildProcess> app_;
};

TEST_F(DesktopProcess, MainWindowStartsWithItsFilesAndWorkersAndKeepsItsMinimumSize) {
    const fs::path appdata = home_ / "appdata";
    start_app(appdata);
    const auto window = display_->wait_for_window("Qel", kStartTimeout);
    ASSERT_NE(window, 0u) << "no window titled Qel";
    EXPECT_EQ(display_->window_size(window), std::make_pair(1320, 860));

    const fs::path folder = appdata / "xyz.tolvane.qel";
    EXPECT_TRUE(eventually(
        [&] { return fs::exists(folder / "launcher.sqlite3") && fs::exists(folder / "settings.json"); }));
    EXPECT_TRUE(eventually([&] { return has_thread("qel-discord") && has_thread("qel-metrics"); }))
        << "threads seen: " << testing::PrintToString(thread_names());

    EXPECT_EQ(display_->request_window_size(window, 800, 500), std::make_pair(1024, 640));
}

// The page starts from its own defaults, which are dark, and draws in the stored theme only once app_bootstrap
// has answered it the stored settings: a page that stays light shows that the answer arrived and was used. The
// dark case shows that the reading tells the two apart.
TEST_F(DesktopProcess, PageDrawsInTheStoredThemeThatTheBootstrapAnswers) {
    struct Case {
        domain::Theme theme;
        bool light;
    };
    for (const Case c : {Case{domain::Theme::light, true}, Case{domain::Theme::dark, false}}) {
        SCOPED_TRACE(c.light ? "light" : "dark");
        TempDir appdata;
        const fs::path folder = appdata / "xyz.tolvane.qel";
        fs::create_directories(folder);
        auto settings = domain::default_settings();
        settings.theme = c.theme;
        ASSERT_TRUE(infra::save_settings_verified(folder, "settings.json", settings));

        auto& app = start_app(appdata.path());
        const auto window = display_->wait_for_window("Qel", kStartTimeout);
        ASSERT_NE(window, 0u);
        const bool shown = wait_for_steady_page(
            window, [&](double mean) { return c.light ? mean > 0.6 : mean < 0.3; });
        EXPECT_TRUE(shown) << "the stored theme never showed for good";
        ASSERT_FALSE(app.wait_exit(1ms)) << "the app ended early: " << testing::PrintToString(app.lines());
        app_.reset();
        // The next start needs the window of this one gone.
        for (int i = 0; i < 100 && !client_windows_titled(display_->name(), "Qel").empty(); ++i)
            std::this_thread::sleep_for(50ms);
    }
}

TEST_F(DesktopProcess, ClosingMainEndsWith0) {
    auto& app = start_app(home_ / "appdata");
    const auto window = display_->wait_for_window("Qel", kStartTimeout);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(eventually([&] { return has_thread("qel-discord"); }));
    ASSERT_TRUE(send_close_request(display_->name(), window));
    EXPECT_EQ(app.wait_exit(20s), 0);
}

// Everything the program keeps is in its own folder: after a run with the page shown, nothing is left in the
// user's data, cache or configuration folders (the web engine's storage and caches among them) that removing
// that folder would miss. The runtime folder is the session's and is emptied with it; Mesa's shader cache is the
// graphics driver's, shared by every program that draws with OpenGL.
TEST_F(DesktopProcess, ARunLeavesNothingOutsideItsOwnFolder) {
    auto& app = start_app(home_ / "appdata");
    const auto window = display_->wait_for_window("Qel", kStartTimeout);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(wait_for_steady_page(window, [](double) { return true; })) << "the page never showed";
    ASSERT_TRUE(send_close_request(display_->name(), window));
    ASSERT_EQ(app.wait_exit(20s), 0);

    const fs::path own = home_ / "appdata" / "xyz.tolvane.qel";
    ASSERT_TRUE(fs::exists(own / "settings.json"));
    std::vector<std::string> outside;
    for (auto it = fs::recursive_directory_iterator(home_.path()); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path path = it->path();
        if (path == own || path == home_ / "run" || path == home_ / "cache" / "mesa_shader_cache") {
            it.disable_recursion_pending();
            continue;
        }
        if (path == home_ / "appdata" || path == home_ / "cache") continue;
        outside.push_back(fs::relative(path, home_.path()).string());
    }
    EXPECT_TRUE(outside.empty()) << testing::PrintToString(outside);
}

TEST_F(DesktopProcess, SigtermEndsWith0AfterTheStop) {
    auto& app = start_app(home_ / "appdata");
    ASSERT_NE(display_->wait_for_window("Qel", kStartTimeout), 0u);
    ASSERT_TRUE(eventually([&] { return has_thread("qel-discord") && has_thread("qel-metrics"); }));
    const auto before = std::chrono::steady_clock::now();
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_exit(20s), 0);
    // The stop waits at most 200 ms for the Discord worker; nothing else holds the end up for long.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
}

TEST_F(DesktopProcess, UnusableDataFolderEndsWith101AndNamesTheCode) {
    write_bytes(home_ / "file", "a file where the data folder would go");
    auto& app = start_app(home_ / "file");
    EXPECT_EQ(app.wait_exit(kStartTimeout), 101);
    EXPECT_TRUE(app.wait_for_prefix("Qel: the setup hook failed: APP_DATA_UNAVAILABLE", 2s))
        << testing::PrintToString(app.lines());
}

TEST(DesktopProcessWithoutDisplay, EndsWith101AndSaysWhy) {
    TempDir home;
    auto app = ChildProcess::start({qel_binary}, {{"DISPLAY", std::nullopt},
                                                  {"WAYLAND_DISPLAY", std::nullopt},
                                                  {"HOME", home.path().string()},
                                                  {"APPDATA", (home / "appdata").string()}});
    ASSERT_TRUE(app);
    EXPECT_EQ(app->wait_exit(30s), 101);
    EXPECT_TRUE(app->wait_for_prefix("Qel application runtime failed", 2s)) << testing::PrintToString(app->lines());
    EXPECT_FALSE(fs::exists(home / "appdata" / "xyz.tolvane.qel")) << "nothing is set up without a window";
}

}  // namespace
}  // namespace qel::test
