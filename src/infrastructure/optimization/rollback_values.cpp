/*
 * Converts the two rollback values to a compact JSON object and back. Parsing accepts an object or
 * an array and passes both shapes through the same 32-bit check into two optionals, which must
 * both be filled at the end. Whether the numbers stay within the player's maximums is not decided
 * here: read_rollback checks that on the result.
 */
#include "infrastructure/optimization/rollback_values.hpp"

#include <cstdint>
#include <limits>

#include "support/strict_json.hpp"

namespace qel::infra {

namespace {

std::optional<std::uint32_t> u32_of(const support::JsonValue& value) {
    if (value.kind != support::JsonKind::unsigned_integer) return std::nullopt;
    // Without this test the cast would wrap: 4294967296 would come back as 0.
    if (value.unsigned_integer > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(value.unsigned_integer);
}

}  // namespace

std::string serialize_rollback_values(const Values& values) {
    return "{\"cap\":" + std::to_string(values.cap) + ",\"quality\":" + std::to_string(values.quality) + "}";
}

std::optional<Values> parse_rollback_values(std::string_view text) {
    auto document = support::read_strict_json(text);
    if (!document) return std::nullopt;

    std::optional<std::uint32_t> cap, quality;
    if (document->is_array()) {
        if (document->elements.size() != 2) return std::nullopt;
        cap = u32_of(document->elements[0]);
        quality = u32_of(document->elements[1]);
    } else if (document->is_object()) {
        bool cap_seen = false, quality_seen = false;
        for (const auto& member : document->members) {
            const bool is_cap = member.key == "cap";
            if (!is_cap && member.key != "quality") continue;  // keys of other versions are ignored
            bool& seen = is_cap ? cap_seen : quality_seen;
            if (seen) return std::nullopt;
            seen = true;
            auto value = u32_of(member.value);
            if (!value) return std::nullopt;
            (is_cap ? cap : quality) = value;
        }
    }
    // Also catches a document that is neither array nor object, since nothing has filled the two
    // values then.
    if (!cap || !quality) return std::nullopt;
    return Values{*cap, *quality};
}

}  // namespace qel::infra
