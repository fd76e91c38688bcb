// Form encoding of query pairs, with Node's URLSearchParams (the URL standard's own serialiser) as the oracle.

#include "support/form_urlencoded.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/process_runner.hpp"

namespace qel::support {
namespace {

// The node the front-end build uses: the first one on PATH.
std::string node_program() {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/bin:/bin";
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::string candidate = std::string(rest.substr(0, colon)) + "/node";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return {};
}

TEST(FormUrlencoded, AgreesWithTheUrlStandardsSerialiser) {
    const std::string node = node_program();
    ASSERT_FALSE(node.empty()) << "no node on PATH";
    const std::vector<std::string> values = {
        "123", "", "a b", "a+b", "a&b=c", "*-._~", "/?#[]@!$'()", "%41", "\xC3\xA9", "\xED\x95\x9C", "\t\n",
        "0123456789", "ABCxyz", "\"<>\\^`{|}",
    };
    nlohmann::json inputs = values;
    // Node gets the texts as JSON and answers each pair on its own line.
    const std::string script =
        "const v = JSON.parse(process.argv[1]);"
        "for (const t of v) console.log(new URLSearchParams([['placeId', t]]).toString());";
    const auto outcome = test::run_process({node, "-e", script, inputs.dump()}, test::minimal_environment(),
                                           std::chrono::seconds(30));
    ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
    std::string expected;
    for (const auto& value : values) expected += form_urlencoded_pair("placeId", value) + "\n";
    EXPECT_EQ(outcome.out, expected);
}

}  // namespace
}  // namespace qel::support
