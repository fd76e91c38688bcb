#pragma once
// Read-only access to Wine's registry hive files (user.reg for the current user, system.reg for the machine).
// A hive is read line by line and only the values asked for of the keys asked for are kept, so a large hive, or
// a requested key of any number of values, costs time, not memory.
//
// The format: the line "WINE REGISTRY Version 2", then sections "[Key\\Path] timestamp" whose lines are values
// (`@=` for the default value, `"name"=` for the others) or options ("#time=", "#class=", "#link") and comments
// (";"). Data: `"text"` (REG_SZ), `str(N):"text"` (type N), `dword:XXXXXXXX`, `hex:` and `hex(N):` byte lists
// that may continue on the next lines after a trailing backslash. Quoted texts use C-like escapes: \\ \" \n \t
// \r \a \b \e \f \v, \x with up to four hex digits (one UTF-16 unit), \ and up to three octal digits; any other
// escaped character stands for itself; other bytes are UTF-8.
//
// A missing file is a registry without keys; a file that cannot be read, is too large, does not start with the
// header, has a broken section line, or holds a malformed line inside a requested key is unreadable. Lines Wine's
// own loader would skip are skipped elsewhere.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "platform/installation_detection.hpp"
#include "platform/registry.hpp"

namespace qel::platform {

// Hives of a well-used prefix run to tens of MiB; anything beyond this is not a hive Wine wrote.
inline constexpr std::uint64_t max_wine_hive_bytes = 128ull * 1024 * 1024;
// Longest line kept for parsing; longer lines are fine only where their content is not needed.
inline constexpr std::size_t max_wine_hive_line_bytes = 1024 * 1024;

// Of each key in `key_paths` that exists, the values named in `value_names` (names compared ignoring ASCII case);
// by default the values a protocol check reads. A value asked for holds at most `max_wine_hive_line_bytes` of
// data, as one line can give it; a longer one makes the hive unreadable.
RegistrySnapshot parse_wine_hive(std::string_view text, std::span<const std::string> key_paths,
                                 std::span<const std::string> value_names = protocol_registry_values());

RegistrySnapshot read_wine_hive(const std::filesystem::path& file, std::span<const std::string> key_paths,
                                std::span<const std::string> value_names = protocol_registry_values(),
                                std::uint64_t max_bytes = max_wine_hive_bytes);

// <prefix>/user.reg or <prefix>/system.reg.
std::filesystem::path wine_hive_file(const std::filesystem::path& prefix, RegistryRoot root);

}  // namespace qel::platform
