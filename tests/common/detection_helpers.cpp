/*
 * Builds the files, environments and registry text that platform tests run against.
 * WinePrefixFixture lays out a prefix inside a TempDir, places executables in it and writes its
 * hives through `hive_text`, which puts the header in front of the given lines. The Windows path
 * returned by `install_local` can go into `both_protocols_lines`, whose result either hive writer
 * accepts. FakeVerifier stands apart from the prefix and judges files by their type and first
 * bytes.
 */
#include "common/detection_helpers.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace qel::platform::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "qel-platform-XXXXXX").string();
    // mkdtemp replaces the X's in place, so `pattern` must be writable and holds the real name
    // afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Folders made unreadable by a test are opened up again so they can be removed.
    for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Runs before the iterator advances, so a locked folder is open by the time the walk
        // enters it. Links are passed over because the change would follow them to their target,
        // which may lie outside this folder.
        if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

void write_file(const fs::path& file, std::string_view content) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // A failed open ends up here too, since the stream stays failed through the write.
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

void set_write_time(const fs::path& file, long long unix_seconds) {
    const std::chrono::sys_seconds when{std::chrono::seconds{unix_seconds}};
    // The file clock may count from another epoch than Unix time, hence the conversion.
    fs::last_write_time(file, std::chrono::file_clock::from_sys(when));
}

SignatureVerifier FakeVerifier::function() {
    // The lambda shares ownership of the state, so calls through any copy of it show up in this
    // object's lists.
    return [state = state_](const fs::path& path) -> Result<VerifiedFile> {
        state->calls.push_back(path);
        // O_NONBLOCK keeps the open of a FIFO without a writer from hanging; the regular-file test
        // below then rejects it.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return fail("OFFICIAL_SIGNATURE_UNAVAILABLE");
        struct stat info {};
        char head[6] = {};
        // A file shorter than six bytes gives a short read and counts as invalid.
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::read(fd, head, sizeof head) != sizeof head ||
            std::string_view(head, sizeof head) != "SIGNED") {
            ::close(fd);
            return fail("OFFICIAL_SIGNATURE_INVALID");
        }
        // Only the number is recorded here; the descriptor stays open and goes out in the
        // VerifiedFile.
        state->fds.push_back(fd);
        FileIdentity identity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                              static_cast<std::uint64_t>(info.st_size), info.st_ctim.tv_sec, info.st_ctim.tv_nsec};
        return VerifiedFile(path, fd, identity);
    };
}

EnvironmentLookup table_environment(std::map<std::string, std::string> variables) {
    return [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
        const auto it = variables.find(std::string(name));
        if (it == variables.end()) return std::nullopt;
        return it->second;
    };
}

std::string hive_escape(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

std::string hive_text(const std::vector<std::string>& lines) {
    std::string out = "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n\n#arch=win64\n";
    for (const auto& line : lines) out += line + "\n";
    return out;
}

WinePrefixFixture::WinePrefixFixture() : prefix_(dir_.path() / "prefix") {
    fs::create_directories(prefix_ / "drive_c" / "users" / "player");
    fs::create_directories(prefix_ / "dosdevices");
    // The relative target is resolved from `dosdevices`, so it reaches `drive_c` wherever the
    // temporary folder lies.
    fs::create_directory_symlink("../drive_c", prefix_ / "dosdevices" / "c:");
    fs::create_directories(dir_.path() / "home");
    variables_ = {{"WINEPREFIX", prefix_.string()}, {"USER", "player"}, {"HOME", (dir_.path() / "home").string()}};
}

fs::path WinePrefixFixture::local_versions() const {
    return prefix_ / "drive_c" / "users" / "player" / "AppData" / "Local" / "Roblox" / "Versions";
}

std::string WinePrefixFixture::install_local(std::string_view folder, std::string_view content, std::string_view name) {
    write_file(local_versions() / folder / name, content);
    // Backslashes are single here; `quoted_command_data` does the escaping for a hive.
    return "C:\\users\\player\\AppData\\Local\\Roblox\\Versions\\" + std::string(folder) + "\\" + std::string(name);
}

void WinePrefixFixture::write_user_hive(const std::vector<std::string>& lines) const {
    write_file(prefix_ / "user.reg", hive_text(lines));
}

void WinePrefixFixture::write_machine_hive(const std::vector<std::string>& lines) const {
    write_file(prefix_ / "system.reg", hive_text(lines));
}

std::vector<std::string> protocol_lines(std::string_view protocol, std::string_view command_data,
                                        std::string_view marker) {
    // In the hive the key reads `[Software\\Classes\\roblox]`, with doubled backslashes.
    // `command_data` is inserted as given, so the caller must have quoted and escaped it.
    std::vector<std::string> lines = {"", "[Software\\\\Classes\\\\" + std::string(protocol) + "] 1712345678",
                                      "#time=1da8c1e2f3b4c5d", "@=\"URL: Roblox Protocol\""};
    if (!marker.empty()) lines.emplace_back(marker);
    lines.push_back("");
    lines.push_back("[Software\\\\Classes\\\\" + std::string(protocol) + "\\\\shell\\\\open\\\\command] 1712345678");
    lines.push_back("#time=1da8c1e2f3b4c5d");
    lines.push_back("@=" + std::string(command_data));
    return lines;
}

std::vector<std::string> both_protocols_lines(std::string_view windows_path) {
    auto lines = protocol_lines("roblox", quoted_command_data(windows_path));
    for (auto& line : protocol_lines("roblox-player", quoted_command_data(windows_path))) lines.push_back(line);
    return lines;
}

std::string quoted_command_data(std::string_view windows_path) {
    // For `C:\a.exe` the inner text is `"C:\a.exe" %1`, and escaping makes it `\"C:\\a.exe\" %1`.
    // The outer quotes are added last so that they stay unescaped.
    return "\"" + hive_escape("\"" + std::string(windows_path) + "\" %1") + "\"";
}

}  // namespace qel::platform::testing
