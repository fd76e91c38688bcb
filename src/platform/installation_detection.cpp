/*
 * Answers whether the official player is installed and whether its launch protocols work, reaching
 * the signature check, the registry and the path mapping through callbacks of the probe. The
 * search gathers candidate executables from the version folders, puts the newest first and hands
 * back the first one that verifies. Detection runs that search first and looks at the protocols
 * only once a player was found, trying the user's registry before the machine's. Something that
 * could not be read is remembered apart from something that is absent, so an unreadable folder
 * gives an unknown answer and not "not installed".
 */
#include "platform/installation_detection.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

#include "domain/official_installation.hpp"
#include "support/text_rules.hpp"

namespace qel::platform {

namespace fs = std::filesystem;

namespace {

bool is_ascii_letter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A Versions folder that does not exist is no trouble; one that exists but cannot be listed is. A path whose
// parent is a file counts as missing, a root that is itself a file does not.
bool is_missing_folder(const fs::path& folder, const std::error_code& ec) {
    if (ec == std::errc::no_such_file_or_directory) return true;
    if (ec == std::errc::not_a_directory) {
        // Opening a listing fails with the same code whether the folder itself or one of its
        // parents is a file, so a second look is needed. With "Roblox" as a file, the status of
        // "Roblox/Versions" is not_found and the root counts as missing; with "Versions" as a
        // file, the status is that of a file and the caller notes trouble.
        std::error_code status_ec;
        return fs::status(folder, status_ec).type() == fs::file_type::not_found;
    }
    return false;
}

fs::file_time_type unix_epoch_file_time() {
    // The file clock's own epoch is up to the implementation, so a default-constructed file time
    // need not mean 1970; converting system time zero does.
    return std::chrono::file_clock::from_sys(std::chrono::sys_seconds{});
}

}  // namespace

std::vector<fs::path> player_search_roots(const EnvironmentLookup& environment) {
    std::vector<fs::path> roots;
    // Calling an empty std::function would throw. Without a lookup there are no roots, and the
    // search then ends as not installed.
    if (!environment) return roots;
    for (const auto variable : domain::player_search_root_variables) {
        const auto value = environment(variable);
        if (!value) continue;
        roots.push_back(fs::path(*value) / domain::player_versions_components[0] / domain::player_versions_components[1]);
    }
    return roots;
}

Result<std::optional<VerifiedFile>> find_official_player(const InstallationProbe& probe) {
    // The write time stays at its default until the sort needs it, which is only when there are
    // two or more candidates.
    struct Candidate {
        fs::path path;
        fs::file_time_type written;
    };
    std::vector<Candidate> candidates;
    // Set when something could not be looked at. It never stops a verified player from being
    // returned; it only decides the answer when the list of candidates is empty.
    bool trouble = false;

    for (const auto& root : player_search_roots(probe.environment)) {
        std::error_code ec;
        fs::directory_iterator entries(root, ec);
        if (ec) {
            if (!is_missing_folder(root, ec)) trouble = true;
            continue;
        }
        // Counts entries whether or not their names match, so a crowded folder cannot prolong the
        // search. Entries past the bound are not looked at and do not count as trouble.
        std::size_t seen = 0;
        while (entries != fs::directory_iterator() && seen < domain::version_folder_entries_per_root) {
            ++seen;
            const fs::path entry = entries->path();
            // Names that are not the ASCII pattern (invalid UTF-8 included) fall out here.
            if (domain::is_version_folder_name(entry.filename().native())) {
                fs::path candidate = entry / domain::player_executable_name;
                std::error_code status_ec;
                const auto status = fs::status(candidate, status_ec);
                // A missing file can set status_ec as well, so not_found has to be tested first.
                // In the other order a version folder without the executable would count as
                // trouble and turn "not installed" into an error.
                if (status.type() == fs::file_type::not_found) {
                    // no executable in this folder, or the entry is not a folder at all
                } else if (status_ec) {
                    trouble = true;
                } else if (status.type() != fs::file_type::directory) {
                    // Only folders are passed over (links are followed). A pipe, socket or device is a candidate
                    // that the signature check refuses without blocking on it, so it makes the answer unknown
                    // rather than not installed.
                    candidates.push_back(Candidate{std::move(candidate), {}});
                }
            }
            entries.increment(ec);
            // After a failed step the listing cannot go on, but the candidates found so far are
            // kept and the next root is still searched.
            if (ec) {
                trouble = true;
                break;
            }
        }
    }

    if (candidates.size() >= 2) {
        for (auto& candidate : candidates) {
            std::error_code time_ec;
            candidate.written = fs::last_write_time(candidate.path, time_ec);
            // A file whose time cannot be read stays a candidate, dated 1970, so it is tried after
            // files with an ordinary date.
            if (time_ec) candidate.written = unix_epoch_file_time();
        }
        // The stable sort keeps the order of discovery among equal times, and so the order of the
        // root variables. Times 10, 30, 30 become 30 (found first), 30, 10.
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const Candidate& a, const Candidate& b) { return a.written > b.written; });
    }
    // The same folder named by two variables (ProgramFiles and ProgramW6432) is verified once.
    candidates.erase(std::unique(candidates.begin(), candidates.end(),
                                 [](const Candidate& a, const Candidate& b) { return a.path == b.path; }),
                     candidates.end());
    // The cut follows the sort so that the oldest files are dropped. Made earlier, it would drop
    // whatever was listed last, possibly the current version.
    if (candidates.size() > domain::player_candidates_verified) candidates.resize(domain::player_candidates_verified);

    const bool had_candidates = !candidates.empty();
    if (probe.verify) {
        for (const auto& candidate : candidates) {
            // A refusal is not reported by itself; the next older candidate is tried. On success
            // the verified file is moved out, so the caller owns it from here.
            auto verified = probe.verify(candidate.path);
            if (verified) return std::optional<VerifiedFile>(std::move(*verified));
        }
    }
    // No candidate and no trouble gives an empty result. One refused candidate, or no candidate
    // but one unreadable root, gives the error. Without a verify callback any candidate ends in
    // the error too.
    if (!had_candidates && !trouble) return std::optional<VerifiedFile>();
    return fail("OFFICIAL_PLAYER_UNVERIFIED");
}

// The order is part of the contract: the check takes index 0 as the protocol key and index 1 as
// its command subkey.
std::vector<std::string> protocol_registry_keys(std::string_view protocol) {
    std::string key = std::string(domain::protocol_key_prefix) + std::string(protocol);
    std::string command = key + "\\" + std::string(domain::protocol_command_subkey);
    return {std::move(key), std::move(command)};
}

// The reader keeps only the values named here, so the list must cover each value the check looks
// up; one left out would make registered protocols unverifiable.
std::vector<std::string> protocol_registry_values() {
    return {std::string(domain::protocol_marker_value_name), std::string()};
}

std::optional<std::string> protocol_command_program(std::string_view command) {
    if (command.size() > domain::protocol_command_max_bytes || support::has_control_character(command)) return std::nullopt;

    if (!command.starts_with('"')) return std::nullopt;
    const auto closing = command.find('"', 1);
    if (closing == std::string_view::npos) return std::nullopt;
    // For the text "C:\a.exe" %1 with its quotes, the opening quote is at 0 and the closing one at
    // 9, so the program is the 8 characters from 1. The blank at 10 is accepted, and the text is
    // refused later because a.exe is neither accepted name.
    const auto program = command.substr(1, closing - 1);
    // Four characters are the least a drive path with a name can have, as in C:\x, and they keep
    // the reads of positions 0 to 2 below in bounds.
    if (program.size() < 4) return std::nullopt;
    if (closing + 1 < command.size() && command[closing + 1] != ' ') return std::nullopt;

    if (!is_ascii_letter(program[0]) || program[1] != ':' || program[2] != '\\') return std::nullopt;
    // The file name is split off at backslashes only, so a path that also uses slashes is refused
    // before that.
    if (program.find('/') != std::string_view::npos) return std::nullopt;

    // Position 2 is known to be a backslash, so rfind finds one, and C:\a\b.exe gives b.exe.
    const auto file_name = program.substr(program.rfind('\\') + 1);
    if (!support::equals_ascii_ignoring_case(file_name, domain::player_executable_name) &&
        !support::equals_ascii_ignoring_case(file_name, domain::player_launcher_executable_name)) {
        return std::nullopt;
    }
    return std::string(program);
}

ProtocolRegistration check_protocol_registration(const InstallationProbe& probe, const RegistrySnapshot& keys,
                                                 std::string_view protocol) {
    // Only a missing store or a missing protocol key gives not_registered, the one result that
    // lets detection turn to the machine-wide registry. Once the key exists, any defect in it
    // gives unverifiable, so a broken user registration is not covered up by a good machine-wide
    // one.
    switch (keys.state) {
        case RegistryStoreState::missing:
            return ProtocolRegistration::not_registered;
        case RegistryStoreState::unreadable:
            return ProtocolRegistration::unverifiable;
        case RegistryStoreState::ok:
            break;
    }
    const auto key_paths = protocol_registry_keys(protocol);
    const RegistryKey* key = keys.find_key(key_paths[0]);
    if (key == nullptr) return ProtocolRegistration::not_registered;

    // The marker's content is not used, but it must be a string.
    const RegistryValue* marker = key->find_value(domain::protocol_marker_value_name);
    if (marker == nullptr || !registry_string_text(*marker)) return ProtocolRegistration::unverifiable;

    const RegistryKey* command_key = keys.find_key(key_paths[1]);
    if (command_key == nullptr) return ProtocolRegistration::unverifiable;
    const RegistryValue* command_value = command_key->find_value("");
    if (command_value == nullptr) return ProtocolRegistration::unverifiable;
    const auto command = registry_string_text(*command_value);
    if (!command) return ProtocolRegistration::unverifiable;

    const auto program = protocol_command_program(*command);
    if (!program || !probe.map_windows_path) return ProtocolRegistration::unverifiable;
    const auto local = probe.map_windows_path(*program);
    if (!local || !probe.verify) return ProtocolRegistration::unverifiable;
    // Only the verdict matters: the verified file is released right here.
    return probe.verify(*local) ? ProtocolRegistration::verified : ProtocolRegistration::unverifiable;
}

ProtocolRegistration check_protocol_registration(const InstallationProbe& probe, RegistryRoot root,
                                                 std::string_view protocol) {
    if (!probe.read_registry) return ProtocolRegistration::unverifiable;
    const auto key_paths = protocol_registry_keys(protocol);
    // The temporary snapshot lives until the whole call has returned, so the key and value
    // pointers taken from it inside stay valid.
    return check_protocol_registration(probe, probe.read_registry(root, key_paths, protocol_registry_values()),
                                       protocol);
}

InstallationStatus detect_installation(const InstallationProbe& probe) noexcept {
    // The function is noexcept, so an exception from a callback or an allocation would end the
    // program if it left here; it becomes an unknown status instead.
    try {
        auto player = find_official_player(probe);
        if (!player) return InstallationStatus::unknown();
        if (!*player) return InstallationStatus::not_installed();

        // Each root's store is read at most once per detection, for both protocols together.
        std::vector<std::string> key_paths;
        for (const auto protocol : domain::launch_protocols) {
            for (auto& path : protocol_registry_keys(protocol)) key_paths.push_back(std::move(path));
        }
        const auto value_names = protocol_registry_values();
        // A missing reader is treated as an unreadable store, which makes the protocols
        // unverifiable rather than unregistered.
        const auto read = [&](RegistryRoot root) {
            return probe.read_registry ? probe.read_registry(root, key_paths, value_names)
                                       : RegistrySnapshot{RegistryStoreState::unreadable, {}};
        };
        // Filled on first use. The machine-wide store is not read at all when the user's own
        // registry has an entry for both protocols.
        std::optional<RegistrySnapshot> current_user;
        std::optional<RegistrySnapshot> local_machine;

        bool any_verified = false;
        bool any_unverifiable = false;
        for (const auto protocol : domain::launch_protocols) {
            if (!current_user) current_user = read(RegistryRoot::current_user);
            auto result = check_protocol_registration(probe, *current_user, protocol);
            // The machine-wide registration counts only where the user has none of their own.
            if (result == ProtocolRegistration::not_registered) {
                if (!local_machine) local_machine = read(RegistryRoot::local_machine);
                result = check_protocol_registration(probe, *local_machine, protocol);
            }
            any_verified = any_verified || result == ProtocolRegistration::verified;
            any_unverifiable = any_unverifiable || result == ProtocolRegistration::unverifiable;
        }
        // One verified and one unregistered protocol give true; one verified and one unverifiable
        // give false, and so do two unregistered ones.
        return InstallationStatus::installed(any_verified && !any_unverifiable);
    } catch (...) {
        return InstallationStatus::unknown();
    }
}

Result<std::optional<fs::path>> find_player_directory(const InstallationProbe& probe) {
    auto player = find_official_player(probe);
    if (!player) return std::unexpected(std::move(player.error()));
    if (!*player) return std::optional<fs::path>();
    // The path is copied out while the verified file is still held; the file itself is let go on
    // return, so the caller gets a folder and no hold on the executable.
    fs::path folder = (*player)->path().parent_path();
    if (folder.empty()) return std::optional<fs::path>();
    return std::optional<fs::path>(std::move(folder));
}

// A missing callback counts as no signature, and the reason for a refusal is dropped.
bool has_official_signature(const InstallationProbe& probe, const fs::path& path) {
    return probe.verify && probe.verify(path).has_value();
}

}  // namespace qel::platform
