#pragma once
// Shared fixtures of the platform tests: temporary folders, a fake signature check that accepts files whose
// content starts with "SIGNED", environments from a table, and a throw-away Wine prefix.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/installation_detection.hpp"

namespace qel::platform::testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Writes the file, creating its folders.
void write_file(const std::filesystem::path& file, std::string_view content);
// Sets the last-write time to the given Unix second.
void set_write_time(const std::filesystem::path& file, long long unix_seconds);

inline constexpr std::string_view signed_content = "SIGNED official player";
inline constexpr std::string_view unsigned_content = "MZ unsigned";

// Accepts a regular file whose content starts with "SIGNED"; the VerifiedFile holds a real descriptor. Every
// call is recorded, with the descriptor handed out, so tests can check order, counts and release.
class FakeVerifier {
public:
    SignatureVerifier function();
    const std::vector<std::filesystem::path>& calls() const { return state_->calls; }
    const std::vector<int>& handed_out_fds() const { return state_->fds; }

private:
    struct State {
        std::vector<std::filesystem::path> calls;
        std::vector<int> fds;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

EnvironmentLookup table_environment(std::map<std::string, std::string> variables);

// "C:\a\b" as it stands inside a quoted text of a hive file.
std::string hive_escape(std::string_view text);
// A hive file's text: the header line and the given lines.
std::string hive_text(const std::vector<std::string>& lines);

// A Wine prefix in a temporary folder, with drive C: linked as Wine links it, the user "player" and HOME set
// elsewhere, so nothing of the real home is seen.
class WinePrefixFixture {
public:
    WinePrefixFixture();

    const std::filesystem::path& prefix() const { return prefix_; }
    std::map<std::string, std::string>& variables() { return variables_; }
    EnvironmentLookup environment() const { return table_environment(variables_); }

    // <prefix>/drive_c/users/player/AppData/Local/Roblox/Versions
    std::filesystem::path local_versions() const;
    // Writes <local_versions>/<folder>/<name> and returns its Windows path "C:\users\player\...".
    std::string install_local(std::string_view folder, std::string_view content,
                              std::string_view name = "RobloxPlayerBeta.exe");

    void write_user_hive(const std::vector<std::string>& lines) const;
    void write_machine_hive(const std::vector<std::string>& lines) const;

private:
    TempDir dir_;
    std::filesystem::path prefix_;
    std::map<std::string, std::string> variables_;
};

// The lines of one protocol registration: the key with "URL Protocol" (unless `marker` is empty) and its command.
std::vector<std::string> protocol_lines(std::string_view protocol, std::string_view command_data,
                                        std::string_view marker = "\"URL Protocol\"=\"\"");
// A command value's data: `"\"<windows path>\" %1"` escaped for the hive.
std::string quoted_command_data(std::string_view windows_path);
// Both launch protocols registered to the executable at `windows_path`.
std::vector<std::string> both_protocols_lines(std::string_view windows_path);

inline constexpr std::string_view version_a = "version-0123456789abcdef";
inline constexpr std::string_view version_b = "version-fedcba9876543210";
inline constexpr std::string_view version_c = "version-0123456789ABCDEF0123456789abcdef";

}  // namespace qel::platform::testing
