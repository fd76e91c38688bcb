// skybox_pick and skybox_change through the real dispatcher and the in-process shell, on the real task runtime:
// the pick with a made-up dialog (cancel, a chosen picture, its errors, a window without a handle), and the
// change on real files in a made-up player folder with a made-up sample.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/commands/async_services.hpp"
#include "app/commands/dispatcher.hpp"
#include "app/commands/sky/sky_commands.hpp"
#include "command_helpers.hpp"
#include "common/temp_dir.hpp"
#include "infrastructure/skybox/png_codec.hpp"
#include "infrastructure/skybox/sky_faces.hpp"

namespace qel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// Answers what the test set, and remembers the owner it was given; while `hold_` is set it stays "open".
class FakePicker final : public platform::ImagePickerPort {
public:
    // The owner is stored before the count goes up, so a test that sees `calls_` rise can already
    // read `owner_`, and knows the call has reached the wait below.
    Result<std::optional<fs::path>> pick_image(void* owner) override {
        owner_ = owner;
        ++calls_;
        while (hold_) std::this_thread::sleep_for(1ms);
        return answer_;
    }
    // Success without a path stands for a cancelled dialog, which is what a test gets when it sets
    // nothing. This member is not atomic: set it only while no pick is running.
    Result<std::optional<fs::path>> answer_ = std::optional<fs::path>();
    std::atomic<void*> owner_ = nullptr;
    std::atomic<int> calls_ = 0;
    std::atomic<bool> hold_ = false;
};

// Each byte is the low eight bits of `i * 7 + shade`: with shade 3 the bytes run 3, 10, 17 and so
// on, reach 255 at index 36 and wrap to 6 at index 37. Different shades therefore give different
// pictures.
std::string png_512(unsigned shade) {
    infra::SkyImage image{512, 512, 3, 8, {}};
    image.pixels.resize(image.row_bytes() * 512);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<std::uint8_t>(i * 7 + shade);
    return *infra::encode_png(image, 1);
}

// Sets up a shell with the services, the fake dialog and a main window, next to a player folder
// holding six textures. The shell and the fixture share the `services_` and `picker_` objects, so
// a test changes what later commands see by changing these members, without registering anything
// again.
class SkyCommands : public ::testing::Test {
protected:
    void SetUp() override {
        services_ = std::make_shared<app::AsyncServices>();
        services_->runtime = std::make_shared<app::TaskRuntime>();
        ASSERT_TRUE(fixture_.shell().state().manage(services_));
        ASSERT_TRUE(fixture_.shell().state().manage(app::RegisteredImagePicker(picker_)));
        if (!fixture_.shell().has_window("main")) {
            shell::WindowOptions main;
            main.label = "main";
            ASSERT_TRUE(fixture_.shell().create_window(main));
        }
        // The path must be set before `use_sample`, whose lambda takes a copy of it; in the other
        // order the commands would be given an empty folder.
        version_ = players_.path() / "Versions" / "version-1";
        use_sample("not_running");
        fs::create_directories(version_ / "content" / "sky");
        // Every face gets a text of its own, so a restore that swapped two faces would be noticed.
        for (const auto face : infra::sky_face_ids) test::write_bytes(texture(face), own(face));
    }

    // Replaces the process sample that `skybox_change` goes by: "running" makes it refuse,
    // "not_running" lets it go on. Call it between commands, since it assigns functions that a
    // running command may be using.
    void use_sample(std::string state) {
        services_->sky.sample = [state] {
            infra::PerformanceSnapshot snapshot;
            snapshot.robloxState = state;
            return snapshot;
        };
        services_->sky.find_player_directory = [folder = version_]() -> Result<std::optional<fs::path>> {
            return std::optional<fs::path>(folder);
        };
    }

    fs::path texture(std::string_view face) const {
        return version_ / "content" / "sky" / ("sky512_" + std::string(face) + ".tex");
    }
    // A short text is enough because the player's own textures are only compared byte for byte
    // after a restore; `own("up")` is the ten bytes "DDS own up".
    static std::string own(std::string_view face) { return "DDS own " + std::string(face); }

    // Returns only once the reply is there. A test that needs a command still pending uses
    // `fixture_.call` and watches `replies()` instead.
    shell::PageReply call(std::string_view command, std::string_view args) { return fixture_.call_and_wait(command, args); }

    test::CommandFixture fixture_;
    test::TempDir players_;
    fs::path version_;
    std::shared_ptr<app::AsyncServices> services_;
    std::shared_ptr<FakePicker> picker_ = std::make_shared<FakePicker>();
};

TEST_F(SkyCommands, BothAreServedAsAsynchronousCommands) {
    for (const char* name : {"skybox_pick", "skybox_change"}) {
        const auto* row = app::select_command(name);
        ASSERT_NE(row, nullptr) << name;
        EXPECT_EQ(row->sync, nullptr);
        EXPECT_NE(row->async, nullptr);
    }
}

TEST_F(SkyCommands, PickAnswersNullOnCancelAndTheStateForAChosenPicture) {
    // `answer_` still has its initial value, a cancel, so even a face that does not exist is
    // answered with null.
    const auto reply = call("skybox_pick", R"({"face":"not a face"})");
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.value, json(nullptr)) << "a cancel does not look at the face";
    EXPECT_EQ(picker_->owner_.load(), fixture_.shell().native_window("main"));
    // A cancelled pick must leave no trace on disk, not even the empty folder.
    EXPECT_FALSE(fs::exists(infra::sky_folder(fixture_.folder())));

    const fs::path picture = players_.path() / "picture.png";
    test::write_bytes(picture, png_512(3));
    picker_->answer_ = std::optional<fs::path>(picture);
    const auto picked = call("skybox_pick", R"({"face":"ft"})");
    ASSERT_TRUE(picked.ok) << picked.value.dump();
    // The answer lists the faces by position, and "ft" is the third, index 2; the faces not picked
    // stay null.
    EXPECT_TRUE(picked.value["faces"][2].is_string());
    EXPECT_TRUE(picked.value["faces"][0].is_null());
    EXPECT_EQ(picked.value["applied"], false);
    EXPECT_TRUE(fs::exists(infra::sky_face_image_path(fixture_.folder(), "ft")));

    // The dialog still answers with the picture here, so this time the face is looked at, and its
    // case counts: "UP" is not "up".
    const auto wrong = call("skybox_pick", R"({"face":"UP"})");
    EXPECT_EQ(wrong.value, json({{"code", "INVALID_SKY_FACE"}}));
    picker_->answer_ = fail("LOCAL_IMAGE_REQUIRED");
    EXPECT_EQ(call("skybox_pick", R"({"face":"up"})").value, json({{"code", "LOCAL_IMAGE_REQUIRED"}}));
}

TEST_F(SkyCommands, AnOpenDialogHoldsNoSkyChangeUp) {
    // Must be set before the pick is called, or the dialog could close before the test sees it
    // open.
    picker_->hold_ = true;
    const auto before = fixture_.shell().replies().size();
    (void)fixture_.call("skybox_pick", R"({"face":"up"})");
    // Without this wait the change could finish before the dialog opens, and the test would prove
    // nothing.
    ASSERT_TRUE(test::eventually([&] { return picker_->calls_ == 1; }));
    const auto change = fixture_.call_and_wait("skybox_change", R"({"restore":true})");
    EXPECT_EQ(change.value, json({{"code", "SKY_BACKUP_MISSING"}})) << "answered while the dialog is open";
    picker_->hold_ = false;
    // Two replies are due after `before`: the one to the change and the one to the released pick.
    // The pick comes last, so `back()` is its null for a cancel.
    ASSERT_TRUE(test::eventually([&] { return fixture_.shell().replies().size() == before + 2; }));
    EXPECT_EQ(fixture_.shell().replies().back().value, json(nullptr));
}

TEST_F(SkyCommands, PickWithoutAWindowHandleOrADialogShowsNothing) {
    const int before = picker_->calls_;
    // A calling window the shell has no handle for, then a shell with no dialog registered.
    for (bool with_window : {false, true}) {
        // A fresh shell for each round, because the fixture's own has both the window and the
        // dialog. Each round leaves out one of the two, and both must end in the same error code.
        test::CommandFixture other;
        ASSERT_TRUE(other.shell().state().manage(services_));
        if (with_window) {
            shell::WindowOptions main;
            main.label = "main";
            if (!other.shell().has_window("main")) {
                ASSERT_TRUE(other.shell().create_window(main));
            }
        } else {
            ASSERT_TRUE(other.shell().state().manage(app::RegisteredImagePicker(picker_)));
            ASSERT_FALSE(other.shell().has_window("main"));
        }
        const auto size = other.shell().replies().size();
        (void)other.call("skybox_pick", R"({"face":"up"})");
        ASSERT_TRUE(test::eventually([&] { return other.shell().replies().size() == size + 1; }));
        EXPECT_EQ(other.shell().replies().back().value, json({{"code", "IMAGE_PICKER_FAILED"}})) << with_window;
    }
    // The count shows that the first round, which did have a dialog registered, never opened it.
    EXPECT_EQ(picker_->calls_, before);

    // A wrong argument type is refused with a plain string, not an object with a code, and also
    // before any dialog opens.
    const auto refused = call("skybox_pick", R"({"face":1})");
    EXPECT_EQ(refused.value,
              json("invalid args `face` for command `skybox_pick`: invalid type: integer `1`, expected a string"));
    // Poisoning comes last, as the commands of this fixture can then only report the unavailable
    // state.
    test::poison(fixture_.state());
    EXPECT_EQ(call("skybox_pick", R"({"face":"up"})").value, json({{"code", "APPLICATION_STATE_UNAVAILABLE"}}));
    EXPECT_EQ(picker_->calls_, before);
}

TEST_F(SkyCommands, ChangeAppliesAndRestoresThePlayersTextures) {
    // The faces are written straight into the data folder, so this test does not depend on the
    // pick.
    fs::create_directories(infra::sky_folder(fixture_.folder()));
    for (std::size_t i = 0; i < 6; ++i)
        test::write_bytes(infra::sky_face_image_path(fixture_.folder(), infra::sky_face_ids[i]), png_512(i));

    auto reply = call("skybox_change", R"({"restore":false})");
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_EQ(reply.value["applied"], true);
    EXPECT_EQ(reply.value["scope"], "default_sky_only_not_all_experiences");
    // The player's own file was ten bytes long, so this size shows that a converted texture took
    // its place.
    EXPECT_EQ(test::read_bytes(texture("up")).size(), 1'048'704u);

    // The refused restore must leave the backup alone: the same call succeeds as soon as the
    // sample says the player is closed.
    use_sample("running");
    EXPECT_EQ(call("skybox_change", R"({"restore":true})").value, json({{"code", "CLOSE_ROBLOX_FIRST"}}));
    use_sample("not_running");
    reply = call("skybox_change", R"({"restore":true})");
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_EQ(reply.value["applied"], false);
    for (const auto face : infra::sky_face_ids) EXPECT_EQ(test::read_bytes(texture(face)), own(face));

    // The first restore used the backup up, so a second one has nothing to put back.
    EXPECT_EQ(call("skybox_change", R"({"restore":true})").value, json({{"code", "SKY_BACKUP_MISSING"}}));
    EXPECT_EQ(call("skybox_change", R"({"restore":"yes"})").value,
              json("invalid args `restore` for command `skybox_change`: invalid type: string \"yes\", expected a boolean"));
    test::poison(fixture_.state());
    EXPECT_EQ(call("skybox_change", R"({"restore":false})").value, json({{"code", "APPLICATION_STATE_UNAVAILABLE"}}));
}

}  // namespace
}  // namespace qel
