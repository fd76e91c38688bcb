#pragma once
// The two values of the player's GlobalBasicSettings_13.xml that the graphics preset edits, read and replaced
// in one pass that copies every other byte of the document unchanged.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/app_error.hpp"

namespace qel::infra {

// The frame-rate cap and the graphics quality level, as found in the player's file or kept for a restore.
struct Values {
    std::uint32_t cap = 0;
    std::uint32_t quality = 0;

    bool operator==(const Values&) const = default;
};

// The largest values the player's file may hold; anything above means its format is not the one known here.
inline constexpr std::uint32_t max_framerate_cap = 1000;
inline constexpr std::uint32_t max_quality_level = 10;

struct RewrittenSettings {
    std::string bytes;  // the document as written back
    Values found;       // the values the document held
};

// Reads the document's `int name="FramerateCap"` and `token name="SavedQualityLevel"` values and, when
// `new_values` is given, writes them in place of the old ones (bare decimal digits, the old text with its
// whitespace dropped). Everything else is copied byte for byte, except that a leading byte-order mark is dropped
// and an end tag loses the whitespace before its `>`.
//
// ROBLOX_SETTINGS_FORMAT_CHANGED when the document is not well-formed, holds a DOCTYPE, lacks either value or
// holds one twice, holds a value that is not a decimal number of 32 bits or is above the maximum, or gives a
// value in a form that rewriting would change: a reference, CDATA or further non-blank text inside a value's
// element (`6&#48;` reads as 6 but would be written as `240&#48;`), or an element nested in it before its value.
// SETTINGS_WRITE_FAILED when the output cannot be built in memory.
Result<RewrittenSettings> rewrite_global_basic_settings(std::string_view document,
                                                        std::optional<Values> new_values = std::nullopt);

}  // namespace qel::infra
