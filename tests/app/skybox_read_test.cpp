// skybox_read through the real dispatcher: the stored faces of the data folder as the page receives them, the
// status's own errors as AppError objects, and the poisoned state lock.

#include <gtest/gtest.h>

#include <string>

#include "command_helpers.hpp"
#include "common/temp_dir.hpp"
#include "infrastructure/skybox/sky_faces.hpp"
#include "support/base64.hpp"

namespace qel {
namespace {

using nlohmann::json;
using test::CommandFixture;

// A data folder without any sky files is a normal state, answered with six nulls and not with an
// error.
TEST(SkyboxReadCommand, AnswersTheStoredFacesOfTheDataFolder) {
    CommandFixture fixture;
    EXPECT_EQ(fixture.resolved("skybox_read"),
              json::parse(R"({"faces":[null,null,null,null,null,null],"applied":false,
                              "scope":"default_sky_only_not_all_experiences"})"));

    std::filesystem::create_directories(infra::sky_folder(fixture.folder()));
    // The hex escape ends at "P", which is no hex digit, so this is byte 0x89 followed by "PNG
    // face". It is no real picture: the read hands the stored bytes on without decoding them.
    test::write_bytes(infra::sky_face_image_path(fixture.folder(), "ft"), "\x89PNG face");
    // An empty manifest object is enough for `applied` to become true.
    test::write_bytes(infra::sky_manifest_path(fixture.folder()), "{}");
    const json answer = fixture.resolved("skybox_read", R"({"ignored":1})");
    EXPECT_EQ(answer["faces"], json::parse(R"([null,null,")" + std::string("data:image/png;base64,") +
                                           support::base64_encode("\x89PNG face") + R"(",null,null,null])"));
    EXPECT_EQ(answer["applied"], true);
}

TEST(SkyboxReadCommand, StatusErrorsAndThePoisonedLockRejectWithTheirCode) {
    CommandFixture fixture;
    std::filesystem::create_directories(infra::sky_folder(fixture.folder()));
    // One byte more than 4 MiB, 4,194,305 in all, to land just above the limit.
    test::write_bytes(infra::sky_face_image_path(fixture.folder(), "lf"), std::string(4 * 1024 * 1024 + 1, 'x'));
    auto reply = fixture.call("skybox_read");
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->ok);
    EXPECT_EQ(reply->value, json::parse(R"({"code":"SKY_IMAGE_TOO_LARGE"})"));

    // The oversized face is still there, so this code shows that the lock is checked before the
    // files.
    test::poison(fixture.state());
    reply = fixture.call("skybox_read");
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->ok);
    EXPECT_EQ(reply->value, json::parse(R"({"code":"APPLICATION_STATE_UNAVAILABLE"})"));
    // The window's permission comes even before the poisoned lock, and its refusal is a plain
    // string.
    EXPECT_EQ(fixture.call("skybox_read", "{}", "monitor")->value, json("Command skybox_read not allowed by ACL"));
}

}  // namespace
}  // namespace qel
