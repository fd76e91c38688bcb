#pragma once
// Finding the installed official player and checking its launch protocols. Every call searches the disk, reads
// the registry and verifies every candidate anew; nothing is cached and nothing is written.
//
// The operating system is reached only through an `InstallationProbe`, so the same search runs over a Wine
// prefix in production and over temporary folders with a fake signature check in tests.

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/installation_status.hpp"
#include "platform/official_signature.hpp"
#include "platform/registry.hpp"
#include "support/app_error.hpp"

namespace qel::platform {

// The value of an environment variable as operating-system bytes, or nothing when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;
using SignatureVerifier = std::function<Result<VerifiedFile>(const std::filesystem::path& path)>;
// Reads the listed keys of one registry root in one pass, keeping of each only the values named (ignoring ASCII
// case).
using RegistryReader = std::function<RegistrySnapshot(RegistryRoot root, std::span<const std::string> key_paths,
                                                      std::span<const std::string> value_names)>;
// The local file a Windows drive-letter path names, or nothing when it cannot be mapped.
using WindowsPathMapper = std::function<std::optional<std::filesystem::path>(std::string_view windows_path)>;

struct InstallationProbe {
    EnvironmentLookup environment;
    SignatureVerifier verify;
    RegistryReader read_registry;
    WindowsPathMapper map_windows_path;
};

enum class ProtocolRegistration { not_registered = 0, verified = 1, unverifiable = 2 };

// "<variable>/Roblox/Versions" for each search-root variable that is set, in order. An empty value is used as it
// stands and gives the relative folder.
std::vector<std::filesystem::path> player_search_roots(const EnvironmentLookup& environment);

// The verified player executable; nothing when none is installed; OFFICIAL_PLAYER_UNVERIFIED when candidates
// exist but none passes, or when a folder, entry or candidate could not be read.
Result<std::optional<VerifiedFile>> find_official_player(const InstallationProbe& probe);

// The registry keys a protocol check reads: the protocol key and its open-command subkey.
std::vector<std::string> protocol_registry_keys(std::string_view protocol);
// The values it reads of them: the protocol marker and the default value (the command).
std::vector<std::string> protocol_registry_values();

// The program path of a handler's command text: a double-quoted Windows drive-letter path, at most 4096 bytes of
// text without control characters, naming one of the two accepted executables; the closing quote ends the text
// or is followed by a blank. Nothing when the command does not have that form.
std::optional<std::string> protocol_command_program(std::string_view command);

// The check of one protocol within keys already read from one root.
ProtocolRegistration check_protocol_registration(const InstallationProbe& probe, const RegistrySnapshot& keys,
                                                 std::string_view protocol);
// The same check reading the root itself.
ProtocolRegistration check_protocol_registration(const InstallationProbe& probe, RegistryRoot root,
                                                 std::string_view protocol);

// Never fails: a search error is `unknown`, registry trouble makes `protocolRegistered` false.
InstallationStatus detect_installation(const InstallationProbe& probe) noexcept;

// The version folder holding the verified player, nothing when none is installed, or the search's error.
Result<std::optional<std::filesystem::path>> find_player_directory(const InstallationProbe& probe);

// Whether the file passes the official signature check; the handle is released at once.
bool has_official_signature(const InstallationProbe& probe, const std::filesystem::path& path);

}  // namespace qel::platform
