// skybox_pick inside the real application: the page's call opens the desktop's file dialog over the main window;
// a file chosen in it becomes the stored face, and closing the dialog with Escape answers null.

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/process_runner.hpp"
#include "inapp_helpers.hpp"

namespace qel::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class SkyboxPickInApp : public InAppTest {
protected:
    // The dialog's window id once it is shown, or an empty text.
    std::string wait_dialog() {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto found = run_process(
                {"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^Qel · 하늘 이미지 선택$"},
                tool_environment(), 10s);
            if (found.exit_code == 0 && !found.out.empty()) return found.out.substr(0, found.out.find('\n'));
            std::this_thread::sleep_for(100ms);
        }
        return {};
    }

    // xdotool on the test display; false when it failed (the dialog may have closed meanwhile).
    bool xdotool(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "/usr/bin/xdotool");
        return run_process(arguments, tool_environment(), 30s).exit_code == 0;
    }

    // Starts the pick without waiting for it; its answer lands in window.__pick.
    void start_pick(const std::string& face) {
        const auto started = page("window.__pick = undefined; window.__QEL_INVOKE__(\"skybox_pick\", {face: \"" + face +
                                  "\"}).then(v => { window.__pick = {ok: v}; }, e => { window.__pick = {err: e}; });"
                                  " return true;");
        ASSERT_TRUE(started.value) << started.error;
    }
};

TEST_F(SkyboxPickInApp, ChosenFileBecomesTheFaceAndCancelAnswersNull) {
    initialise_folder();
    const auto picture = app_folder().parent_path() / "Sky Picture.PNG";
    const auto made = run_process({"/usr/bin/convert", "-size", "600x520", "gradient:red-blue", "PNG24:" + picture.string()},
                                  tool_environment(), 30s);
    ASSERT_EQ(made.exit_code, 0) << made.err;
    start_app();
    ASSERT_TRUE(wait_home_drawn()) << testing::PrintToString(app().lines());

    start_pick("dn");
    auto dialog = wait_dialog();
    ASSERT_FALSE(dialog.empty()) << "no dialog";
    // Owned by the calling window, and modal to it.
    const auto owner = run_process({"/usr/bin/xprop", "-id", dialog, "WM_TRANSIENT_FOR", "_NET_WM_STATE"},
                                   tool_environment(), 10s);
    EXPECT_NE(owner.out.find("WM_TRANSIENT_FOR(WINDOW): window id # 0x"), std::string::npos) << owner.out;
    EXPECT_NE(owner.out.find("_NET_WM_STATE_MODAL"), std::string::npos) << owner.out;
    // Type the path into the dialog's location field. On a loaded machine a keystroke can reach the dialog before
    // the field is open, so the whole entry is made again (field emptied first) until the page has its answer.
    json chosen;
    for (int attempt = 0; attempt < 4 && !chosen.is_object(); ++attempt) {
        if (!xdotool({"windowactivate", "--sync", dialog})) {
            chosen = page_wait("window.__pick", 10s);  // closed by the last attempt, its answer may be on its way
            continue;
        }
        xdotool({"key", "--clearmodifiers", "ctrl+l"});
        std::this_thread::sleep_for(1s);
        xdotool({"key", "--clearmodifiers", "ctrl+a", "BackSpace"});
        xdotool({"type", "--delay", "30", picture.string()});
        std::this_thread::sleep_for(500ms);
        xdotool({"key", "--clearmodifiers", "Return"});
        chosen = page_wait("window.__pick", 10s);
    }
    ASSERT_TRUE(chosen.contains("ok")) << chosen.dump();
    EXPECT_TRUE(chosen["ok"]["faces"][1].is_string());
    EXPECT_TRUE(std::filesystem::exists(app_folder() / "skybox" / "dn.png"));

    start_pick("up");
    dialog = wait_dialog();
    ASSERT_FALSE(dialog.empty()) << "no dialog the second time";
    ASSERT_TRUE(xdotool({"windowactivate", "--sync", dialog}));
    ASSERT_TRUE(xdotool({"key", "--clearmodifiers", "Escape"}));
    const auto cancelled = page_wait("window.__pick", 30s);
    EXPECT_EQ(cancelled, json({{"ok", nullptr}}));
    EXPECT_FALSE(std::filesystem::exists(app_folder() / "skybox" / "up.png"));
}

}  // namespace
}  // namespace qel::test
