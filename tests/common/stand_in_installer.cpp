/*
 * Writes a small C program with the given paths compiled in, cross-compiles it and has the shared
 * signature fixtures sign the result. Each stage that fails fills `error` and ends the build, so
 * callers look at that field before they use `file`. Source, unsigned program and build log stay
 * in the work folder.
 */
#include "common/stand_in_installer.hpp"

#include <fstream>

#include "common/signature_fixtures.hpp"

namespace qel::test {

namespace {

namespace fs = std::filesystem;

// A C string literal of `text`; the paths are plain ASCII without quotes or control characters.
std::string c_literal(const std::string& text) {
    // Escaping the backslash is enough because `plain` has refused quotes and control characters
    // before: C:\a is written as C:\\a.
    std::string out = "\"";
    for (const char c : text) {
        if (c == '\\') out += "\\\\";
        else out += c;
    }
    return out + "\"";
}

bool plain(const std::string& text) {
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and fail `c < ' '`; where it is
        // unsigned, the last test refuses them.
        if (c == '"' || c < ' ' || static_cast<unsigned char>(c) > 0x7e) return false;
    }
    return true;
}

}  // namespace

StandInInstaller build_stand_in_installer(const fs::path& work_folder, const std::string& player_windows_path,
                                          const std::string& local_windows_folder, const std::string& version) {
    StandInInstaller installer;
    if (!plain(player_windows_path) || !plain(local_windows_folder) || !plain(version)) {
        installer.error = "the stand-in installer's paths must be plain text";
        return installer;
    }
    const std::string roblox = local_windows_folder + "\\Roblox";
    const std::string versions = roblox + "\\Versions";
    const std::string folder = versions + "\\" + version;
    // CreateDirectoryA makes one level per call, hence three calls from the outside in. Their
    // results go unchecked because an existing folder also counts as a failure; a folder that is
    // really missing makes the copy fail.
    const std::string source =
        "#include <windows.h>\n"
        "int main(void) {\n"
        "    CreateDirectoryA(" + c_literal(roblox) + ", NULL);\n"
        "    CreateDirectoryA(" + c_literal(versions) + ", NULL);\n"
        "    CreateDirectoryA(" + c_literal(folder) + ", NULL);\n"
        "    if (!CopyFileA(" + c_literal(player_windows_path) + ", " +
        c_literal(folder + "\\RobloxPlayerBeta.exe") + ", FALSE)) return 3;\n"
        "    return 0;\n"
        "}\n";
    std::error_code ec;
    fs::create_directories(work_folder, ec);
    const fs::path source_file = work_folder / "stand_in_installer.c";
    const fs::path unsigned_file = work_folder / "installer-unsigned.exe";
    const fs::path log = work_folder / "installer-build.log";
    // The unnamed stream is closed at the end of this statement, so the source is on disk before
    // the compiler starts.
    std::ofstream(source_file) << source;
    const std::string command = "timeout -s KILL 120 x86_64-w64-mingw32-gcc -O1 -s -o " +
                                shell_quote(unsigned_file.string()) + " " + shell_quote(source_file.string());
    if (run_logged(command, log) != 0) {
        installer.error = "the stand-in installer did not compile; see " + log.string();
        return installer;
    }
    const auto& fixtures = signature_fixtures();
    if (!fixtures.error.empty()) {
        installer.error = fixtures.error;
        return installer;
    }
    installer.file = work_folder / "RobloxPlayerInstaller.exe";
    if (!fixtures.sign("official", unsigned_file, installer.file))
        installer.error = "signing the stand-in installer failed; see " + fixtures.log.string();
    return installer;
}

}  // namespace qel::test
