/*
 * Checks the key viewer overlay at two levels: the functions that create, close, size, place and
 * show its window, and the keyviewer_read command that answers the state and lays out the window
 * that asked. The window tests run against a small in-memory shell that logs the changes sent to
 * it and can refuse them by name, so a test compares both the log and the resulting window. The
 * command tests go through the common command fixture, with a fixed input source and a performance
 * snapshot that agree on one process, 777. A read is active when that process is in front and the
 * viewer is enabled, and the same read shows or hides the window.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/commands/keyviewer/keyviewer_command.hpp"
#include "app/commands/keyviewer/keyviewer_state.hpp"
#include "app/workers/keyviewer_window.hpp"
#include "command_helpers.hpp"

namespace qel::app {
namespace {

// One window the way the toolkit keeps it: whole logical sizes and positions, every request counted, and any
// request made to fail.
class WindowShell final : public shell::Shell {
public:
    // Stays empty until a creation succeeds; a test resets it to tell a second creation from the
    // first.
    std::optional<shell::WindowOptions> created;
    // Tests also set these directly, to begin with a window that exists without going through
    // create_window.
    bool exists = false, visible = false, ignores_cursor = false;
    // Creation does not copy the options' size here, so this starts at the size the overlay's
    // options ask for.
    shell::LogicalSize size{580, 360};
    shell::LogicalPosition position{};
    // Sizes are logical: the 1.25 case gives 1536 × 864 for 1920 × 1080 physical pixels. Empty
    // stands for a window on no monitor.
    std::optional<shell::MonitorInfo> monitor = shell::MonitorInfo{"m", {0, 0}, {1920, 1080}, 1};
    // A refused change is logged too, since it was sent. Creation and questions are not, so an
    // empty list means that no existing window was changed.
    std::vector<std::string> requests;  // the changes sent, in order
    // Holds the short names passed to refuse, question and change, such as "size" or "visible".
    std::set<std::string> failing;      // requests that fail

    shell::StateRegistry& state() override { return registry_; }
    Result<std::filesystem::path> app_data_dir() const override { return fail("NO"); }
    Status create_window(const shell::WindowOptions& options) override {
        // Refusal comes before any field is written, so a failed creation leaves no window behind.
        if (auto f = refuse("create")) return *f;
        created = options;
        exists = true;
        visible = options.visible;
        return {};
    }
    bool has_window(std::string_view) override { return exists; }
    Status show_window(std::string_view) override { return change("show", [&] { visible = true; }); }
    Status hide_window(std::string_view) override { return change("hide", [&] { visible = false; }); }
    Status unminimize_window(std::string_view) override { return change("unminimize", [] {}); }
    Status focus_window(std::string_view) override { return change("focus", [] {}); }
    Status request_close_window(std::string_view) override { return change("close", [&] { exists = false; }); }
    Status set_ignore_cursor_events(std::string_view, bool ignore) override {
        return change("ignore", [&] { ignores_cursor = ignore; });
    }
    Status set_window_size(std::string_view, shell::LogicalSize value) override {
        // The rounding makes the window report something other than what was asked: a height of
        // 113.5 is kept as 114. A layout that compared its exact wish with the reported size would
        // send "size" again on every read.
        return change("size", [&] { size = {std::round(value.width), std::round(value.height)}; });
    }
    Status set_window_position(std::string_view, shell::LogicalPosition value) override {
        // Places are cut toward zero, not rounded: 426.5 becomes 426.
        return change("move", [&] { position = {std::trunc(value.x), std::trunc(value.y)}; });
    }
    Result<shell::LogicalSize> window_inner_size(std::string_view) override {
        if (auto f = question("inner")) return std::unexpected(f->error());
        return size;
    }
    Result<shell::LogicalPosition> window_outer_position(std::string_view) override {
        if (auto f = question("outer")) return std::unexpected(f->error());
        return position;
    }
    Result<bool> window_visible(std::string_view) override {
        if (auto f = question("visible")) return std::unexpected(f->error());
        return visible;
    }
    Result<std::optional<shell::MonitorInfo>> window_monitor(std::string_view) override {
        if (auto f = question("monitor")) return std::unexpected(f->error());
        return monitor;
    }
    void* native_window(std::string_view) override { return nullptr; }
    void emit(std::string_view, std::string_view) override {}
    void set_color_scheme(shell::ColorScheme) override {}
    void exit(int) override {}

private:
    // An empty optional means go on; a filled one carries the failure to return. It does not look
    // at `exists`, because creation asks it before there is a window.
    std::optional<Status> refuse(const std::string& name) {
        if (failing.contains(name)) return Status(fail("REFUSED"));
        return std::nullopt;
    }
    std::optional<Status> question(const std::string& name) {
        // A missing window is reported ahead of a configured failure, so a closed window gives
        // kWindowNotFound whatever `failing` holds.
        if (!exists) return Status(fail(shell::kWindowNotFound));
        return refuse(name);
    }
    // The order matters: a change to a missing window is not logged, a refused one is logged but
    // not applied, and `apply` runs last. A refused "close" therefore leaves the window existing.
    template <class F>
    Status change(const std::string& name, F&& apply) {
        if (!exists) return fail(shell::kWindowNotFound);
        requests.push_back(name);
        if (auto f = refuse(name)) return *f;
        apply();
        return {};
    }
    shell::StateRegistry registry_;
};

// Builds an enabled state directly, without a command or input source. `active` is given by the
// caller, and x and y are percentages of the free space, 0 to 100 from left or top to right or
// bottom.
KeyViewerState state_with(std::size_t keys, bool mouse, std::uint16_t scale, bool active, std::uint16_t x = 0,
                          std::uint16_t y = 0) {
    KeyViewerState state;
    state.settings.enabled = true;
    state.settings.mouse = mouse;
    // Key codes run upward from 65, so 4 keys are 65 to 68 and 20 keys are 65 to 84.
    for (std::size_t i = 0; i < keys; ++i) state.settings.keys.push_back(static_cast<std::uint16_t>(65 + i));
    state.settings.scale = scale;
    state.settings.x = x;
    state.settings.y = y;
    state.active = active;
    return state;
}

TEST(KeyViewerWindow, SyncCreatesOnceClickThroughAndClosesWhenDisabled) {
    WindowShell shell;
    domain::KeyViewerSettings settings;
    settings.enabled = true;
    ASSERT_TRUE(sync_keyviewer_window(shell, settings));
    ASSERT_TRUE(shell.created);
    const auto& o = *shell.created;
    EXPECT_EQ(o.label, "keyviewer");
    EXPECT_EQ(o.url, "index.html#keyviewer");
    EXPECT_EQ(o.title, "Qel · 키뷰어");
    EXPECT_EQ(o.size, (shell::LogicalSize{580, 360}));
    EXPECT_TRUE(!o.resizable && !o.visible && o.transparent && !o.decorations && o.always_on_top && !o.focused &&
                !o.focusable && !o.taskbar_button);
    // Click-through is no creation option here; it takes a separate request after the window
    // exists.
    EXPECT_TRUE(shell.ignores_cursor);

    // The first sync logged its "ignore" request; both records are emptied so that anything found
    // below comes from the second sync.
    shell.requests.clear();
    shell.created.reset();
    ASSERT_TRUE(sync_keyviewer_window(shell, settings));
    EXPECT_FALSE(shell.created) << "an existing window is left as it is";
    EXPECT_TRUE(shell.requests.empty());

    settings.enabled = false;
    ASSERT_TRUE(sync_keyviewer_window(shell, settings));
    EXPECT_EQ(shell.requests, (std::vector<std::string>{"close"}));
    EXPECT_FALSE(shell.exists);
    // The window is already gone, so a "close" sent now would fail with kWindowNotFound; sync has
    // to succeed regardless.
    ASSERT_TRUE(sync_keyviewer_window(shell, settings)) << "nothing to close is no failure";
}

TEST(KeyViewerWindow, AWindowThatCannotBeMadeClickThroughIsNotKept) {
    WindowShell shell;
    // Creation succeeds and the next step is refused, so sync must undo the creation by closing
    // the window.
    shell.failing = {"ignore"};
    domain::KeyViewerSettings settings;
    settings.enabled = true;
    const auto status = sync_keyviewer_window(shell, settings);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().code, "KEYVIEWER_OPEN_FAILED");
    EXPECT_FALSE(shell.exists) << "a hidden window that later showed would take the game's clicks";

    // Replaces the whole set, so "ignore" would work again and creation itself is what fails. Both
    // failures reach the caller under one code, not as the shell's own REFUSED.
    shell.failing = {"create"};
    const auto refused = sync_keyviewer_window(shell, settings);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "KEYVIEWER_OPEN_FAILED");
}

// A steady overlay costs no window changes: the second answer with the same state sends nothing, also where the
// logical height has a fraction, where the monitor's scale is not whole and where the place in physical pixels
// is one that whole logical pixels cannot reach.
TEST(KeyViewerWindow, LayoutSendsChangesOnlyWhenSomethingMustChange) {
    // The size and position are what the window reports after its own rounding, not the exact
    // values the layout works out.
    struct Case {
        std::string name;
        KeyViewerState state;
        shell::MonitorInfo monitor;
        shell::LogicalSize size;
        shell::LogicalPosition position;
    };
    // The place is the monitor's origin plus a percentage of the space the window leaves free.
    // Second monitor: (1280 − 632) × 50 / 100 = 324, moved right by 1920, and (1024 − 572) × 50 /
    // 100 = 226. Factor 2: 1376 × 3 / 100 gives 41 physical, 20.5 logical, kept as 20; 1080 − 227
    // = 853 gives 426.5, kept as 426.
    const Case cases[] = {
        {"scale 60, 9 keys, bottom right",
         state_with(9, false, 60, true, 100, 100),
         {"m", {0, 0}, {1920, 1080}, 1},
         {272, 114},
         {1648, 966}},
        {"factor 1.25, bottom right",
         state_with(4, true, 100, true, 100, 100),
         {"m", {0, 0}, {1536, 864}, 1.25},
         {432, 168},
         {1104, 696}},
        // 1376 × 3 / 100 and 1080 − 227 are odd physical places, which whole logical ones cannot reach.
        {"factor 2, odd physical place",
         state_with(9, false, 60, true, 3, 100),
         {"m", {0, 0}, {960, 540}, 2},
         {272, 114},
         {20, 426}},
        {"second monitor, middle",
         state_with(20, true, 150, true, 50, 50),
         {"m", {1920, 0}, {1280, 1024}, 1},
         {632, 572},
         {1920 + 324, 226}},
    };
    for (const Case& c : cases) {
        WindowShell shell;
        shell.exists = true;
        shell.monitor = c.monitor;
        layout_keyviewer_window(shell, "keyviewer", c.state);
        // The window starts hidden, so "show" is expected, and it comes last: the window is sized
        // and placed before it appears.
        EXPECT_EQ(shell.requests, (std::vector<std::string>{"size", "move", "show"})) << c.name;
        EXPECT_EQ(shell.size, c.size) << c.name;
        EXPECT_EQ(shell.position, c.position) << c.name;
        shell.requests.clear();
        // The shell now holds the rounded values, so this call passes only if the layout allows
        // for that rounding when it compares.
        layout_keyviewer_window(shell, "keyviewer", c.state);
        EXPECT_TRUE(shell.requests.empty()) << c.name;
    }
}

TEST(KeyViewerWindow, VisibilityFollowsActiveAndFailuresAreDropped) {
    WindowShell shell;
    shell.exists = true;
    shell.visible = true;
    shell.monitor.reset();  // no monitor: size and place stay, visibility still follows
    layout_keyviewer_window(shell, "keyviewer", state_with(4, false, 100, false));
    EXPECT_EQ(shell.requests, (std::vector<std::string>{"hide"}));

    shell.requests.clear();
    // The monitor is still absent, so no "size" or "move" can mix with the visibility request
    // being checked.
    shell.failing = {"visible"};
    layout_keyviewer_window(shell, "keyviewer", state_with(4, false, 100, true));
    EXPECT_EQ(shell.requests, (std::vector<std::string>{"show"})) << "a failed question shows the window anyway";
    shell.requests.clear();
    shell.visible = true;
    layout_keyviewer_window(shell, "keyviewer", state_with(4, false, 100, false));
    EXPECT_TRUE(shell.requests.empty()) << "a failed question never hides it";

    // Several steps fail in one layout, and no result is compared: getting through both calls is
    // the check.
    shell.failing = {"monitor", "show", "size"};
    shell.visible = false;
    layout_keyviewer_window(shell, "keyviewer", state_with(4, false, 100, true));  // must not throw or stop
    // From here the shell answers both questions and changes with kWindowNotFound, as when the
    // window closes between two steps of a read.
    shell.exists = false;
    layout_keyviewer_window(shell, "keyviewer", state_with(4, false, 100, true));  // closed meanwhile
}

// Gives the command a keyboard and a foreground process that change only when the test says so.
class FixedInput final : public platform::InputState {
public:
    std::set<std::uint16_t> held;
    // Empty means that no foreground process is known.
    std::optional<std::uint32_t> front;
    bool is_held(std::uint16_t code) override { return held.contains(code); }
    std::optional<std::uint32_t> foreground_window_pid() override { return front; }
};

// Sets up a read that needs only `front` to become active: a registered input source, an existing
// overlay window, enabled settings and a snapshot listing process 777.
struct ReadFixture {
    test::CommandFixture commands;
    // Shared with the registered input, so a test can change `held` and `front` between reads
    // without registering again.
    std::shared_ptr<FixedInput> input = std::make_shared<FixedInput>();

    ReadFixture() {
        // The lookup gives 777 the same number that the snapshot below stores for it, so both
        // describe one process. Other ids, such as 778, get no answer.
        commands.shell().state().manage(RegisteredKeyInput{
            input, [](std::uint32_t pid) -> std::optional<std::uint64_t> {
                if (pid == 777) return 1'700'000'000'000;
                return std::nullopt;
            }});
        // EXPECT rather than ASSERT, because a fatal assertion returns from its function and
        // cannot be used in a constructor.
        EXPECT_TRUE(commands.shell().create_window(keyviewer_window_options()));
        set_keyviewer([](domain::KeyViewerSettings& k) {
            k.enabled = true;
            k.mouse = true;
            // Deliberately not in numeric order, so that an answer in settings order can be told
            // from a sorted one.
            k.keys = {87, 65, 83, 68};
        });
        auto snapshot = commands.runtime().shared->performance.lock();
        (*snapshot)->processes = {{777, 1'700'000'000'000, 3}};
    }
    // The change runs under the settings lock, which is released on return; a read called from
    // inside `change` would need the lock already held.
    template <class F>
    void set_keyviewer(F&& change) {
        auto settings = commands.runtime().shared->settings.lock();
        change((*settings)->tools.keyviewer);
    }
    std::optional<shell::PageReply> read(std::string_view window = "keyviewer") {
        return commands.call("keyviewer_read", "{}", window);
    }
};

TEST(KeyViewerRead, AnswersTheStateAndLaysOutTheCallingWindow) {
    ReadFixture f;
    f.input->front = 777;
    // 90 is held but not configured, so it must be left out, while 1 is reported because the mouse
    // is on. The set iterates as 1, 65, 87, 90, so the expected 87, 65, 1 shows that the
    // configured keys' order decides, with the mouse after them.
    f.input->held = {87, 65, 1, 90};
    auto reply = f.read();
    ASSERT_TRUE(reply && reply->ok) << (reply ? reply->value.dump() : "no reply");
    // Scale, opacity and place were not set by the fixture, so this also fixes their defaults. The
    // parsed reply dumps its names alphabetically, which hides the order they were sent in.
    EXPECT_EQ(reply->value.dump(),
              R"({"active":true,"pressed":[87,65,1],"settings":{"enabled":true,"keys":[87,65,83,68],)"
              R"("mouse":true,"opacity":90,"scale":100,"x":3,"y":75}})")
        << "(keys sorted by the reader)";
    // Compares the text before any parsing, so the order of the fields is checked here: settings
    // first, then active and pressed.
    EXPECT_EQ(app::keyviewer_state_to_json(KeyViewerState{{true, true, {87, 65, 83, 68}, 100, 90, 3, 75}, true, {87, 65, 1}}),
              R"({"settings":{"enabled":true,"mouse":true,"keys":[87,65,83,68],"scale":100,"opacity":90,"x":3,"y":75},)"
              R"("active":true,"pressed":[87,65,1]})");
    const auto window = f.commands.shell().window("keyviewer");
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->visible);
    // Four keys with the mouse at scale 100 give the same size as the 1.25 layout case, so the
    // read did lay out the window.
    EXPECT_EQ(window->size, (shell::LogicalSize{432, 168}));

    // The held keys stay as they were, so the empty `pressed` below comes from the foreground
    // change alone: keys typed into another program are not reported.
    f.input->front = 778;  // another program in front
    reply = f.read();
    ASSERT_TRUE(reply && reply->ok);
    EXPECT_EQ(reply->value["active"], false);
    EXPECT_EQ(reply->value["pressed"], nlohmann::json::array());
    EXPECT_FALSE(f.commands.shell().window("keyviewer")->visible);
}

TEST(KeyViewerRead, DisabledAnswersTheSettingsWithNothingPressed) {
    ReadFixture f;
    f.input->front = 777;
    f.input->held = {87};
    // The foreground process and the held key would make an active read, so this switch alone
    // decides the answer.
    f.set_keyviewer([](domain::KeyViewerSettings& k) { k.enabled = false; });
    auto reply = f.read();
    ASSERT_TRUE(reply && reply->ok);
    EXPECT_EQ(reply->value["active"], false);
    EXPECT_EQ(reply->value["pressed"], nlohmann::json::array());
    EXPECT_EQ(reply->value["settings"]["enabled"], false);
}

TEST(KeyViewerRead, RefusalsAndPoisonedLocks) {
    {
        ReadFixture f;
        // Refused by the dispatcher's side, before the command runs.
        auto reply = f.read("main");
        ASSERT_TRUE(reply);
        EXPECT_FALSE(reply->ok) << "the shell's grants refuse every other window";
        // Called past the grants, the command itself still refuses, before anything else.
        f.input->front = 777;
        std::vector<std::string> envelopes;
        shell::Responder responder(std::make_unique<test::RecordingSink>(envelopes), "keyviewer_read");
        // Calls the command directly with another window's label, which the grants would have
        // stopped; the sink collects the raw envelope the responder sends.
        keyviewer_read(f.commands.shell(), shell::Invocation{"keyviewer_read", "{}", "monitor"}, responder);
        ASSERT_EQ(envelopes.size(), 1u);
        const auto refused = shell::page_reply_from_envelope(envelopes[0]);
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.value["code"], "PERMISSION_DENIED");
        EXPECT_FALSE(f.commands.shell().window("keyviewer")->visible) << "no layout";
    }
    // A read needs both the settings and the performance snapshot, so each lock is poisoned in
    // turn, with a fresh fixture because a poisoned one cannot serve the next round.
    for (const bool settings_lock : {true, false}) {
        ReadFixture f;
        f.input->front = 777;
        if (settings_lock) test::poison(f.commands.runtime().shared->settings);
        else test::poison(f.commands.runtime().shared->performance);
        auto reply = f.read();
        ASSERT_TRUE(reply);
        EXPECT_FALSE(reply->ok);
        EXPECT_EQ(reply->value["code"], "APPLICATION_STATE_UNAVAILABLE") << settings_lock;
        // A completed read would have resized the window to 432 × 168; the starting size shows
        // that the failure came before the layout.
        EXPECT_EQ(f.commands.shell().window("keyviewer")->size, (shell::LogicalSize{580, 360})) << "no layout";
    }
}

}  // namespace
}  // namespace qel::app
