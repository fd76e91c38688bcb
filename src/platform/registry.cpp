/*
 * Looks up keys and values by linear search and turns the raw bytes of string values into UTF-8.
 * Both lookups return the first match as a pointer into the snapshot's own vectors, valid only
 * while those are neither changed nor destroyed.
 */
#include "platform/registry.hpp"

#include "support/text_rules.hpp"

namespace qel::platform {

const RegistryValue* RegistryKey::find_value(std::string_view name) const {
    for (const auto& value : values) {
        if (support::equals_ascii_ignoring_case(value.name, name)) return &value;
    }
    return nullptr;
}

const RegistryKey* RegistrySnapshot::find_key(std::string_view path) const {
    for (const auto& [key_path, key] : keys) {
        if (support::equals_ascii_ignoring_case(key_path, path)) return &key;
    }
    return nullptr;
}

std::optional<std::string> registry_string_text(const RegistryValue& value) {
    if (value.type != registry_type_string && value.type != registry_type_expand_string &&
        value.type != registry_type_multi_string) {
        return std::nullopt;
    }
    std::vector<char16_t> units;
    units.reserve(value.data.size() / 2);
    for (std::size_t i = 0; i + 1 < value.data.size(); i += 2) {
        // Low byte first: the bytes 0x41 0x00 give 0x0041, "A".
        units.push_back(static_cast<char16_t>(value.data[i] | (value.data[i + 1] << 8)));
    }
    while (!units.empty() && units.back() == 0) units.pop_back();

    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        if (unit == 0 && value.type == registry_type_multi_string) {
            // The trailing zeros are already gone, so the units a 0 b 0 0 come out as "a", a line
            // feed and "b", with no line feed at the end.
            out += '\n';
        } else if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
                   units[i + 1] <= 0xDFFF) {
            // For example, 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            support::append_utf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            // Skips the low half just used, which would otherwise be taken for an unpaired
            // surrogate.
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            support::append_utf8(out, 0xFFFD);
        } else {
            support::append_utf8(out, unit);
        }
    }
    return out;
}

}  // namespace qel::platform
