// The command gate through the fake shell: which window may call which command, before any handler runs.

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/app_config.hpp"
#include "shell/fake_shell.hpp"

namespace qel::shell {
namespace {

// Calls that reached the handler. The shell's default handler holds a reference to this object, so
// it must be declared before the shell and outlive it.
struct Recorded {
    std::vector<Invocation> calls;
};

// Without a handler, the shell records each call and answers with a fixed success value. A handler
// passed in replaces that one completely, so it must do its own recording if the test looks at the
// calls.
FakeShell make_shell(Recorded& recorded, CommandHandler handler = {}) {
    ShellHandlers handlers;
    handlers.command = handler ? std::move(handler) : CommandHandler([&recorded](Shell&, Invocation i, Responder r) {
        recorded.calls.push_back(i);
        r.resolve(R"({"ran":true})");
    });
    return FakeShell(config::build_app_context({}), std::move(handlers), "/tmp/unused");
}

const nlohmann::json kRan = {{"ran", true}};

// The exact refusal text, with the command name repeated as it was sent, even when it is empty or
// unknown.
std::string acl_text(std::string_view command) { return "Command " + std::string(command) + " not allowed by ACL"; }

// Tries each listed command from each of the three windows, 19 times 3 or 57 calls, and compares
// the outcome with the rule written out in the loop.
TEST(CommandGate, GrantsEachCommandToExactlyItsWindows) {
    const std::set<std::string> main_only_excluded = {"keyviewer_read"};
    std::size_t permitted = 0;
    for (const auto command : config::command_names()) {
        for (const std::string label : {"main", "monitor", "keyviewer"}) {
            SCOPED_TRACE(std::string(command) + " from " + label);
            bool expected;
            // Two commands are exceptions: the snapshot is open to main and monitor, and the key
            // viewer's read belongs to keyviewer alone, so even main is refused. Everything else
            // is for main.
            if (command == "performance_get_snapshot") expected = label == "main" || label == "monitor";
            else if (command == "keyviewer_read") expected = label == "keyviewer";
            else expected = label == "main";

            // A fresh recorder and shell for each pair, so the call count below speaks of this one
            // call.
            Recorded recorded;
            auto shell = make_shell(recorded);
            const auto reply = shell.invoke(label, command, "{}");
            ASSERT_TRUE(reply);
            if (expected) {
                ++permitted;
                EXPECT_TRUE(reply->ok);
                EXPECT_EQ(reply->value, kRan);
                ASSERT_EQ(recorded.calls.size(), 1u);
                EXPECT_EQ(recorded.calls[0].window_label, label);
                EXPECT_EQ(recorded.calls[0].command, command);
            } else {
                EXPECT_FALSE(reply->ok);
                EXPECT_EQ(reply->value, acl_text(command));
                EXPECT_TRUE(recorded.calls.empty()) << "no handler may run for a refused call";
            }
        }
    }
    // The loop sees only what command_names() lists, so a command dropped from it would go
    // unnoticed without these totals. Of the 20 grants, 17 are for main-only commands, 2 for the
    // snapshot and 1 for the key viewer's read.
    EXPECT_EQ(permitted, 18u + 2u) << "main holds 18 commands, monitor and keyviewer one each";
    EXPECT_EQ(config::command_names().size(), 19u);
}

// Near misses of permitted calls: names and labels that differ by case, by a suffix or by being
// cut short, which a loose comparison would let through.
TEST(CommandGate, RefusesUnknownNamesCaseVariantsOtherLabelsAndForeignContent) {
    struct Case {
        const char* name;
        std::string label;
        std::string command;
        bool app_content;
    };
    // The last three rows use pairs of window and command that are granted to app content, so the
    // content flag alone must cause the refusal.
    const std::vector<Case> cases = {
        {"unknown name", "main", "no_such_command", true},
        {"empty name", "main", "", true},
        {"upper case", "main", "APP_BOOTSTRAP", true},
        {"mixed case", "main", "App_Bootstrap", true},
        {"dashed form", "main", "app-bootstrap", true},
        {"trailing space", "main", "app_bootstrap ", true},
        {"prefix of a name", "main", "app_boot", true},
        {"shell built-in", "main", "plugin:event|listen", true},
        {"window move built-in", "main", "plugin:window|set_position", true},
        {"label longer than main", "main2", "app_bootstrap", true},
        {"label with main prefix", "main-secondary", "app_bootstrap", true},
        {"label in other case", "Main", "app_bootstrap", true},
        {"empty label", "", "app_bootstrap", true},
        {"unknown window", "settings", "performance_get_snapshot", true},
        {"keyviewer-like label", "keyviewer2", "keyviewer_read", true},
        {"foreign content in main", "main", "app_bootstrap", false},
        {"foreign content in monitor", "monitor", "performance_get_snapshot", false},
        {"foreign content in keyviewer", "keyviewer", "keyviewer_read", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorded recorded;
        auto shell = make_shell(recorded);
        const auto reply = shell.invoke(c.label, c.command, "{}", c.app_content);
        ASSERT_TRUE(reply);
        EXPECT_FALSE(reply->ok);
        EXPECT_EQ(reply->value, acl_text(c.command)) << "a refusal is a plain text, not an AppError object";
        EXPECT_TRUE(recorded.calls.empty());
    }
}

// The arguments are compared as text, so parsing and writing them again on the way to the handler
// would show up as soon as it changed a character.
TEST(CommandGate, PassesArgumentsUnchangedAndAnswersErrorsAsObjects) {
    Recorded recorded;
    auto shell = make_shell(recorded, [&](Shell&, Invocation i, Responder r) {
        recorded.calls.push_back(i);
        r.reject(app_error_with_field(new_app_error("INVALID_PLACE_ID"), "placeId"));
    });
    const auto reply = shell.invoke("main", "library_save_game", R"({"game":{"placeId":"x"}})");
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->ok);
    EXPECT_EQ(reply->value, nlohmann::json::parse(R"({"code":"INVALID_PLACE_ID","details":{"field":"placeId"}})"));
    ASSERT_EQ(recorded.calls.size(), 1u);
    EXPECT_EQ(recorded.calls[0].args, R"({"game":{"placeId":"x"}})");
}

// Both calls pass the gate, so what is tested is the answer after it. The text for a missing
// handler says not found, which keeps it apart from a refusal by the ACL.
TEST(CommandGate, PermittedCallWithoutHandlerIsNotFoundAndAThrowingHandlerStillAnswers) {
    {
        FakeShell shell(config::build_app_context({}), ShellHandlers{}, "/tmp/unused");
        const auto reply = shell.invoke("main", "skybox_read");
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->value, "Command skybox_read not found");
    }
    {
        ShellHandlers handlers;
        // Throws without touching its responder, so the reply has to come from the shell.
        handlers.command = [](Shell&, Invocation, Responder) { throw std::runtime_error("boom"); };
        FakeShell shell(config::build_app_context({}), handlers, "/tmp/unused");
        const auto reply = shell.invoke("main", "skybox_read");
        ASSERT_TRUE(reply) << "the page's promise must settle";
        EXPECT_FALSE(reply->ok);
        EXPECT_TRUE(reply->value.is_string());
    }
}

// A star stands for any run of characters, including none, and a question mark for exactly one.
// The pattern must cover the whole label.
TEST(CommandGate, LabelPatternsAreCaseSensitiveGlobs) {
    struct Case {
        const char* pattern;
        const char* label;
        bool match;
    };
    // With m?in and min, the question mark takes the i and the pattern's own i then meets n, so
    // there is no match. With a*b*c and aXbY, nothing is left to match the final c.
    const Case cases[] = {
        {"main", "main", true},      {"main", "main2", false},   {"main", "mai", false},
        {"main", "MAIN", false},     {"main*", "main2", true},   {"main*", "main", true},
        {"*", "", true},             {"m?in", "main", true},     {"m?in", "min", false},
        {"*view*", "keyviewer", true}, {"a*b*c", "aXbYc", true}, {"a*b*c", "aXbY", false},
    };
    for (const auto& c : cases) EXPECT_EQ(config::label_matches(c.pattern, c.label), c.match) << c.pattern << " " << c.label;
}

}  // namespace
}  // namespace qel::shell
