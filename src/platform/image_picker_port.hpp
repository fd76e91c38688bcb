#pragma once
// The desktop's open-file dialog for one picture, as the sky face picking uses it. The desktop mode gives the
// toolkit's dialog; tests give a fake that answers at once.

#include <filesystem>
#include <optional>
#include <string_view>

#include "support/app_error.hpp"

namespace qel::platform {

class ImagePickerPort {
public:
    virtual ~ImagePickerPort() = default;

    // Shows the dialog for a PNG or JPEG picture, owned by `owner` (the toolkit's window object of the calling
    // window), and waits until the user closes it. Nothing when the user cancelled, else the chosen local file.
    // IMAGE_PICKER_FAILED when the dialog cannot be shown or its answer cannot be had; never called on the
    // thread that runs the dialog.
    virtual Result<std::optional<std::filesystem::path>> pick_image(void* owner) = 0;

protected:
    ImagePickerPort() = default;
    ImagePickerPort(const ImagePickerPort&) = default;
    ImagePickerPort& operator=(const ImagePickerPort&) = default;
};

}  // namespace qel::platform
