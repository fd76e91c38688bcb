#pragma once
// The sky commands: skybox_read, synchronous (sync_command_helpers.hpp), and the two asynchronous ones
// (async_task.hpp), picking the picture of one face in the desktop's file dialog, and applying or restoring the
// player's sky textures. All answer the SkyState (the pick also null when cancelled).

#include <expected>
#include <memory>

#include "app/commands/async_command_helpers.hpp"
#include "platform/image_picker_port.hpp"
#include "shell/responder.hpp"
#include "shell/shell.hpp"

namespace qel::app {

// The file dialog the pick shows, registered with the shell's state by the desktop start-up (tests register a
// fake). Without one, a pick answers IMAGE_PICKER_FAILED.
using RegisteredImagePicker = std::shared_ptr<platform::ImagePickerPort>;

// Answers the SkyState of the data folder, read under the state lock.
void skybox_read(shell::Shell& shell, const shell::Invocation& invocation, shell::Responder& responder);

// face: the face id. Answers the SkyState, null when cancelled, the work's AppError, or IMAGE_PICKER_FAILED when
// the calling window has no native handle, no dialog is registered, or the work cannot complete.
void skybox_pick(shell::Shell& shell, shell::Invocation invocation, shell::Responder responder);

// restore: apply (false) or restore (true) the sky textures. Answers the SkyState, the work's AppError, or
// SKY_CHANGE_FAILED when the work cannot complete.
void skybox_change(shell::Shell& shell, shell::Invocation invocation, shell::Responder responder);

// `window`, `state`, `face`; the data folder copied under the state lock; then the calling window's handle.
std::expected<TaskWork, TaskRefusal> skybox_pick_body(shell::Shell& shell, const shell::Invocation& invocation,
                                                      const AsyncServices& services);

// The change inputs (async_command_helpers.hpp), then the sky change.
std::expected<TaskWork, TaskRefusal> skybox_change_body(shell::Shell& shell, const shell::Invocation& invocation,
                                                        const AsyncServices& services);

}  // namespace qel::app
