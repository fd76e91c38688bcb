// Start-up order, window and run events, exit, windows by label, addresses and the application-data folder,
// through the fake shell.

#include <thread>

#include <gtest/gtest.h>

#include "config/app_config.hpp"
#include "shell/fake_shell.hpp"

namespace qel::shell {
namespace {

// Checks the shell's rules without a display, by playing the user and the pages against FakeShell.
// The lifecycle test plugs in logging_handlers and compares the whole recorded sequence, since the
// order of the hooks is the point. Other tests cover window validation, event delivery, app
// addresses and the data folder, the last with a made-up environment. The final one lets several
// threads use a StateRegistry at once.
struct Log {
    std::vector<std::string> events;
};

// The hooks keep a reference to the log, so the Log must outlive the shell; tests declare it
// first.
ShellHandlers logging_handlers(Log& log) {
    ShellHandlers handlers;
    handlers.setup = [&log](Shell& shell) -> Status {
        // Asking for main from inside the hook is what proves that configured windows exist before
        // setup runs.
        log.events.push_back(std::string("setup sees main: ") + (shell.has_window("main") ? "yes" : "no"));
        return {};
    };
    handlers.window_event = [&log](Shell& shell, std::string_view label, const WindowEvent& event) {
        // Anything but a close request is written as "destroyed", so an unexpected kind of event
        // would show up as an extra line in the comparison.
        log.events.push_back(std::string(label) +
                             (event.kind == WindowEventKind::close_requested ? " close_requested" : " destroyed"));
        // The exit is asked for while the close request is still being handled, which is why
        // "exit_requested 0" comes before "main destroyed" in the expected log.
        if (label == "main" && event.kind == WindowEventKind::close_requested) shell.exit(0);
    };
    handlers.run_event = [&log](Shell&, const RunEvent& event) {
        log.events.push_back((event.kind == RunEventKind::exit_requested ? "exit_requested " : "exit ") +
                             std::to_string(event.exit_code));
    };
    return handlers;
}

TEST(FakeShellLifecycle, CreatesConfiguredWindowsBeforeSetupAndExitsOnceWhenMainCloses) {
    Log log;
    FakeShell shell(config::build_app_context({}), logging_handlers(log), "/data");
    ASSERT_TRUE(shell.start());
    const auto main = shell.window("main");
    ASSERT_TRUE(main);
    EXPECT_EQ(main->size, (LogicalSize{1320, 860}));
    EXPECT_EQ(main->options.min_size, (LogicalSize{1024, 640}));

    WindowOptions monitor;
    monitor.label = "monitor";
    monitor.url = "index.html#monitor";
    ASSERT_TRUE(shell.create_window(monitor));
    shell.user_closes("monitor");
    // No exit code is set yet: closing a secondary window leaves the program running.
    EXPECT_FALSE(shell.exit_code());
    EXPECT_FALSE(shell.has_window("monitor"));

    // Opening the label again works because closing released it. It also leaves a second window
    // open when main closes.
    ASSERT_TRUE(shell.create_window(monitor));
    shell.user_closes("main");
    EXPECT_EQ(shell.exit_code(), 0);
    shell.exit(5);  // a later request changes nothing
    EXPECT_EQ(shell.exit_code(), 0);
    // Seven lines in exact order. The reopened monitor adds none when the program exits under it,
    // and neither does the second exit request.
    EXPECT_EQ(log.events, (std::vector<std::string>{"setup sees main: yes", "monitor close_requested",
                                                    "monitor destroyed", "main close_requested", "exit_requested 0",
                                                    "main destroyed", "exit 0"}));
    WindowOptions late;
    late.label = "late";
    EXPECT_FALSE(shell.create_window(late)) << "no window after the exit request";
}

TEST(FakeShellLifecycle, AFailingSetupHookIsReportedToTheCaller) {
    ShellHandlers handlers;
    handlers.setup = [](Shell&) -> Status { return fail("APP_DATA_UNAVAILABLE"); };
    FakeShell shell(config::build_app_context({}), handlers, "/data");
    const auto started = shell.start();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().code, "APP_DATA_UNAVAILABLE");

    // An exception from the hook must come back as a failed status and not escape from start().
    handlers.setup = [](Shell&) -> Status { throw std::runtime_error("x"); };
    FakeShell throwing(config::build_app_context({}), handlers, "/data");
    EXPECT_FALSE(throwing.start());
}

TEST(FakeShellWindows, ValidatesLabelsAndPagesAndKeepsOneWindowPerLabel) {
    FakeShell shell(config::build_app_context({}), ShellHandlers{}, "/data");
    // An empty error_field means that the window must be accepted; otherwise it names the option
    // the error has to point at.
    struct Case {
        const char* name;
        std::string label;
        std::string url;
        std::optional<std::string> error_field;
    };
    // Accepted pages are paths within the app, with or without a leading slash. "//example.com/x"
    // also starts with a slash but names a host, so it is refused. Even the app's own address is
    // refused when written out in full. The backslash case reads \\host\x once the C++ escapes are
    // resolved.
    const Case cases[] = {
        {"monitor page", "monitor", "index.html#monitor", std::nullopt},
        {"keyviewer page", "keyviewer", "index.html#keyviewer", std::nullopt},
        {"rooted page", "rooted", "/index.html", std::nullopt},
        {"empty label", "", "index.html", "label"},
        {"label with space", "a b", "index.html", "label"},
        {"remote page", "remote", "https://example.com/", "url"},
        {"scheme-relative page", "remote2", "//example.com/x", "url"},
        {"script address", "js", "javascript:alert(1)", "url"},
        {"file address", "file", "file:///etc/passwd", "url"},
        {"absolute app address", "abs", "qel://localhost/index.html", "url"},
        {"backslash", "bs", "\\\\host\\x", "url"},
        {"control character", "ctl", "index.html\n", "url"},
    };
    // The cases share one shell, so the accepted labels have to differ from each other, and their
    // windows stay open for the checks below.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowOptions options;
        options.label = c.label;
        options.url = c.url;
        const auto created = shell.create_window(options);
        if (!c.error_field) {
            EXPECT_TRUE(created);
            EXPECT_TRUE(shell.has_window(c.label));
        } else {
            ASSERT_FALSE(created);
            EXPECT_EQ(created.error().code, kInvalidWindow);
            EXPECT_EQ(created.error().details->field, c.error_field);
        }
    }
    WindowOptions duplicate;
    // Relies on the first table row having created this window.
    duplicate.label = "monitor";
    const auto again = shell.create_window(duplicate);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code, kWindowExists);
    EXPECT_EQ(shell.show_window("nothing").error().code, kWindowNotFound);
    ASSERT_TRUE(shell.set_window_size("monitor", {300, 200}));
    EXPECT_EQ(shell.window_inner_size("monitor"), (LogicalSize{300, 200}));
}

TEST(FakeShellEvents, AnEventReachesOnlyThePagesThatListenWhileTheyListen) {
    FakeShell shell(config::build_app_context({}), ShellHandlers{}, "/data");
    // start() is not called in this test, so main is created by hand like the other two.
    for (const char* label : {"main", "monitor", "keyviewer"}) {
        WindowOptions options;
        options.label = label;
        ASSERT_TRUE(shell.create_window(options));
    }
    // Flattens what one page received into "name payload" strings, so a whole history can be
    // compared in one step.
    const auto delivered = [&](const char* label) {
        std::vector<std::string> payloads;
        const auto window = shell.window(label);
        for (const auto& [name, payload] : window->delivered) payloads.push_back(name + " " + payload);
        return payloads;
    };
    using Payloads = std::vector<std::string>;

    shell.emit("performance:snapshot", "1");  // nobody listens yet
    shell.page_listens("monitor", "performance:snapshot", true);
    shell.page_listens("keyviewer", "performance:snapshot", true, /*from_app_content=*/false);
    shell.page_listens("main", "other:event", true);
    // Only monitor gets this one: keyviewer asked from foreign content, and main listens for
    // another name.
    shell.emit("performance:snapshot", "2");
    // Monitor is still listening, so its single delivery shows that a payload which is not JSON is
    // held back.
    shell.emit("performance:snapshot", "not json");
    shell.page_listens("monitor", "performance:snapshot", false);
    shell.emit("performance:snapshot", "3");
    shell.page_listens("main", "performance:snapshot", true);
    // The reload drops both of main's registrations, the one for "other:event" from further up
    // included, so payloads 4 and 5 reach no page.
    shell.page_reloads("main");  // a new document listens for nothing
    shell.emit("performance:snapshot", "4");
    shell.emit("other:event", "5");

    EXPECT_EQ(delivered("monitor"), (Payloads{"performance:snapshot 2"}));
    EXPECT_EQ(delivered("main"), Payloads{});
    EXPECT_EQ(delivered("keyviewer"), Payloads{}) << "a page of another origin is not heard";
    // Counts 1, 2, the invalid payload, 3, 4 and 5, delivered or not.
    EXPECT_EQ(shell.emitted().size(), 6u) << "the program's emissions are all recorded";
}

TEST(AppOrigin, OnlyAddressesOfTheAppOriginAreAppContent) {
    const std::pair<const char*, bool> cases[] = {
        {"qel://localhost/index.html", true},
        {"qel://localhost/", true},
        {"qel://localhost/index.html#monitor", true},
        {"qel://localhost", false},
        {"qel://localhost.evil/", false},
        {"qel://localhost:8080/", false},
        {"qel://localhost@evil/", false},
        {"qel://other/", false},
        {"https://localhost/", false},
        {"about:blank", false},
        {"data:text/html,x", false},
        {"", false},
    };
    for (const auto& [uri, app] : cases) EXPECT_EQ(is_app_url(uri), app) << uri;
    // The result has one slash after the host whether or not the page begins with one, and the
    // colon in a query is not mistaken for the end of a scheme.
    EXPECT_EQ(app_url_for("index.html#keyviewer"), "qel://localhost/index.html#keyviewer");
    EXPECT_EQ(app_url_for("/index.html"), "qel://localhost/index.html");
    EXPECT_EQ(app_url_for("index.html?a=b:c"), "qel://localhost/index.html?a=b:c");
}

TEST(AppDataFolder, FollowsAppdataThenXdgThenHome) {
    using Env = std::map<std::string, std::string>;
    struct Case {
        const char* name;
        Env env;
        std::optional<std::string> expected;
    };
    // An unusable value passes the choice on to the next variable: with APPDATA "roam" and HOME
    // "/home/u" the folder ends up under /home/u. Only HOME gets ".local/share" added; the other
    // two are used as the base directly. When HOME is unusable as well there is nothing left to
    // try, and the result is an error.
    const Case cases[] = {
        {"APPDATA wins", {{"APPDATA", "/roam"}, {"XDG_DATA_HOME", "/xdg"}, {"HOME", "/home/u"}},
         "/roam/xyz.tolvane.qel"},
        {"empty APPDATA counts as unset", {{"APPDATA", ""}, {"XDG_DATA_HOME", "/xdg"}}, "/xdg/xyz.tolvane.qel"},
        {"relative APPDATA counts as unset", {{"APPDATA", "roam"}, {"HOME", "/home/u"}},
         "/home/u/.local/share/xyz.tolvane.qel"},
        {"XDG_DATA_HOME", {{"XDG_DATA_HOME", "/xdg"}, {"HOME", "/home/u"}}, "/xdg/xyz.tolvane.qel"},
        {"relative XDG_DATA_HOME is ignored", {{"XDG_DATA_HOME", "xdg"}, {"HOME", "/home/u"}},
         "/home/u/.local/share/xyz.tolvane.qel"},
        {"HOME", {{"HOME", "/home/u"}}, "/home/u/.local/share/xyz.tolvane.qel"},
        {"nothing", {}, std::nullopt},
        {"relative HOME", {{"HOME", "u"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The lookup is passed in, so the test never touches the real environment of the process.
        const auto dir = resolve_app_data_dir(
            [&](const char* name) -> std::optional<std::string> {
                const auto it = c.env.find(name);
                // An empty variable is handed over as an empty string and not as missing, so it is
                // resolve_app_data_dir that has to treat it as unset.
                return it == c.env.end() ? std::nullopt : std::optional<std::string>(it->second);
            },
            "xyz.tolvane.qel");
        if (c.expected) {
            ASSERT_TRUE(dir);
            EXPECT_EQ(dir->string(), *c.expected);
        } else {
            ASSERT_FALSE(dir);
            EXPECT_EQ(dir.error().code, kAppDataUnavailable);
        }
    }
}

TEST(StateRegistry, KeepsTheFirstValueOfEachTypeAtAFixedAddress) {
    // Two distinct local types, because the registry looks values up by type alone.
    struct AppStateLike {
        int value;
    };
    struct RuntimeLike {
        std::string name;
    };
    StateRegistry registry;
    EXPECT_EQ(registry.try_get<AppStateLike>(), nullptr);
    EXPECT_TRUE(registry.manage(AppStateLike{1}));
    auto* first = registry.try_get<AppStateLike>();
    // A second value of the same type is turned down and the stored one stays, so pointers handed
    // out earlier remain good.
    EXPECT_FALSE(registry.manage(AppStateLike{2}));
    EXPECT_EQ(registry.try_get<AppStateLike>(), first);
    EXPECT_EQ(first->value, 1);
    EXPECT_EQ(registry.try_get<RuntimeLike>(), nullptr);

    // Eight threads race to store the same type. Whichever wins, each has called manage before it
    // asks, so a null answer would be an error. The earlier pointer must also stay the same while
    // another type is being added.
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            for (int j = 0; j < 1000; ++j) {
                registry.manage(RuntimeLike{"r"});
                ASSERT_NE(registry.try_get<RuntimeLike>(), nullptr);
                ASSERT_EQ(registry.try_get<AppStateLike>(), first);
            }
        });
    // The threads use the registry by reference and must end before it goes out of scope;
    // destroying a thread that was not joined would terminate the program.
    for (auto& t : threads) t.join();
}

}  // namespace
}  // namespace qel::shell
