#pragma once
// Picking the picture of one sky face: the dialog first (before the sky lock, so an open dialog holds nothing
// up), then the face preparation with the chosen file. Blocks while the dialog is open; never runs on the main
// thread.

#include <filesystem>
#include <optional>
#include <string_view>

#include "infrastructure/skybox/sky_state.hpp"
#include "platform/image_picker_port.hpp"
#include "support/app_error.hpp"

namespace qel::infra {

// Nothing when the user cancelled (the face id is not looked at, nothing is written); else the SkyState after
// the face was prepared from the chosen file, or the dialog's or the preparation's error.
Result<std::optional<SkyState>> skybox_pick_blocking(const std::filesystem::path& data_dir, std::string_view face_id,
                                                     void* owner_window, platform::ImagePickerPort& picker);

}  // namespace qel::infra
