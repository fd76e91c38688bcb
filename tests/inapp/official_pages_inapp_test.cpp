// The official pages and the launch from the page, through the bridge of the real application: the desktop's
// opener is GIO, whose default https handler in the test's private desktop folders is a script that writes
// down the address it was given.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/detection_helpers.hpp"
#include "common/signature_fixtures.hpp"
#include "inapp_helpers.hpp"

namespace qel::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// Checks the page's two commands, opening an official page and launching an experience, from the
// call in the page to the address that reaches the desktop. The fixture plants a desktop entry and
// a script in the test's private folders; the opener then runs the script, which appends its
// address to a file in a temporary folder. The tests compare the answer given to the page, the
// recorded addresses and the rows of launch_requests. Folder, handler and environment overrides
// must be in place before start_app, and the page is called only once the home page is drawn.
class OfficialPagesInApp : public InAppTest {
protected:
    // The user's own default for https addresses wins over anything the system has installed.
    void install_recording_handler() {
        // The handler is found only while home/data and home/config serve as the application's
        // desktop folders: entries are looked up in applications below the first, mimeapps.list in
        // the second.
        const fs::path home = app_folder().parent_path().parent_path();
        const fs::path script = home / "record-address.sh";
        // Appending keeps several openings in one file, one address per line; $1 is the address
        // that %u in the Exec line stands for.
        write_bytes(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record_.string() + "'\n");
        // Exec names the script itself, and a freshly written file has no execute bit.
        fs::permissions(script, fs::perms::owner_all);
        fs::create_directories(home / "data" / "applications");
        fs::create_directories(home / "config");
        write_bytes(home / "data" / "applications" / "qel-recorder.desktop",
                    "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + script.string() +
                        " %u\nMimeType=x-scheme-handler/https;\n");
        write_bytes(home / "config" / "mimeapps.list",
                    "[Default Applications]\nx-scheme-handler/https=qel-recorder.desktop\n");
    }

    // The handler is a process of its own, so an address can land after the page already has its
    // answer. This polls up to 500 times with 10 ms between, about five seconds, until the file
    // holds at least the wanted number of line ends. On a timeout it returns whatever is there, or
    // an empty text, so the caller's comparison shows what was really recorded.
    std::string recorded(std::size_t lines) {
        for (int i = 0; i < 500; ++i) {
            if (fs::exists(record_)) {
                const std::string text = read_bytes(record_);
                if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) return text;
            }
            std::this_thread::sleep_for(10ms);
        }
        return fs::exists(record_) ? read_bytes(record_) : std::string();
    }

    TempDir records_;
    // Built from records_, so it must stay declared after it: members are initialised in the order
    // of their declaration.
    fs::path record_ = records_ / "opened.txt";
};

TEST_F(OfficialPagesInApp, PageOpensOfficialPagesAndIsRefusedALaunchWithoutAPlayer) {
    initialise_folder();
    install_recording_handler();
    start_app();
    ASSERT_TRUE(wait_home_drawn()) << testing::PrintToString(app().lines());

    // settle turns a rejected call into a plain value, so one refusal does not end the script. The
    // calls are awaited one after another, which fixes the order of the recorded addresses.
    const auto answer = page(R"JS(
const entry = window.__QEL_INVOKE__;
const settle = async (promise) => {
  try { return { ok: true, value: await promise }; } catch (error) { return { ok: false, error }; }
};
return {
  home: await settle(entry("roblox_open_official", { destination: "home" })),
  portfolio: await settle(entry("roblox_open_official", { destination: { portfolio: null } })),
  notAMember: await settle(entry("roblox_open_official", { destination: "catalog" })),
  launch: await settle(entry("roblox_launch_experience", { input: { placeId: "123" } })),
};
)JS");
    ASSERT_TRUE(answer.value) << answer.error;
    const json& got = *answer.value;
    EXPECT_EQ(got["home"], json::parse(R"({"ok":true,"value":null})"));
    EXPECT_EQ(got["portfolio"], json::parse(R"({"ok":true,"value":null})"));
    // An unknown destination is refused while the arguments are read, and its error is a plain
    // text; the refused launch below answers with an object holding a code. Only the start of the
    // text is compared.
    EXPECT_EQ(got["notAMember"]["ok"], false);
    ASSERT_TRUE(got["notAMember"]["error"].is_string()) << got;
    EXPECT_TRUE(got["notAMember"]["error"].get<std::string>().starts_with(
        "invalid args `destination` for command `roblox_open_official`: "));
    EXPECT_EQ(got["launch"], json::parse(R"({"ok":false,"error":{"code":"INSTALLATION_UNVERIFIED",)"
                                         R"("details":{"reason":"OFFICIAL_PLAYER_REGISTRATION_REQUIRED"}}})"));

    // Compared in full, so an address recorded by then for one of the two refused calls would fail
    // the test as well.
    EXPECT_EQ(recorded(2), "https://www.roblox.com/home\nhttps://tolvane.xyz/\n");
    // A launch refused for want of a player leaves no row at all, not even a failed one.
    EXPECT_EQ(sqlite("SELECT count(*) FROM launch_requests;"), "0\n");
}

// A really signed player with both protocols registered in a Wine prefix, trusted through the test authority:
// the launch opens the start page, is recorded, and the next bootstrap lists it.
TEST_F(OfficialPagesInApp, ALaunchFromThePageOpensTheStartPageAndIsRecorded) {
    const auto& fixtures = signature_fixtures();
    ASSERT_TRUE(fixtures.error.empty()) << fixtures.error;
    namespace detection = platform::testing;
    detection::WinePrefixFixture wine;
    const auto bytes = read_binary(fixtures.pe("official"));
    const std::string player = wine.install_local(detection::version_a, std::string(bytes.begin(), bytes.end()));
    auto lines = detection::protocol_lines("roblox", detection::quoted_command_data(player));
    // The lines of both protocols are gathered first, because the hive is written in a single
    // call.
    for (auto& line : detection::protocol_lines("roblox-player", detection::quoted_command_data(player)))
        lines.push_back(line);
    wine.write_user_hive(lines);
    // WINEPREFIX leads the application to the prepared prefix, and the two SSL_CERT variables to
    // the test authority that the player's signature must chain to.
    app_environment_overrides = {{"WINEPREFIX", wine.prefix().string()},
                                 {"USER", "player"},
                                 {"SSL_CERT_DIR", fixtures.trust_dir.string()},
                                 {"SSL_CERT_FILE", fixtures.trust_file.string()}};

    initialise_folder();
    install_recording_handler();
    start_app();
    ASSERT_TRUE(wait_home_drawn()) << testing::PrintToString(app().lines());

    // The launch is awaited before the bootstrap is asked for, so its row is already stored when
    // the recent launches are read.
    const auto answer = page(R"JS(
const entry = window.__QEL_INVOKE__;
const launch = await entry("roblox_launch_experience", { input: { placeId: "920587237" } });
const bootstrap = await entry("app_bootstrap", {});
return { launch, installation: bootstrap.installation, recent: bootstrap.recentLaunches };
)JS");
    ASSERT_TRUE(answer.value) << answer.error;
    const json& got = *answer.value;
    EXPECT_EQ(got["installation"], json::parse(R"({"kind":"installed","protocolRegistered":true})"));
    ASSERT_TRUE(got["launch"].is_object()) << got;
    // The id is not known beforehand; it is taken from the answer and must then come back in the
    // bootstrap's list and in the database row.
    const std::string id = got["launch"]["requestId"];
    EXPECT_EQ(got["launch"], json({{"requestId", id},
                                   {"placeId", "920587237"},
                                   {"launchUrl", "https://www.roblox.com/games/start?placeId=920587237"},
                                   {"status", "opened"}}));
    ASSERT_EQ(got["recent"].size(), 1u);
    EXPECT_EQ(got["recent"][0]["id"], id);
    EXPECT_EQ(recorded(1), "https://www.roblox.com/games/start?placeId=920587237\n");
    EXPECT_EQ(sqlite("SELECT id||'|'||place_id||'|'||status FROM launch_requests;"), id + "|920587237|opened\n");
}

}  // namespace
}  // namespace qel::test
