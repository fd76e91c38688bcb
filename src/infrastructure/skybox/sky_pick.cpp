/*
 * Runs the picker and passes the chosen file to the face preparation. Three outcomes stay apart:
 * an error from either step, an empty optional for a cancelled dialog, and the new state.
 */
#include "infrastructure/skybox/sky_pick.hpp"

#include "infrastructure/skybox/sky_face_image.hpp"

namespace qel::infra {

Result<std::optional<SkyState>> skybox_pick_blocking(const std::filesystem::path& data_dir, std::string_view face_id,
                                                     void* owner_window, platform::ImagePickerPort& picker) {
    auto picked = picker.pick_image(owner_window);
    if (!picked) return fail(picked.error());
    if (!*picked) return std::optional<SkyState>();
    auto state = prepare_sky_face_image(data_dir, face_id, **picked);
    if (!state) return fail(state.error());
    return std::optional<SkyState>(std::move(*state));
}

}  // namespace qel::infra
