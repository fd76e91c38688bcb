// An asynchronous command inside the real application: the page's call goes through the bridge, the dispatcher
// and the task runtime, and its answer comes back to the page from the blocking pool.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "inapp_helpers.hpp"

namespace qel::test {
namespace {

using nlohmann::json;
using AsyncCommandInApp = InAppTest;

TEST_F(AsyncCommandInApp, OptimizationChangeAnswersThePageThroughTheBridge) {
    start_app();
    ASSERT_TRUE(wait_home_drawn()) << testing::PrintToString(app().lines());

    const auto answer = page(R"JS(
const call = async (args) => {
  try {
    return { ok: true, value: await window.__QEL_INVOKE__("optimization_change", args) };
  } catch (error) {
    return { ok: false, error };
  }
};
return { refused: await call({}), change: await call({ restore: false }) };
)JS");
    ASSERT_TRUE(answer.value) << answer.error;
    const json& got = *answer.value;
    EXPECT_EQ(got["refused"], json({{"ok", false},
                                    {"error", "invalid args `restore` for command `optimization_change`: command "
                                              "optimization_change missing required key restore"}}));
    // The page gets the preset's own error object: the test's home has no player folder (no LOCALAPPDATA, no
    // Wine prefix) once the sample finds no player, or the sample could not tell whether one runs.
    const json& change = got["change"];
    EXPECT_EQ(change["ok"], false) << change.dump();
    const auto code = change["error"].value("code", "");
    EXPECT_TRUE(code == "CLOSE_ROBLOX_FIRST" || code == "APP_DATA_UNAVAILABLE") << change.dump();
    EXPECT_EQ(change["error"].size(), 1u) << "the code alone, no details";
}

}  // namespace
}  // namespace qel::test
