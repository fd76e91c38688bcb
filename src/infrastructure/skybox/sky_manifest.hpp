#pragma once
// The record of what was written into the player's sky textures ("applied.json" in the skybox folder). It is
// written ahead of every change as a pending record naming both the old and the new content of each texture, so
// that an interrupted change can be recognised and repaired by a restore.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::infra {

inline constexpr std::uint64_t sky_manifest_cap = 8192;

struct SkyManifest {
    std::string version;                // the version folder whose textures were changed
    std::vector<std::string> original;  // digests of the six backups
    std::vector<std::string> written;   // digests of the six textures the last change wrote
    bool pending = false;               // a change was started and not yet committed
    std::vector<std::string> before;    // digests of the textures just before the pending change; else empty
};

// An object holding "version", "original" and "written" (absent "pending" is false, absent "before" empty; other
// keys ignored, a repeated key refused), or an array of the five values in that order, the last two optional.
// Only white space after it. Nothing for anything else. List lengths are not checked here.
std::optional<SkyManifest> parse_sky_manifest(std::string_view text);

// Compact JSON, the keys in the order of the record; nothing when it cannot be written as JSON.
std::optional<std::string> serialize_sky_manifest(const SkyManifest& manifest);

}  // namespace qel::infra
