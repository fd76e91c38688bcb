// skybox_read inside the real application: the page's call goes through the bridge and the dispatcher and
// receives the faces stored in the application's own folder.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "inapp_helpers.hpp"
#include "support/base64.hpp"

namespace qel::test {
namespace {

using nlohmann::json;
using SkyboxReadInApp = InAppTest;

TEST_F(SkyboxReadInApp, PageReceivesTheStoredFaces) {
    initialise_folder();
    std::filesystem::create_directories(app_folder() / "skybox");
    const std::string face = "\x89PNG\r\n\x1a\n a stored face";
    write_bytes(app_folder() / "skybox" / "bk.png", face);
    start_app();
    ASSERT_TRUE(wait_home_drawn()) << testing::PrintToString(app().lines());

    const auto answer = page(R"JS(return await window.__QEL_INVOKE__("skybox_read", {});)JS");
    ASSERT_TRUE(answer.value) << answer.error;
    EXPECT_EQ(*answer.value, json({{"faces", {nullptr, nullptr, nullptr,
                                              "data:image/png;base64," + support::base64_encode(face), nullptr,
                                              nullptr}},
                                   {"applied", false},
                                   {"scope", "default_sky_only_not_all_experiences"}}));
}

}  // namespace
}  // namespace qel::test
