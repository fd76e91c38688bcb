// Form encoding of query pairs, with Node's URLSearchParams (the URL standard's own serialiser) as the oracle.

#include "support/form_urlencoded.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/process_runner.hpp"

namespace qel::support {
namespace {

TEST(FormUrlencoded, AgreesWithTheUrlStandardsSerialiser) {
    const std::vector<std::string> values = {
        "123", "", "a b", "a+b", "a&b=c", "*-._~", "/?#[]@!$'()", "%41", "\xC3\xA9", "\xED\x95\x9C", "\t\n",
        "0123456789", "ABCxyz", "\"<>\\^`{|}",
    };
    nlohmann::json inputs = values;
    // Node gets the texts as JSON and answers each pair on its own line.
    const std::string script =
        "const v = JSON.parse(process.argv[1]);"
        "for (const t of v) console.log(new URLSearchParams([['placeId', t]]).toString());";
    const auto outcome = test::run_process({"/usr/bin/node", "-e", script, inputs.dump()}, test::minimal_environment(),
                                           std::chrono::seconds(30));
    ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
    std::string expected;
    for (const auto& value : values) expected += form_urlencoded_pair("placeId", value) + "\n";
    EXPECT_EQ(outcome.out, expected);
}

}  // namespace
}  // namespace qel::support
