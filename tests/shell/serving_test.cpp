// Serving the embedded front end: lookup with its fallbacks, media types, and the policy header on HTML only.

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "config/app_config.hpp"
#include "embedded_helpers.hpp"
#include "shell/fake_shell.hpp"

namespace qel::shell {
namespace {

using test::TestEmbeddedFiles;

// The policy as configured, before any script digest is added. It is compared as whole text, so
// the order of directives and the spacing between them count too.
const std::string kStoredPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
    "connect-src ipc: qel://localhost; object-src 'none'; frame-src 'none'; base-uri 'self'; form-action 'none'";

// Serves a small table of files through a fake shell. One script digest applies to every HTML page
// and a second one to /about.html alone, which lets the tests tell shared digests from a page's
// own.
class Serving : public ::testing::Test {
protected:
    Serving()
        : table_({
                     {"/index.html", "<!doctype html><title>Qel</title>", "text/html"},
                     {"/assets/index-j1azdGah.js", "console.log('page');", "text/javascript"},
                     {"/assets/index-CBmd0omx.css", "body{margin:0}", "text/css"},
                     {"/about.html", "<p>about</p>", "text/html"},
                     {"/docs/index.html", "<p>docs</p>", "text/html"},
                     {"/logo.svg", "<svg/>", "image/svg+xml"},
                     {"/empty.txt", "", "text/plain"},
                 },
                 {"'sha256-SCRIPT='"}, {{"/about.html", {"'sha256-INLINE='"}}}),
          shell_(config::build_app_context(table_.files()), ShellHandlers{}, "/tmp/unused") {}

    // Members are initialised in the order of their declaration, and the shell is built from
    // table_.files(), so the table has to stay first.
    TestEmbeddedFiles table_;
    FakeShell shell_;
};

TEST_F(Serving, AnswersEachPathWithTheRightFileTypeAndPolicy) {
    const std::string index_policy =
        "default-src 'self'; script-src 'self' 'sha256-SCRIPT='; style-src 'self' 'unsafe-inline'; "
        "img-src 'self' data:; connect-src ipc: qel://localhost; object-src 'none'; frame-src 'none'; "
        "base-uri 'self'; form-action 'none'";
    // The page's own digest follows the shared one, and both go into script-src while the other
    // directives stay as stored.
    const std::string about_policy =
        "default-src 'self'; script-src 'self' 'sha256-SCRIPT=' 'sha256-INLINE='; style-src 'self' "
        "'unsafe-inline'; img-src 'self' data:; connect-src ipc: qel://localhost; object-src 'none'; "
        "frame-src 'none'; base-uri 'self'; form-action 'none'";
    struct Case {
        const char* path;
        const char* key;
        const char* type;
        const char* body;
        // Empty for files that are not HTML: they must be served without a policy at all, not with
        // an empty one.
        std::optional<std::string> policy;
    };
    // A path is tried as it stands, then with .html, then with /index.html, and finally falls back
    // to the root index. So /about gives /about.html, /docs gives /docs/index.html and /library
    // gives /index.html. With its trailing slash, /docs/ reaches the root index instead, and a
    // path that differs only in case counts as unknown.
    const Case cases[] = {
        {"/", "/index.html", "text/html", "<!doctype html><title>Qel</title>", index_policy},
        {"", "/index.html", "text/html", "<!doctype html><title>Qel</title>", index_policy},
        {"/index.html", "/index.html", "text/html", "<!doctype html><title>Qel</title>", index_policy},
        {"/assets/index-j1azdGah.js", "/assets/index-j1azdGah.js", "text/javascript", "console.log('page');",
         std::nullopt},
        {"/assets/index-CBmd0omx.css", "/assets/index-CBmd0omx.css", "text/css", "body{margin:0}", std::nullopt},
        {"/logo.svg", "/logo.svg", "image/svg+xml", "<svg/>", std::nullopt},
        {"/empty.txt", "/empty.txt", "text/plain", "", std::nullopt},
        {"/about", "/about.html", "text/html", "<p>about</p>", about_policy},
        {"/about.html", "/about.html", "text/html", "<p>about</p>", about_policy},
        {"/docs", "/docs/index.html", "text/html", "<p>docs</p>", index_policy},
        {"/docs/", "/index.html", "text/html", "<!doctype html><title>Qel</title>", index_policy},
        {"/library", "/index.html", "text/html", "<!doctype html><title>Qel</title>", index_policy},
        {"/assets/missing.js", "/index.html", "text/html", "<!doctype html><title>Qel</title>", index_policy},
        {"/../../etc/passwd", "/index.html", "text/html", "<!doctype html><title>Qel</title>", index_policy},
        {"/ASSETS/INDEX-J1AZDGAH.JS", "/index.html", "text/html", "<!doctype html><title>Qel</title>", index_policy},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto served = shell_.request(c.path);
        // Stops here on failure, because the checks below dereference the result, which holds no
        // file when there is an error.
        ASSERT_TRUE(served) << served.error().code;
        EXPECT_EQ(served->key, c.key);
        EXPECT_EQ(served->media_type, c.type);
        EXPECT_EQ(served->body, c.body);
        EXPECT_EQ(served->content_security_policy, c.policy);
    }
}

TEST_F(Serving, PolicyKeepsTheStoredDirectivesAndAddsDigestsOnlyToScriptSrc) {
    EXPECT_EQ(config::csp_text(config::app_content_security_policy()), kStoredPolicy);
    // The front end's own tests serve their pages under the policy file; it must be the same policy.
    std::ifstream file(std::string(QEL_SOURCE_DIR) + "/config/content-security-policy.txt");
    // The extra parentheses around the first iterator make this a variable; without them the line
    // would declare a function.
    const std::string stored((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Drops the newlines that end the file. If nothing else is in it, find_last_not_of gives npos,
    // adding 1 wraps to 0, and the text compared is empty.
    EXPECT_EQ(stored.substr(0, stored.find_last_not_of("\n") + 1), kStoredPolicy);
    const auto served = shell_.request("/");
    ASSERT_TRUE(served);
    const auto& header = *served->content_security_policy;
    EXPECT_NE(header.find("script-src 'self' 'sha256-SCRIPT=';"), std::string::npos);
    EXPECT_NE(header.find("style-src 'self' 'unsafe-inline';"), std::string::npos);
}

TEST_F(Serving, DigestsAreAddedAfterSelfEvenWhereThePolicyLacksIt) {
    // An existing script-src keeps its sources: 'self' is put in front of 'none' and the digest
    // goes last.
    config::ContentSecurityPolicy policy{{{"default-src", {"'none'"}}, {"script-src", {"'none'"}}}};
    EXPECT_EQ(config::html_policy_header(policy, table_.files(), "/index.html"),
              "default-src 'none'; script-src 'self' 'none' 'sha256-SCRIPT='");
    // Without a script-src one is appended holding 'self' and the digest, while default-src stays
    // unchanged.
    config::ContentSecurityPolicy without{{{"default-src", {"'self'"}}}};
    EXPECT_EQ(config::html_policy_header(without, table_.files(), "/index.html"),
              "default-src 'self'; script-src 'self' 'sha256-SCRIPT='");
    // This table has no digests, so no script-src is created either.
    TestEmbeddedFiles no_scripts({{"/index.html", "x", "text/html"}});
    EXPECT_EQ(config::html_policy_header(without, no_scripts.files(), "/index.html"), "default-src 'self'")
        << "nothing to add leaves the policy as stored";
}

TEST(ServingFailures, MissingIndexIsNotFoundAndDamagedDataIsRefused) {
    TestEmbeddedFiles no_index({{"/assets/a.js", "x", "text/javascript"}});
    FakeShell shell(config::build_app_context(no_index.files()), ShellHandlers{}, "/tmp/unused");
    // A file that exists is served even though the table has no index; only the fallback needs
    // one.
    EXPECT_TRUE(shell.request("/assets/a.js"));
    // Every step of the lookup fails here, including the final /index.html, so the error is "not
    // found" and not "corrupt".
    const auto missing = shell.request("/nothing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, kAssetNotFound);

    TestEmbeddedFiles damaged({{"/index.html", std::string(2000, 'q'), "text/html"}});
    auto bytes = test::brotli_compress(std::string(2000, 'q'));
    // Half a Brotli stream cannot be decoded to its end, which gives damaged data under an
    // otherwise valid entry. Index 0 below is the table's only file.
    bytes.resize(bytes.size() / 2);
    damaged.set_compressed(0, bytes);
    FakeShell broken(config::build_app_context(damaged.files()), ShellHandlers{}, "/tmp/unused");
    const auto served = broken.request("/");
    ASSERT_FALSE(served);
    EXPECT_EQ(served.error().code, kAssetCorrupt);

    TestEmbeddedFiles wrong_size({{"/index.html", "abc", "text/html"}});
    // The data is a valid stream this time, but it decodes to 4 bytes where the entry was made for
    // the 3 of "abc".
    wrong_size.set_compressed(0, test::brotli_compress("abcd"));
    FakeShell mismatched(config::build_app_context(wrong_size.files()), ShellHandlers{}, "/tmp/unused");
    EXPECT_FALSE(mismatched.request("/")) << "a file that decodes to another size is not served";
}

}  // namespace
}  // namespace qel::shell
