/*
 * Converts the sky record between JSON text and SkyManifest. Reading goes through the strict JSON
 * reader into a value tree, and both accepted shapes, object and array, end in the same setter,
 * which picks the member by its index in one key table. Writing builds an ordered object, so that
 * the keys keep their order. A failure on either side comes back as an empty optional.
 */
#include "infrastructure/skybox/sky_manifest.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "support/strict_json.hpp"

namespace qel::infra {

namespace {

using support::JsonValue;

std::optional<std::string> text_of(const JsonValue& value) {
    if (!value.is_string()) return std::nullopt;
    return value.text;
}

// One element that is not a string refuses the whole list; an empty array gives an empty list.
std::optional<std::vector<std::string>> texts_of(const JsonValue& value) {
    if (!value.is_array()) return std::nullopt;
    std::vector<std::string> texts;
    texts.reserve(value.elements.size());
    for (const auto& element : value.elements) {
        auto text = text_of(element);
        if (!text) return std::nullopt;
        texts.push_back(std::move(*text));
    }
    return texts;
}

// A key's position is both the index set_member switches on and its place in the array form, so
// reordering the keys changes both.
constexpr std::array<std::string_view, 5> manifest_keys = {"version", "original", "written", "pending", "before"};

// Stores the value of key `index` into the record; false when it has the wrong type.
bool set_member(SkyManifest& manifest, std::size_t index, const JsonValue& value) {
    switch (index) {
        case 0: {
            auto text = text_of(value);
            if (!text) return false;
            manifest.version = std::move(*text);
            return true;
        }
        case 3:
            if (!value.is_boolean()) return false;
            manifest.pending = value.boolean;
            return true;
        // Indexes 1, 2 and 4 are the digest lists; 4 takes the last branch below.
        default: {
            auto texts = texts_of(value);
            if (!texts) return false;
            (index == 1 ? manifest.original : index == 2 ? manifest.written : manifest.before) = std::move(*texts);
            return true;
        }
    }
}

}  // namespace

std::optional<SkyManifest> parse_sky_manifest(std::string_view text) {
    auto document = support::read_strict_json(text);
    if (!document) return std::nullopt;

    SkyManifest manifest;
    std::array<bool, manifest_keys.size()> seen{};
    if (document->is_array()) {
        const auto count = document->elements.size();
        // Three to five elements: an array of three leaves `pending` false and `before` empty.
        if (count < 3 || count > manifest_keys.size()) return std::nullopt;
        for (std::size_t i = 0; i < count; ++i) {
            if (!set_member(manifest, i, document->elements[i])) return std::nullopt;
        }
        return manifest;
    }
    if (!document->is_object()) return std::nullopt;
    for (const auto& member : document->members) {
        std::size_t index = 0;
        while (index < manifest_keys.size() && manifest_keys[index] != member.key) ++index;
        if (index == manifest_keys.size()) continue;  // keys of other versions are ignored
        if (seen[index]) return std::nullopt;
        seen[index] = true;
        if (!set_member(manifest, index, member.value)) return std::nullopt;
    }
    // Only indexes 3 and 4, "pending" and "before", may be absent; they keep their defaults.
    if (!seen[0] || !seen[1] || !seen[2]) return std::nullopt;
    return manifest;
}

std::optional<std::string> serialize_sky_manifest(const SkyManifest& manifest) {
    try {
        nlohmann::ordered_json record;
        record["version"] = manifest.version;
        record["original"] = manifest.original;
        record["written"] = manifest.written;
        record["pending"] = manifest.pending;
        record["before"] = manifest.before;
        return support::to_compact_text(record);
    } catch (...) {
        // Text that is not UTF-8 cannot be written as JSON.
        return std::nullopt;
    }
}

}  // namespace qel::infra
