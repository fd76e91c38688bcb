// The real shell (GTK + WebKitGTK) under a private Xvfb display with openbox, driven through the host program.

#include <algorithm>
#include <cmath>
#include <csignal>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "xvfb_helpers.hpp"

namespace qel::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Runs the host program on a private display and judges it from outside, by its printed lines, its
// windows and its exit code. A test passes flags to start_host(), waits for a line or a window,
// then compares; probe_of() turns the line printed for a page into JSON. The expected content
// policy is computed apart from the shell, from the front-end files on disk. Order matters
// throughout: a test waits until a page has loaded or reported before it acts on it, and the host
// ends before its display.
constexpr auto kStartTimeout = 60s;

class DesktopShellTest : public ::testing::Test {
protected:
    // A machine without Xvfb skips the test, while an Xvfb that is there but does not start fails
    // it.
    void SetUp() override {
        if (!find_program("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
        std::string why;
        display_ = VirtualDisplay::start(why);
        ASSERT_NE(display_, nullptr) << why;
        // The process id keeps test programs running side by side apart; remove_all clears what an
        // earlier process with the same id may have left.
        home_ = fs::temp_directory_path() / ("qel-shell-test-" + std::to_string(getpid()));
        fs::remove_all(home_);
        fs::create_directories(home_ / "run");
        fs::permissions(home_ / "run", fs::perms::owner_all);
    }

    // Also runs when SetUp skipped or failed, so each member may still be empty here.
    void TearDown() override {
        // The host goes first: it is a client of the display and would otherwise lose its server
        // while running.
        host_.reset();
        display_.reset();
        if (!home_.empty()) fs::remove_all(home_);
    }

    // The reference points into host_, so a second call in the same test would replace the process
    // and what the first reference refers to.
    ChildProcess& start_host(std::vector<std::string> args) {
        args.insert(args.begin(), QEL_SHELL_HOST);
        auto child = ChildProcess::start(args, environment());
        if (!child) {
            ADD_FAILURE() << "cannot start the host";
            // ADD_FAILURE does not leave the function, and without a process there is nothing to
            // return a reference to.
            std::abort();
        }
        host_.emplace(std::move(*child));
        return *host_;
    }

    std::map<std::string, std::optional<std::string>> environment() const {
        return isolated_desktop_environment(display_->name(), home_, {{"APPDATA", std::nullopt}});
    }




    // Declared before host_: members are destroyed in reverse order, so the host ends before its
    // display here too.
    std::unique_ptr<VirtualDisplay> display_;
    // Stays empty until the display is up, which is how TearDown knows whether there is a
    // directory to remove.
    fs::path home_;
    std::optional<ChildProcess> host_;
};

// The digest of a front-end script as the oracle computes it.
std::string openssl_digest(const fs::path& file) {
    // Without -binary the hex text would be encoded instead of the 32 digest bytes; -A keeps the
    // 44 characters free of a line break, which would end up inside the policy.
    auto out = run_capture("openssl dgst -sha256 -binary '" + file.string() + "' | openssl base64 -A");
    return "'sha256-" + out + "'";
}

// Lists 'self' and then one digest for each script under the front-end directory. The test
// compares the policy as one string, so the order of digests and directives and each space count.
std::string expected_html_policy() {
    std::vector<std::string> digests;
    std::vector<fs::path> scripts;
    for (const auto& entry : fs::recursive_directory_iterator(QEL_WEB_DIST_DIR))
        if (entry.is_regular_file() && (entry.path().extension() == ".js" || entry.path().extension() == ".mjs"))
            scripts.push_back(entry.path());
    // Directory iteration has no defined order, so the list is sorted before it is joined.
    std::sort(scripts.begin(), scripts.end(), [](const fs::path& a, const fs::path& b) {
        // Compares whole strings, not path elements: "a-b.js" comes before "a/b.js" because '-'
        // sorts before '/', while comparing the paths themselves would put the directory "a"
        // first.
        return fs::relative(a, QEL_WEB_DIST_DIR).generic_string() < fs::relative(b, QEL_WEB_DIST_DIR).generic_string();
    });
    std::string script_src = "script-src 'self'";
    for (const auto& s : scripts) script_src += " " + openssl_digest(s);
    return "default-src 'self'; " + script_src +
           "; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src ipc: qel://localhost; "
           "object-src 'none'; frame-src 'none'; base-uri 'self'; form-action 'none'";
}

// Waits for a result or an error line, so a failed probe ends the wait at once instead of using up
// the timeout. Both failures are recorded and give a JSON null, which callers catch with
// is_object().
nlohmann::json probe_of(ChildProcess& host, const std::string& label) {
    // The space after the label keeps "main" from matching a line for "main/stage1".
    const auto line = host.wait_for_line(
        [&](const std::string& l) { return l.starts_with("probe " + label + " ") || l.starts_with("probe-error " + label); },
        kStartTimeout);
    if (!line) {
        ADD_FAILURE() << "no probe result for " << label;
        return nullptr;
    }
    if (line->starts_with("probe-error")) {
        ADD_FAILURE() << *line;
        return nullptr;
    }
    // Drops the prefix and parses the rest; for "main" that is "probe main ", 11 characters.
    return nlohmann::json::parse(line->substr(std::string("probe " + label + " ").size()));
}

// The result a page sees for a refused call. Unknown commands and wrong letter case are expected
// to give the same text as a command that exists but is not granted.
nlohmann::json refused(const std::string& command) {
    return {{"ok", false}, {"error", "Command " + command + " not allowed by ACL"}};
}

TEST_F(DesktopShellTest, MainWindowOpensAt1320x860AndCannotShrinkBelow1024x640) {
    auto& host = start_host({});
    const auto window = display_->wait_for_window("Qel", kStartTimeout);
    ASSERT_NE(window, 0u);
    // The size is read only after the page has loaded, so that the window has settled.
    ASSERT_TRUE(host.wait_for_prefix("loaded main", kStartTimeout));
    EXPECT_EQ(display_->window_size(window), std::make_pair(1320, 860));

    // Both sides asked for are below the minimum, so both are raised: 800 to 1024 and 500 to 640.
    EXPECT_EQ(display_->request_window_size(window, 800, 500), std::make_pair(1024, 640));
    EXPECT_EQ(display_->request_window_size(window, 1500, 900), std::make_pair(1500, 900))
        << "the window stays resizable above its minimum";
}

TEST_F(DesktopShellTest, EachPageGetsThePolicyTheBridgeAndOnlyItsWindowsCommands) {
    // The same index.html opens under four labels, counting main. The label decides what is
    // granted, and "other" is a label that gets none of the three probed commands.
    auto& host = start_host({"--probe", "--open", "monitor=index.html#monitor", "--open",
                             "keyviewer=index.html#keyviewer", "--open", "other=index.html"});
    const std::string policy = expected_html_policy();

    struct Case {
        std::string label;
        bool snapshot_granted;
        bool keyviewer_granted;
        bool bootstrap_granted;
    };
    const Case cases[] = {
        {"main", true, false, true},
        {"monitor", true, false, false},
        {"keyviewer", false, true, false},
        {"other", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto probe = probe_of(host, c.label);
        ASSERT_TRUE(probe.is_object());
        EXPECT_EQ(probe["entryType"], "function");
        EXPECT_EQ(probe["marker"], true);
        EXPECT_EQ(probe["csp"], policy);
        EXPECT_EQ(probe["contentType"], "text/html");
        EXPECT_TRUE(probe["scriptCsp"].is_null()) << "only HTML responses carry the policy";
        EXPECT_EQ(probe["scriptType"], "text/javascript");
        EXPECT_EQ(probe["inlineRan"], false) << "an injected inline script must not run";
        // Exactly one violation: the injected inline script, reported under the more specific
        // directive although the policy names only script-src. A blocked script of the app itself
        // would add another entry.
        EXPECT_EQ(probe["violations"], nlohmann::json::array({"script-src-elem"}));
        EXPECT_EQ(probe["openRefused"], true);
        EXPECT_TRUE(probe["afterNavigation"].get<std::string>().starts_with("qel://localhost/"))
            << "navigation away from the app origin is refused";

        // What the page gets for a granted call that the host answers with an empty object.
        const nlohmann::json granted_empty = {{"ok", true}, {"value", nlohmann::json::object()}};
        EXPECT_EQ(probe["snapshot"], c.snapshot_granted ? granted_empty : refused("performance_get_snapshot"));
        EXPECT_EQ(probe["keyviewer"], c.keyviewer_granted ? granted_empty : refused("keyviewer_read"));
        // Shows that arguments reach the handler and come back with their types: text stays text,
        // and "nested" is the array [1, "two"].
        const nlohmann::json echoed = {{"ok", true}, {"value", {{"placeId", "1"}, {"nested", {1, "two"}}}}};
        EXPECT_EQ(probe["echo"], c.bootstrap_granted ? echoed : refused("app_bootstrap"));
        EXPECT_EQ(probe["unknown"], refused("no_such_command"));
        EXPECT_EQ(probe["caseVariant"], refused("Performance_Get_Snapshot"));
        // A page that posts to the channel itself, naming another window, is still judged by its own window.
        const auto direct = nlohmann::json::parse(probe["direct"]["value"].get<std::string>());
        EXPECT_EQ(direct, c.snapshot_granted ? granted_empty : refused("performance_get_snapshot"));
    }

    // Only permitted calls reached the handler, each with the label of the window that made it.
    std::map<std::string, int> calls;
    for (const auto& line : host.lines())
        if (line.starts_with("call ")) {
            const auto rest = line.substr(5);
            // Keeps the label and the command and cuts the arguments at the second space: "main
            // app_bootstrap {}" becomes "main app_bootstrap". Without a second space the whole
            // rest is the key.
            calls[rest.substr(0, rest.find(' ', rest.find(' ') + 1))]++;
        }
    // The launcher page asks for its bootstrap by itself as well, so that count is at least the probe's one.
    EXPECT_GE(calls["main app_bootstrap"], 1);
    // Its exact count is not fixed, so it is taken out before the comparison of the whole map
    // below.
    calls.erase("main app_bootstrap");
    // The monitor view polls its snapshot by itself too.
    EXPECT_GE(calls["monitor performance_get_snapshot"], 2);
    // At least two come from the probe: the ordinary call and the one posted directly to the
    // channel.
    calls.erase("monitor performance_get_snapshot");
    // So does the key-viewer overlay.
    EXPECT_GE(calls["keyviewer keyviewer_read"], 1);
    calls.erase("keyviewer keyviewer_read");
    // Main's two are the ordinary call and the direct one. A refused call that reached the handler
    // would appear as an extra key, such as one starting with "other", and fail the comparison.
    const std::map<std::string, int> expected = {
        {"main performance_get_snapshot", 2},
    };
    EXPECT_EQ(calls, expected);
}

TEST_F(DesktopShellTest, AnEventReachesAPageOnlyWhileItListensAndNotAfterItsDocumentIsReplaced) {
    auto& host = start_host({"--listen-probe", "--open", "quiet=index.html#monitor"});
    // The stages are read in the order they happen, since stage 2 is reported by the document that
    // replaces the first.
    const auto listening = probe_of(host, "main/stage1");
    ASSERT_TRUE(listening.is_object());
    EXPECT_EQ(listening["reachedBefore"], 0) << "a page that does not listen is never woken";
    EXPECT_GT(listening["heard"].get<int>(), 3);
    EXPECT_EQ(listening["detailIsPayload"], true);
    EXPECT_EQ(listening["heardWithOneLeft"], true) << "one listener stopping leaves the other's subscription";
    // Both counts must be 0: the page is no longer reached at all, not merely reached with no
    // handler left to run.
    EXPECT_EQ(listening["reachedAfterStop"], 0);
    EXPECT_EQ(listening["heardAfterStop"], 0);
    EXPECT_EQ(listening["badHandler"], "TypeError");
    // Stage 1 reloaded the page while still listening: the new document has not asked for anything.
    const auto reloaded = probe_of(host, "main/stage2");
    ASSERT_TRUE(reloaded.is_object());
    EXPECT_EQ(reloaded["reachedBefore"], 0);
    // Another window's page, which never listened, heard nothing while main listened.
    const auto quiet = probe_of(host, "quiet/stage1");
    ASSERT_TRUE(quiet.is_object());
    EXPECT_EQ(quiet["reachedBefore"], 0);
}

TEST_F(DesktopShellTest, ClosingMainEndsTheProcessWith0AfterTheExitHandlers) {
    auto& host = start_host({"--open", "monitor=index.html#monitor"});
    const auto main_window = display_->wait_for_window("Qel", kStartTimeout);
    const auto monitor_window = display_->wait_for_window("Qel monitor", kStartTimeout);
    ASSERT_NE(main_window, 0u);
    ASSERT_NE(monitor_window, 0u);
    // Waits for the page, so the window is closed after loading and not in the middle of it.
    ASSERT_TRUE(host.wait_for_prefix("loaded monitor", kStartTimeout));

    // Closing another window leaves the application running.
    ASSERT_TRUE(send_close_request(display_->name(), monitor_window));
    ASSERT_TRUE(host.wait_for_prefix("window-event monitor destroyed", 10s));
    // Tests that there is no exit code yet; an exit with 0 would still hold a value and fail here.
    EXPECT_FALSE(host.wait_exit(300ms)) << "closing the monitor window must not end the application";

    ASSERT_TRUE(send_close_request(display_->name(), main_window));
    EXPECT_EQ(host.wait_exit(20s), 0);
    // Collects main's window events and the run events in the order printed, leaving out the
    // monitor's. The exit request comes before main is destroyed, and the final exit after it.
    std::vector<std::string> tail;
    for (const auto& line : host.lines())
        if (line.starts_with("window-event main") || line.starts_with("run-event")) tail.push_back(line);
    // The same order as the fake shell's, which the start-up tests rely on.
    EXPECT_EQ(tail, (std::vector<std::string>{"window-event main close_requested", "run-event exit-requested 0",
                                              "window-event main destroyed", "run-event exit 0"}));
}

TEST_F(DesktopShellTest, SigtermIsAnExitRequestThatRunsTheExitHandlers) {
    auto& host = start_host({});
    // A signal sent before the host is set up to handle it would simply kill the process.
    ASSERT_TRUE(host.wait_for_prefix("loaded main", kStartTimeout));
    host.signal(SIGTERM);
    EXPECT_EQ(host.wait_exit(20s), 0);
    std::vector<std::string> run_events;
    for (const auto& line : host.lines())
        if (line.starts_with("run-event")) run_events.push_back(line);
    // Window events are left out of the comparison; only the request and the final exit, both with
    // code 0, are fixed here.
    EXPECT_EQ(run_events, (std::vector<std::string>{"run-event exit-requested 0", "run-event exit 0"}));
}

TEST_F(DesktopShellTest, FailedSetupHookEndsWith101AndShowsTheErrorCode) {
    auto& host = start_host({"--fail-setup"});
    EXPECT_EQ(host.wait_exit(kStartTimeout), 101);
    EXPECT_TRUE(host.wait_for_prefix("Qel: the setup hook failed: TEST_SETUP_FAILED", 1s));
    // The process has already ended, so no new line can come and a minimal wait is enough.
    EXPECT_FALSE(host.wait_for_prefix("ready", 1ms));
}

TEST(DesktopShellWithoutDisplay, BuildFailureEndsWith101) {
    // Both variables are taken away because GTK can use either X11 or Wayland. No fixture is used,
    // as it would start a display.
    auto host = ChildProcess::start({QEL_SHELL_HOST}, {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}});
    ASSERT_TRUE(host);
    EXPECT_EQ(host->wait_exit(30s), 101);
    EXPECT_TRUE(host->wait_for_prefix("Qel application runtime failed: ", 1s));
}

// The windows' icon, read back as a window manager or task bar reads it.
TEST_F(DesktopShellTest, EveryWindowCarriesTheLogoAtEachIconSize) {
    start_host({"--open", "monitor=index.html#monitor"});

    for (const std::string title : {"Qel", "Qel monitor"}) {
        SCOPED_TRACE(title);
        const auto window = display_->wait_for_window(title, kStartTimeout);
        ASSERT_NE(window, 0u);
        const auto images = window_icon_images(display_->name(), window);
        std::vector<int> sizes;
        for (const auto& image : images) sizes.push_back(image.size);
        std::sort(sizes.begin(), sizes.end());
        // Fatal, because the lookups of 256 and 32 below need both sizes. Comparing the whole
        // sorted list also rules out a size given twice.
        ASSERT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 256}));

        // Holds pointers into images, which therefore has to stay unchanged while the map is used.
        std::map<int, const WindowIconImage*> by_size;
        for (const auto& image : images) by_size[image.size] = &image;
        for (const auto& [size, image] : by_size) {
            SCOPED_TRACE(size);
            // The mark stands free: its corners are clear, and a fair part of the square is drawn.
            EXPECT_EQ(image->alpha(0, 0), 0u);
            EXPECT_EQ(image->alpha(size - 1, 0), 0u);
            EXPECT_EQ(image->alpha(0, size - 1), 0u);
            int opaque = 0;
            bool blue = true;
            for (const auto pixel : image->argb) {
                // Pixels are 0xAARRGGBB. Those with an alpha below 200 are skipped, so soft edges
                // count neither as drawn area nor in the colour check.
                if ((pixel >> 24) < 200) continue;
                ++opaque;
                const auto r = (pixel >> 16) & 0xff, b = pixel & 0xff;
                blue = blue && b > r;  // every gradient stop is a blue
            }
            // The part of the square that is nearly opaque. For the 16 px image with 256 pixels,
            // the bounds allow 31 to 153 of them.
            const double share = static_cast<double>(opaque) / static_cast<double>(image->argb.size());
            EXPECT_GT(share, 0.12);
            EXPECT_LT(share, 0.6);
            EXPECT_TRUE(blue);
        }

        // Each size is the same picture: the 256 px image, averaged down to 32 px, covers what the 32 px one does.
        const auto& large = *by_size.at(256);
        const auto& small = *by_size.at(32);
        double difference = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                // One pixel of the small image matches a block of 8 x 8 = 64 in the large one, as
                // 256 / 32 = 8.
                double sum = 0;
                for (int dy = 0; dy < 8; ++dy)
                    for (int dx = 0; dx < 8; ++dx) sum += large.alpha(x * 8 + dx, y * 8 + dy);
                // Only alpha is compared, scaled to 0..1. A block with 32 of its 64 pixels opaque
                // averages 127.5, so against a fully opaque small pixel it adds 0.5.
                difference += std::abs(sum / 64.0 - small.alpha(x, y)) / 255.0;
            }
        // The mean over 1024 pixels: the differences may add up to about 61, which leaves room for
        // edges smoothed differently but not for another shape.
        EXPECT_LT(difference / (32 * 32), 0.06);
    }
}

}  // namespace
}  // namespace qel::test
