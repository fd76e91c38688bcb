#pragma once
// What the page sees of the sky: the six prepared faces as PNG data addresses, whether the player's textures are
// replaced now, and the fixed note on what the replacement reaches. Built fresh from the files on every call.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/app_error.hpp"

namespace qel::infra {

inline constexpr std::string_view sky_scope = "default_sky_only_not_all_experiences";
inline constexpr std::string_view sky_face_data_prefix = "data:image/png;base64,";
// A stored face larger than this is refused on reading.
inline constexpr std::uint64_t stored_face_cap = 4ull * 1024 * 1024;

struct SkyState {
    std::array<std::optional<std::string>, 6> faces;  // in the order of sky_face_ids; the data address or null
    bool applied = false;
    std::string scope{sky_scope};
};

// {"faces":[...],"applied":...,"scope":"..."}, compact.
std::string sky_state_to_json(const SkyState& state);

// A face whose file cannot be reached is null; an existing one that cannot be read (too large, a link on the way,
// unreadable) ends the whole reading with that error. `applied` is whether applied.json can be reached.
Result<SkyState> read_skybox_status(const std::filesystem::path& data_dir);

}  // namespace qel::infra
