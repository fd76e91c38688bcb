// The application configuration: identity, the configured window, the permission manifest and the grants.

#include <pthread.h>

#include <set>

#include <gtest/gtest.h>

#include "config/app_config.hpp"
#include "shell/context_thread.hpp"
#include "shell/core.hpp"

namespace qel::config {
namespace {

// Checks the values the application is built from, without opening a window: the context with its
// identity and window options, the permission manifest, the grants per command, the version parser
// and the helper that builds a context on its own thread. The tests share no fixture; each calls a
// function and compares the result with literals written here. The counts belong together, since
// 19 commands give 19 grants and 38 permissions, so a new command changes the manifest test and
// the grants test alike.
TEST(AppContext, DescribesTheProductAndItsOneConfiguredWindow) {
    const auto context = build_app_context({});
    const auto& identity = context.config.identity;
    EXPECT_EQ(identity.product_name, "Qel");
    EXPECT_EQ(identity.version, (SemanticVersion{0, 5, 0}));
    EXPECT_EQ(identity.identifier, "xyz.tolvane.qel");
    EXPECT_EQ(identity.description, "Qel official Roblox Player companion");
    EXPECT_EQ(identity.package_name, "qel-launcher");
    EXPECT_EQ(identity.authors, "");

    // Fatal, because the lines below index windows[0].
    ASSERT_EQ(context.config.windows.size(), 1u);
    const auto options = shell::window_options_from_config(context.config.windows[0]);
    EXPECT_TRUE(context.config.windows[0].create);
    EXPECT_EQ(options.label, "main");
    EXPECT_EQ(options.url, "index.html");
    EXPECT_EQ(options.title, "Qel");
    EXPECT_EQ(options.size, (shell::LogicalSize{1320, 860}));
    EXPECT_EQ(options.min_size, (shell::LogicalSize{1024, 640}));
    EXPECT_FALSE(options.max_size);
    EXPECT_FALSE(options.position);
    EXPECT_FALSE(options.center);
    // One combined expectation: a failure says only that at least one of these six flags is off,
    // not which.
    EXPECT_TRUE(options.resizable && options.visible && options.decorations && options.focused &&
                options.focusable && options.taskbar_button);
    EXPECT_FALSE(options.transparent || options.always_on_top);
}

TEST(PermissionManifest, HoldsAnAllowAndADenyPermissionForEachCommand) {
    const auto manifest = app_permission_manifest();
    // An allow and a deny permission for each of 19 commands; the grants test below counts the
    // same 19.
    ASSERT_EQ(manifest.permissions.size(), 38u);
    std::set<std::string> names;
    for (const auto& p : manifest.permissions) {
        names.insert(p.identifier);
        // A sum of 1 means one list holds a single command and the other is empty; a command in
        // both lists would give 2.
        EXPECT_EQ(p.allow.size() + p.deny.size(), 1u) << p.identifier << " names exactly one command";
    }
    // The set drops repeated names, so 38 again shows that no identifier occurs twice.
    EXPECT_EQ(names.size(), 38u);
    const struct {
        const char* command;
        const char* allow;
        const char* deny;
    } samples[] = {
        {"app_bootstrap", "allow-app-bootstrap", "deny-app-bootstrap"},
        {"fastflags_get_definitions", "allow-fastflags-get-definitions", "deny-fastflags-get-definitions"},
        {"skybox_read", "allow-skybox-read", "deny-skybox-read"},
    };
    for (const auto& s : samples) {
        EXPECT_TRUE(names.contains(s.allow));
        EXPECT_TRUE(names.contains(s.deny));
        const auto allow = std::find_if(manifest.permissions.begin(), manifest.permissions.end(),
                                        [&](const Permission& p) { return p.identifier == s.allow; });
        // The identifier is spelled with hyphens, but the list must hold the command as it is
        // called, with underscores.
        EXPECT_EQ(allow->allow, std::vector<std::string>{s.command});
        EXPECT_TRUE(allow->deny.empty());
    }
}

TEST(CommandAuthority, ResolvesOneLocalGrantPerCommandByWindowLabel) {
    const auto authority = resolve_command_authority();
    // The loop below would not notice a grant for a name outside command_names(); the fixed count
    // does.
    ASSERT_EQ(authority.grants.size(), 19u);
    for (const auto command : command_names()) {
        const auto it = authority.grants.find(command);
        ASSERT_NE(it, authority.grants.end()) << command;
        EXPECT_EQ(it->second.context, ExecutionContext::local);
        EXPECT_TRUE(it->second.webviews.empty());
    }
    // Vectors compare in order, so main has to come before monitor.
    EXPECT_EQ(authority.grants.at("performance_get_snapshot").windows,
              (std::vector<std::string>{"main", "monitor"}));
    EXPECT_EQ(authority.grants.at("keyviewer_read").windows, std::vector<std::string>{"keyviewer"});
    EXPECT_EQ(authority.grants.at("roblox_install_or_play").windows, std::vector<std::string>{"main"});
}

TEST(SemanticVersion, ParsesOnlyThreePlainNumbers) {
    EXPECT_EQ(parse_semantic_version("0.5.0"), (SemanticVersion{0, 5, 0}));
    EXPECT_EQ(parse_semantic_version("10.20.300"), (SemanticVersion{10, 20, 300}));
    // Each text breaks the form in one way: missing or extra parts, a leading zero, a suffix, a
    // prefix, a sign. The last has 20 digits and exceeds even 64 bits, so it must be refused, not
    // wrapped.
    for (const char* bad : {"", "0.5", "0.5.0.0", "00.5.0", "0.5.0-alpha", "v0.5.0", "0..0", "0.5.x", "-1.0.0",
                            "99999999999999999999.0.0"})
        EXPECT_FALSE(parse_semantic_version(bad)) << bad;
}

TEST(ContextThread, RunsTheBuilderOnAThreadWithTheStackAskedFor) {
    // 8 MiB is also the usual default of a new thread, so a size no default has shows the request is honoured.
    for (const std::size_t asked : {std::size_t{12} * 1024 * 1024 + 64 * 1024, shell::kContextThreadStack * 3}) {
        // Written by the builder on the other thread and read once the call has returned; it stays
        // 0 if the builder never ran.
        std::size_t stack = 0;
        const auto context = shell::build_context_on_thread(
            [&] {
                pthread_attr_t attr;
                // Reads the attributes of the running thread itself, so the size is what the
                // thread really got.
                pthread_getattr_np(pthread_self(), &attr);
                pthread_attr_getstacksize(&attr, &stack);
                pthread_attr_destroy(&attr);
                return build_app_context({});
            },
            asked);
        ASSERT_TRUE(context);
        EXPECT_EQ(context->config.identity.identifier, "xyz.tolvane.qel");
        EXPECT_EQ(stack, asked);
    }
}

TEST(ContextThread, ABuilderThatEndsAbnormallyIsAFailureNotACrash) {
    // The return type is spelled out because a body that only throws would be deduced as void.
    const auto context = shell::build_context_on_thread([]() -> AppContext { throw std::runtime_error("x"); });
    ASSERT_FALSE(context);
    EXPECT_EQ(context.error().code, shell::kContextBuildFailed);

    // 2^62 bytes cannot be mapped, so the thread cannot start; that has its own code, apart from a
    // builder that failed.
    const auto impossible = shell::build_context_on_thread([] { return build_app_context({}); },
                                                           std::size_t(1) << 62);
    ASSERT_FALSE(impossible);
    EXPECT_EQ(impossible.error().code, shell::kContextThreadUnavailable);
    ASSERT_TRUE(impossible.error().details && impossible.error().details->reason);
}

}  // namespace
}  // namespace qel::config
