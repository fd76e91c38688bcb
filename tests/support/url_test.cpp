#include "support/url.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/process_runner.hpp"
#include "common/temp_dir.hpp"

namespace qel::support {
namespace {

struct UrlCase {
    std::string input;
    std::optional<std::string> base;
    // Node parses these, but this parser refuses them on purpose (schemes without a host, "file", and
    // international host names, also in their "xn--" form).
    bool refused_here = false;
};

const std::string download = "https://www.roblox.com/download/client?os=win#top";
const std::string deep = "https://setup.rbxcdn.com/a/b/c/d.exe?x=1";

const std::vector<UrlCase> url_cases = {
    // absolute addresses: case, defaults, ports
    {"https://www.roblox.com/download/client?os=win", {}},
    {"HTTPS://WWW.Roblox.COM/A/b", {}},
    {"https://www.roblox.com:443/x", {}},
    {"https://www.roblox.com:0443/x", {}},
    {"https://www.roblox.com:8443/x", {}},
    {"https://www.roblox.com:/x", {}},
    {"https://www.roblox.com:65535/", {}},
    {"https://www.roblox.com:65536/", {}},
    {"https://www.roblox.com:12a/", {}},
    {"https://www.roblox.com:-1/", {}},
    {"http://www.roblox.com:80/", {}},
    {"http://www.roblox.com:443/", {}},
    {"ws://h:80/", {}},
    {"wss://h:443/s", {}},
    {"ftp://h:21/f", {}},
    {"https://www.roblox.com", {}},
    {"https://www.roblox.com?q", {}},
    {"https://www.roblox.com#f", {}},
    // user info
    {"https://user@www.roblox.com/", {}},
    {"https://user:pass@www.roblox.com/", {}},
    {"https://:pass@www.roblox.com/", {}},
    {"https://user:@www.roblox.com/", {}},
    {"https://@www.roblox.com/", {}},
    {"https://:@www.roblox.com/", {}},
    {"https://a@b@www.roblox.com/", {}},
    {"https://us er:p@ss:w^|@www.roblox.com/", {}},
    {"https://user@/", {}},
    {"https://www.roblox.com@setup.rbxcdn.com/", {}},
    // query and fragment
    {"https://h/#frag", {}},
    {"https://h/?", {}},
    {"https://h/#", {}},
    {"https://h/?a=b c'<>\"`{}^|#x y`<>\"'{}", {}},
    {"https://h/p?q#f#g?h", {}},
    // spaces, tabs, line breaks, backslashes, missing or extra slashes
    {"  https://h/a\tb\nc\r  ", {}},
    {"\x01https://h/\x1f", {}},
    {"https:\\\\h\\a\\b", {}},
    {"https:h/path", {}},
    {"https:///h/path", {}},
    {"https:/\\/\\h/path", {}},
    // path normalisation and encoding
    {"https://h/a/./b/../c", {}},
    {"https://h/a/%2e%2E/b", {}},
    {"https://h/a/.%2E/b/%2e./c/%2e", {}},
    {"https://h/a/..", {}},
    {"https://h/a/../../..", {}},
    {"https://h/.", {}},
    {"https://h/..a/a../...", {}},
    {"https://h/a//b///", {}},
    {"https://h/\xc3\xa4 \xe2\x82\xac{}`^|\"<>", {}},
    {"https://h/%zz%41%", {}},
    // hosts: percent-decoding, dots, forbidden characters
    {"https://%77ww.roblox.com/", {}},
    {"https://www.roblox.com./", {}},
    {"https://www..roblox.com/", {}},
    {"https://ho st/", {}},
    {"https://ho%20st/", {}},
    {"https://host^/", {}},
    {"https://ho%st/", {}},
    {"https://ho<st/", {}},
    {"https://a_b-c.example/", {}},
    {"https:///", {}},
    {"https://", {}},
    {"https:", {}},
    // ACE labels ("xn--"), which the standard decodes as Punycode and then checks by the Unicode tables
    {"https://xn--a/", {}},
    {"https://xn--/", {}},
    {"https://xn--.rbxcdn.com/icon.png", {}},
    {"https://tr.xn--a.rbxcdn.com/icon.png", {}},
    {"https://XN--A.example/", {}},
    {"https://%78n--a.example/", {}},
    // Node still takes labels that decode to ASCII alone, which the current Unicode rules refuse.
    {"https://xn--abc-.example/", {}, true},
    {"https://xn--ab-9-.example/", {}, true},
    {"https://xn--zzzzzzzzzzzzzzzzzzzz.example/", {}},
    {"https://xn--a.1/", {}},
    {"https://axn--a.example/", {}},
    {"https://x-n--a.example/", {}},
    {"https://xn-a.example/", {}},
    {"https://ab--cd.example/", {}},
    // IPv4 forms
    {"https://127.0.0.1/", {}},
    {"https://0x7f.1/", {}},
    {"https://127.1/", {}},
    {"https://2130706433/", {}},
    {"https://0177.0.0.1/", {}},
    {"https://0x7F.0.0.0x1/", {}},
    {"https://1.2.3.4./", {}},
    {"https://256.0.0.1/", {}},
    {"https://1.2.3.4.5/", {}},
    {"https://1.2.3.256/", {}},
    {"https://1.2.65536/", {}},
    {"https://4294967295/", {}},
    {"https://4294967296/", {}},
    {"https://a.0x/", {}},
    {"https://foo.09/", {}},
    {"https://foo.0x1g/", {}},
    {"https://1.2..3/", {}},
    {"https://example.123/", {}},
    // IPv6 forms
    {"https://[::1]/", {}},
    {"https://[0:0:0:0:0:0:0:1]:8443/", {}},
    {"https://[1:0:0:2:0:0:0:3]/", {}},
    {"https://[1:0:0:2:0:0:3:4]/", {}},
    {"https://[::ffff:192.168.0.1]/", {}},
    {"https://[2001:DB8::]/", {}},
    {"https://[::]/", {}},
    {"https://[1:2:3:4:5:6:7:8]/", {}},
    {"https://[1:2:3:4:5:6:7:8:9]/", {}},
    {"https://[1::2::3]/", {}},
    {"https://[::1/", {}},
    {"https://[zz::]/", {}},
    {"https://[::1.2.3]/", {}},
    {"https://[::1.2.3.04]/", {}},
    {"https://[:1]/", {}},
    {"https://[1:]/", {}},
    // schemes this parser does not take
    {"mailto:a@b", {}, true},
    {"file:///etc/passwd", {}, true},
    {"javascript:alert(1)", {}, true},
    {"https://m\xc3\xbcnchen.example/", {}, true},
    {"https://xn--mnchen-3ya.example/", {}, true},  // the same name in its ASCII form
    {"", {}},
    {"/path", {}},
    {"1https://h/", {}},
    // references resolved against the download address
    {"https://setup.rbxcdn.com/x", download},
    {"/a/b?c", download},
    {"a", download},
    {"../../x", download},
    {"?q=1", download},
    {"#f", download},
    {"", download},
    {"?", download},
    {"#", download},
    {"  ", download},
    {"//setup.rbxcdn.com/inst.exe", download},
    {"\\\\other.example\\x", download},
    {"/\\other.example/x", download},
    {"\\/other.example/x", download},
    {"https:x", download},
    {"https:/x", download},
    {"https:?y", download},
    {"https://x", download},
    {"HTTPS://x", download},
    {"http:other.example/p", download},
    {"http:/other.example/p", download},
    {"ws:h", download},
    {".", deep},
    {"..", deep},
    {"./a/../b", deep},
    {"%2e%2e/x", deep},
    {"a?b#c", deep},
    {"../../../../../../x", deep},
    {"?", deep},
    {"", deep},
    {"//u:p@setup.rbxcdn.com:443/y", deep},
    {"//[::1]:8443", deep},
    {"//", deep},
    {"///x", deep},
    {"mailto:x", deep, true},
};

std::string find_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::filesystem::path candidate = std::filesystem::path(folders.substr(start, end - start)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        start = end + 1;
    }
    return name;
}

// Node's own URL class is the oracle: it implements the WHATWG rules as browsers do.
nlohmann::json node_answers(const std::vector<UrlCase>& cases) {
    nlohmann::json input = nlohmann::json::array();
    for (const auto& c : cases) input.push_back({c.input, c.base ? nlohmann::json(*c.base) : nlohmann::json()});
    test::TempDir dir;
    test::write_bytes(dir / "cases.json", input.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict));
    const std::string script = R"JS(
const fs = require('fs');
const cases = JSON.parse(fs.readFileSync(process.argv[1], 'utf8'));
const out = cases.map(([input, base]) => {
  try {
    const u = base === null ? new URL(input) : new URL(input, base);
    return {href: u.href, protocol: u.protocol, username: u.username, password: u.password,
            hostname: u.hostname, port: u.port, pathname: u.pathname, search: u.search, hash: u.hash};
  } catch (e) { return null; }
});
process.stdout.write(JSON.stringify(out));
)JS";
    const auto outcome = test::run_process({find_on_path("node"), "-e", script, (dir / "cases.json").string()},
                                           test::minimal_environment(), std::chrono::seconds(30));
    if (outcome.exit_code != 0) {
        ADD_FAILURE() << "node: " << outcome.err;
        return nlohmann::json();
    }
    return nlohmann::json::parse(outcome.out, nullptr, false);
}

TEST(UrlParser, AgreesWithNodeOnEveryCase) {
    const nlohmann::json answers = node_answers(url_cases);
    ASSERT_TRUE(answers.is_array()) << "node did not answer";
    ASSERT_EQ(answers.size(), url_cases.size());
    for (std::size_t i = 0; i < url_cases.size(); ++i) {
        const UrlCase& c = url_cases[i];
        const nlohmann::json& expected = answers[i];
        SCOPED_TRACE("input <" + c.input + "> base <" + c.base.value_or("none") + ">");
        std::optional<Url> parsed;
        if (c.base) {
            const auto base = parse_url(*c.base);
            ASSERT_TRUE(base);
            parsed = parse_url(c.input, *base);
        } else {
            parsed = parse_url(c.input);
        }
        if (c.refused_here) {
            EXPECT_FALSE(expected.is_null()) << "node refuses it too: the row says nothing";
            EXPECT_FALSE(parsed) << parsed->href();
            continue;
        }
        if (expected.is_null()) {
            EXPECT_FALSE(parsed) << "node refuses it, we made " << parsed->href();
            continue;
        }
        ASSERT_TRUE(parsed) << "node made " << expected["href"];
        EXPECT_EQ(parsed->href(), expected["href"]);
        EXPECT_EQ(parsed->scheme + ":", expected["protocol"]);
        EXPECT_EQ(parsed->username, expected["username"]);
        EXPECT_EQ(parsed->password, expected["password"]);
        EXPECT_EQ(parsed->host, expected["hostname"]);
        EXPECT_EQ(parsed->port ? std::to_string(*parsed->port) : "", expected["port"]);
        EXPECT_EQ(parsed->path(), expected["pathname"]);
        EXPECT_EQ(parsed->query && !parsed->query->empty() ? "?" + *parsed->query : "", expected["search"]);
        EXPECT_EQ(parsed->fragment && !parsed->fragment->empty() ? "#" + *parsed->fragment : "", expected["hash"]);
    }
}

// The href of a parsed address parses back to itself: what the client sends is what the checks looked at.
TEST(UrlParser, SerialisedFormParsesToTheSameAddress) {
    for (const auto& c : url_cases) {
        std::optional<Url> parsed = c.base ? parse_url(c.input, *parse_url(*c.base)) : parse_url(c.input);
        if (!parsed) continue;
        const auto again = parse_url(parsed->href());
        ASSERT_TRUE(again) << parsed->href();
        EXPECT_EQ(*again, *parsed) << parsed->href();
    }
}

}  // namespace
}  // namespace qel::support
