/*
 * Translates between Windows folders and paths and their places inside a Wine prefix. Folder
 * variables are taken from the given environment first and otherwise built under the prefix's
 * drive_c, while full Windows paths go through the prefix's dosdevices links and are matched to
 * the disk component by component. The environment is passed in as a lookup function, so the same
 * rules work over the real process environment or any other source.
 */
#include "platform/linux/wine/wine_prefix.hpp"

#include <cstdlib>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/registry.hpp"
#include "support/text_rules.hpp"

namespace qel::platform {

namespace fs = std::filesystem;

EnvironmentLookup process_environment() {
    return [](std::string_view name) -> std::optional<std::string> {
        // getenv needs a terminated string, which a string_view does not promise.
        const std::string key(name);
        const char* value = std::getenv(key.c_str());
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    };
}

std::optional<fs::path> wine_prefix(const EnvironmentLookup& environment) {
    if (!environment) return std::nullopt;
    fs::path prefix;
    // An empty WINEPREFIX counts as unset, so HOME decides then.
    if (auto value = environment("WINEPREFIX"); value && !value->empty()) {
        prefix = *value;
    } else if (auto home = environment("HOME"); home && !home->empty()) {
        prefix = fs::path(*home) / ".wine";
    } else {
        return std::nullopt;
    }
    std::error_code ec;
    const auto status = fs::status(prefix, ec);
    if (status.type() == fs::file_type::not_found) return std::nullopt;
    // When the status cannot be read for a reason other than absence, the prefix is still
    // returned; only a known non-directory is refused.
    if (!ec && status.type() != fs::file_type::directory) return std::nullopt;
    return prefix;
}

std::optional<std::string> wine_folder_variable(std::string_view name, const EnvironmentLookup& environment) {
    if (!environment) return std::nullopt;
    // A variable that is set wins, even when its value is empty.
    if (auto value = environment(name)) return value;

    const bool local_app_data = name == "LOCALAPPDATA";
    // Both names lead to "Program Files"; only the (x86) name leads to the other folder.
    const bool program_files = name == "ProgramFiles" || name == "ProgramW6432";
    const bool program_files_x86 = name == "ProgramFiles(x86)";
    if (!local_app_data && !program_files && !program_files_x86) return std::nullopt;

    const auto prefix = wine_prefix(environment);
    if (!prefix) return std::nullopt;
    const fs::path drive_c = *prefix / "drive_c";
    if (local_app_data) {
        const auto user = environment("USER");
        if (!user || user->empty()) return std::nullopt;
        return (drive_c / "users" / *user / "AppData" / "Local").native();
    }
    return (drive_c / (program_files ? "Program Files" : "Program Files (x86)")).native();
}

EnvironmentLookup wine_folder_environment(EnvironmentLookup environment) {
    // The returned lookup owns its copy of the environment. Names other than the Windows folder
    // variables pass through unchanged, so it can stand in for the plain lookup.
    return [environment = std::move(environment)](std::string_view name) {
        return wine_folder_variable(name, environment);
    };
}

namespace {

// The entry of `folder` named `component`: the exact name when it exists (or cannot be told), else the single
// entry equal to it ignoring ASCII case, else the exact name again.
fs::path resolve_component(const fs::path& folder, const std::string& component) {
    fs::path exact = folder / component;
    std::error_code ec;
    // symlink_status does not follow links, so a link with a missing target still counts as an
    // existing exact name.
    if (fs::symlink_status(exact, ec).type() != fs::file_type::not_found) return exact;

    fs::directory_iterator entries(folder, ec);
    if (ec) return exact;
    std::optional<fs::path> match;
    for (; entries != fs::directory_iterator(); entries.increment(ec)) {
        if (support::equals_ascii_ignoring_case(entries->path().filename().native(), component)) {
            // With "Data" and "data" on disk, a request for "DATA" stays "DATA" instead of
            // depending on listing order.
            if (match) return exact;  // ambiguous: no guessing
            match = entries->path();
        }
    }
    // A listing that broke off may have missed a second match, so its result is not used.
    if (ec || !match) return exact;
    return *match;
}

}  // namespace

std::optional<fs::path> map_windows_path(std::string_view windows_path, const fs::path& prefix) {
    // Only a drive letter, colon and backslash will do: "C:game.exe" and network paths starting
    // with two backslashes give nothing.
    if (windows_path.size() < 3 || windows_path[1] != ':' || windows_path[2] != '\\') return std::nullopt;
    const char letter = windows_path[0];
    const bool upper = letter >= 'A' && letter <= 'Z';
    if (!upper && !(letter >= 'a' && letter <= 'z')) return std::nullopt;
    // A slash inside a component would be split again as a Linux path, and a NUL would cut the
    // name short in system calls.
    if (windows_path.find('/') != std::string_view::npos || windows_path.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }

    std::vector<std::string> components;
    std::string_view rest = windows_path.substr(3);
    while (!rest.empty()) {
        const auto end = rest.find('\\');
        const std::string_view component = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (component.empty() || component == ".") continue;
        if (component == "..") {
            // ".." is resolved on the text, and at the drive root it is dropped, so it cannot
            // climb out of the drive.
            if (!components.empty()) components.pop_back();
            continue;
        }
        components.emplace_back(component);
    }

    const char drive = upper ? static_cast<char>(letter - 'A' + 'a') : letter;
    // For example, C:\Games\..\App\.\run.exe becomes dosdevices/c:/App/run.exe under the prefix,
    // with the case of App and run.exe adapted to the disk.
    fs::path mapped = prefix / "dosdevices" / (std::string(1, drive) + ":");
    // Order matters: a component is looked up in the folder already resolved for those before it.
    // Once one is missing, the rest keep their given spelling, so the result need not exist.
    for (const auto& component : components) mapped = resolve_component(mapped, component);
    return mapped;
}

}  // namespace qel::platform
