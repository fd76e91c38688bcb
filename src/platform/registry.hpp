#pragma once
// A read-only view of the few registry keys the launcher looks at. A reader returns, for one root, the keys asked
// for that exist, with their values as the registry stores them (type number and raw bytes; strings as UTF-16LE
// with their terminating zero), and says whether the root's store could be read at all.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qel::platform {

enum class RegistryRoot { current_user, local_machine };

// Value types by their registry numbers.
inline constexpr std::uint32_t registry_type_string = 1;         // REG_SZ
inline constexpr std::uint32_t registry_type_expand_string = 2;  // REG_EXPAND_SZ
inline constexpr std::uint32_t registry_type_binary = 3;         // REG_BINARY
inline constexpr std::uint32_t registry_type_dword = 4;          // REG_DWORD
inline constexpr std::uint32_t registry_type_multi_string = 7;   // REG_MULTI_SZ

struct RegistryValue {
    std::string name;  // UTF-8; the empty name is the key's default value
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;

    bool operator==(const RegistryValue&) const = default;
};

struct RegistryKey {
    std::vector<RegistryValue> values;

    // Value names are compared ignoring the case of ASCII letters, as the registry does.
    const RegistryValue* find_value(std::string_view name) const;
};

enum class RegistryStoreState {
    ok,          // read completely
    missing,     // the store does not exist: no key is registered
    unreadable,  // the store exists but could not be read or is not well formed
};

struct RegistrySnapshot {
    RegistryStoreState state = RegistryStoreState::missing;
    // The requested keys that exist, each under the path it was asked by.
    std::vector<std::pair<std::string, RegistryKey>> keys;

    // Key paths are compared ignoring the case of ASCII letters.
    const RegistryKey* find_key(std::string_view path) const;
};

// The text of a string value (REG_SZ, REG_EXPAND_SZ or REG_MULTI_SZ) as UTF-8: unpaired surrogates become U+FFFD,
// trailing zero units are dropped, and in a multi-string every inner zero unit becomes a line feed. A trailing odd
// byte is ignored. Other types give nothing.
std::optional<std::string> registry_string_text(const RegistryValue& value);

}  // namespace qel::platform
