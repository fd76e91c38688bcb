// The desktop shell as a module beside the executable: the window-less modes load no toolkit, and a module that
// is missing, broken or of another contract ends the desktop start-up with 101 and a report, never a crash. Each
// case runs a copy of the program in a folder of its own, so the build folder is never touched.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/process_runner.hpp"
#include "common/temp_dir.hpp"

namespace qel::test {
namespace {

namespace fs = std::filesystem;

const fs::path build_dir = QEL_BINARY_DIR;
const fs::path qel_binary = build_dir / "qel";
const fs::path desktop_module = build_dir / "qel-desktop.so";

constexpr const char* kReportPrefix = "Qel application runtime failed: the desktop module cannot be used: ";

// A display that does not exist: any start that got as far as the toolkit fails on it, and says so.
std::map<std::string, std::string> desktop_environment(const fs::path& appdata) {
    auto environment = minimal_environment();
    environment["APPDATA"] = appdata.string();
    environment["DISPLAY"] = ":9999";
    environment["HOME"] = appdata.string();
    return environment;
}

fs::path copy_program_to(const fs::path& folder) {
    const auto copy = folder / "qel";
    fs::copy_file(qel_binary, copy);
    return copy;
}

void write_file(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }

struct BadModuleCase {
    const char* name;
    void (*prepare)(const fs::path& module);  // puts (or leaves out) the module at this path
    const char* says;                         // part of the loader's description in the report
};

void PrintTo(const BadModuleCase& c, std::ostream* os) { *os << c.name; }

class DesktopModuleFailure : public ::testing::TestWithParam<BadModuleCase> {};

TEST_P(DesktopModuleFailure, EndsWith101AndReportsTheModuleWithoutSettingUp) {
    TempDir dir;
    const auto program = copy_program_to(dir.path());
    const auto module = dir / "qel-desktop.so";
    GetParam().prepare(module);
    const auto outcome = run_process({program.string()}, desktop_environment(dir / "appdata"));

    EXPECT_EQ(outcome.exit_code, 101) << outcome.err;
    EXPECT_EQ(outcome.out, "");
    EXPECT_TRUE(outcome.err.starts_with(kReportPrefix)) << outcome.err;
    EXPECT_NE(outcome.err.find(module.string()), std::string::npos) << "names the file it looked for: " << outcome.err;
    EXPECT_NE(outcome.err.find(GetParam().says), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << "one line: " << outcome.err;
    EXPECT_FALSE(fs::exists(dir / "appdata" / "xyz.tolvane.qel")) << "nothing is set up without the shell";
}

INSTANTIATE_TEST_SUITE_P(
    Modules, DesktopModuleFailure,
    ::testing::Values(
        BadModuleCase{"Missing", [](const fs::path&) {}, "No such file"},
        BadModuleCase{"NotAnObject", [](const fs::path& m) { write_file(m, std::string(256, 'x')); },
                      "invalid ELF header"},
        BadModuleCase{"EmptyFile", [](const fs::path& m) { write_file(m, ""); }, "file too short"},
        // A loadable object of another contract: it lacks the entry this program calls.
        BadModuleCase{"WithoutTheEntry",
                      [](const fs::path& m) { fs::copy_file("/lib/x86_64-linux-gnu/libz.so.1", m); },
                      "qel_desktop_entry_v1"},
        BadModuleCase{"AFolder", [](const fs::path& m) { fs::create_directory(m); }, "qel-desktop.so"}),
    [](const auto& info) { return std::string(info.param.name); });

// Neither the library search path nor the current folder stands in for the folder of the executable.
TEST(DesktopModule, IsLookedForOnlyBesideTheExecutable) {
    TempDir dir;
    const auto program = copy_program_to(dir.path());
    auto environment = desktop_environment(dir / "appdata");
    environment["LD_LIBRARY_PATH"] = build_dir.string();
    const auto outcome =
        run_process({"/bin/sh", "-c", "cd \"$0\" && exec \"$1\"", build_dir.string(), program.string()}, environment);
    EXPECT_EQ(outcome.exit_code, 101);
    EXPECT_TRUE(outcome.err.starts_with(kReportPrefix)) << outcome.err;
    EXPECT_NE(outcome.err.find((dir / "qel-desktop.so").string()), std::string::npos) << outcome.err;
}

// Started through a symbolic link, the program still finds the module beside the file the link names: the
// start-up gets as far as the toolkit, which reports the missing display.
TEST(DesktopModule, IsFoundBesideTheRealFileOfALinkedProgram) {
    TempDir dir;
    fs::create_symlink(qel_binary, dir / "qel");
    const auto outcome = run_process({(dir / "qel").string()}, desktop_environment(dir / "appdata"));
    EXPECT_EQ(outcome.exit_code, 101);
    EXPECT_EQ(outcome.err.find("desktop module"), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("Qel application runtime failed: cannot open the display"), std::string::npos)
        << outcome.err;
}

// What the dynamic loader reports for a run: every library it opens is named in an "init" line.
std::vector<std::string> libraries_loaded(const std::vector<std::string>& argv, const fs::path& appdata) {
    auto environment = desktop_environment(appdata);
    environment["WINEPREFIX"] = (appdata / "no-prefix").string();
    environment["LD_DEBUG"] = "libs";
    const auto outcome = run_process(argv, environment);
    std::vector<std::string> libraries;
    std::size_t at = 0;
    while ((at = outcome.err.find("calling init: ", at)) != std::string::npos) {
        at += 14;
        libraries.push_back(outcome.err.substr(at, outcome.err.find('\n', at) - at));
    }
    return libraries;
}

// The network stack is a module of its own as well (qel-net.so): a smoke check that downloads nothing and an
// installer mode that ends before its download load no part of it either.
TEST(DesktopModule, WindowLessModesLoadNoToolkitAndNoNetworkStack) {
    for (const auto& mode : {"--smoke-check", "--setup-roblox"}) {
        TempDir dir;
        const auto libraries = libraries_loaded({qel_binary.string(), mode}, dir.path());
        ASSERT_FALSE(libraries.empty()) << mode << ": the loader reported nothing";
        for (const auto& library : libraries) {
            for (const auto& part : {"libgtk", "libgdk", "libwebkit", "libjavascriptcore", "libglib", "libgobject",
                                     "libgio", "qel-desktop", "libcurl", "libgnutls", "libnghttp2", "libldap",
                                     "librtmp", "libssh", "libpsl", "qel-net"}) {
                EXPECT_EQ(library.find(part), std::string::npos) << mode << " loads " << library;
            }
        }
    }
}

// The check above sees the toolkit where it is loaded: the desktop mode opens the module and, with it, GTK.
TEST(DesktopModule, DesktopModeLoadsTheToolkitFromTheModule) {
    TempDir dir;
    const auto libraries = libraries_loaded({qel_binary.string()}, dir.path());
    const auto loaded = [&](const std::string& part) {
        return std::ranges::any_of(libraries, [&](const auto& l) { return l.find(part) != std::string::npos; });
    };
    EXPECT_TRUE(loaded(desktop_module.string()));
    EXPECT_TRUE(loaded("libgtk-3.so"));
    EXPECT_TRUE(loaded("libwebkit2gtk-4.1.so"));
}

}  // namespace
}  // namespace qel::test
