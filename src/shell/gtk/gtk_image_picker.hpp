#pragma once
// The desktop's open-file dialog for a sky picture: a GtkFileChooserDialog transient for and modal to the
// calling window, shown on the main loop while the asking worker waits for its answer. Only the desktop mode,
// which loads the toolkit, uses it.

#include <memory>

#include "platform/image_picker_port.hpp"

namespace qel::shell {

std::shared_ptr<platform::ImagePickerPort> gtk_image_picker();

}  // namespace qel::shell
