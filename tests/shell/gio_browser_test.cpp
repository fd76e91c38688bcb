// The desktop's opener for official pages, for real: GIO finds the default handler of https addresses in a
// throw-away set of desktop folders, whose only handler is a script that writes down the address it was given.

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/process_runner.hpp"
#include "common/temp_dir.hpp"

namespace qel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each test gets its own desktop folders and passes them to the opener through its environment, so
// the settings of the user running the tests play no part.
class GioBrowser : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* folder : {"home", "data/applications", "config", "system"}) fs::create_directories(dir_ / folder);
        // Both system-wide search paths lead to an empty folder, which hides the browsers
        // installed on the machine. The local VFS setting keeps GIO from using the desktop's
        // virtual file system service.
        environment_ = {{"PATH", "/usr/bin:/bin"},
                        {"HOME", (dir_ / "home").string()},
                        {"XDG_DATA_HOME", (dir_ / "data").string()},
                        {"XDG_CONFIG_HOME", (dir_ / "config").string()},
                        {"XDG_DATA_DIRS", (dir_ / "system").string()},
                        {"XDG_CONFIG_DIRS", (dir_ / "system").string()},
                        {"GIO_USE_VFS", "local"}};
    }

    // Registers a script as the handler of https addresses: the desktop entry declares the scheme,
    // and mimeapps.list makes that entry the default.
    void install_handler() {
        const fs::path script = dir_ / "record.sh";
        // The address is written to a temporary name and then renamed, so the record never exists
        // half-written while recorded() is polling for it. No line break is added, which allows an
        // exact comparison.
        test::write_bytes(script, "#!/bin/sh\nprintf '%s' \"$1\" > '" + record_.string() + ".tmp'\n"
                                  "mv '" + record_.string() + ".tmp' '" + record_.string() + "'\n");
        fs::permissions(script, fs::perms::owner_all);
        test::write_bytes(dir_ / "data/applications/qel-recorder.desktop",
                          "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + script.string() +
                              " %u\nMimeType=x-scheme-handler/https;\n");
        test::write_bytes(dir_ / "config/mimeapps.list",
                          "[Default Applications]\nx-scheme-handler/https=qel-recorder.desktop\n");
    }

    int open(const std::string& address) {
        return test::run_process({QEL_BROWSER_HOST, address}, environment_, 30s).exit_code;
    }

    // The handler may still be running when the opener has returned, so this waits up to 5
    // seconds, in 500 steps of 10 ms. The placeholder tells a handler that never ran from one that
    // was given an empty address.
    std::string recorded() {
        for (int i = 0; i < 500 && !fs::exists(record_); ++i) std::this_thread::sleep_for(10ms);
        return fs::exists(record_) ? test::read_bytes(record_) : std::string("<nothing>");
    }

    test::TempDir dir_;
    // Initialized from dir_, so it must stay declared after it.
    fs::path record_ = dir_ / "opened.txt";
    std::map<std::string, std::string> environment_;
};

TEST_F(GioBrowser, TheDefaultHandlerGetsTheAddressAsItStands) {
    install_handler();
    const std::string address = "https://www.roblox.com/games/start?placeId=123";
    EXPECT_EQ(open(address), 0);
    EXPECT_EQ(recorded(), address);
}

// No handler is installed, so the opener must report failure with exit code 1. The short pause
// gives a handler started by mistake time to leave its record.
TEST_F(GioBrowser, WithoutAHandlerOpeningFails) {
    EXPECT_EQ(open("https://www.roblox.com/home"), 1);
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(fs::exists(record_));
}

}  // namespace
}  // namespace qel
