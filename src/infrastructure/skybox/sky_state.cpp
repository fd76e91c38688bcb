/*
 * Builds the sky state from the files in the data folder and renders it as JSON. Faces keep the
 * index of sky_face_ids throughout, so a missing one leaves a null in its place and does not
 * shorten the list.
 */
#include "infrastructure/skybox/sky_state.hpp"

#include <system_error>

#include <nlohmann/json.hpp>

#include "infrastructure/player_files.hpp"
#include "infrastructure/skybox/sky_faces.hpp"
#include "support/base64.hpp"

namespace qel::infra {

namespace {

namespace fs = std::filesystem;

// Whether the file's metadata can be read, following links.
bool reachable(const fs::path& path) {
    std::error_code error;
    const auto status = fs::status(path, error);
    return !error && fs::exists(status);
}

}  // namespace

std::string sky_state_to_json(const SkyState& state) {
    nlohmann::ordered_json value = nlohmann::ordered_json::object();
    auto faces = nlohmann::ordered_json::array();
    for (const auto& face : state.faces) faces.push_back(face ? nlohmann::ordered_json(*face) : nullptr);
    value["faces"] = std::move(faces);
    value["applied"] = state.applied;
    value["scope"] = state.scope;
    return value.dump();
}

Result<SkyState> read_skybox_status(const fs::path& data_dir) {
    SkyState state;
    for (std::size_t i = 0; i < sky_face_ids.size(); ++i) {
        const fs::path path = sky_face_image_path(data_dir, sky_face_ids[i]);
        // Tested before reading, so that an absent face is a null while a failed read of a present
        // one is an error.
        if (!reachable(path)) continue;
        auto bytes = read_file_capped(path, stored_face_cap, data_dir);
        if (!bytes) return fail(bytes.error());
        state.faces[i] = std::string(sky_face_data_prefix) + support::base64_encode(*bytes);
    }
    // The record is not parsed here, so a pending one also counts as applied.
    state.applied = reachable(sky_manifest_path(data_dir));
    return state;
}

}  // namespace qel::infra
