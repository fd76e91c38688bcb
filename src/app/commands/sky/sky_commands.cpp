/*
 * Reads the sky state, lets the user pick a picture for one face, and applies or restores the
 * textures. The read is done directly under the state lock. The pick and the change only copy the
 * data folder and other inputs first, then hand back work that runs without the lock, so an open
 * file dialog or a slow file operation does not hold up other commands.
 */
#include "app/commands/sky/sky_commands.hpp"

#include <filesystem>
#include <string>
#include <utility>

#include "app/commands/command_args.hpp"
#include "app/commands/sync_command_helpers.hpp"
#include "app/state/registered_state.hpp"
#include "infrastructure/skybox/sky_change.hpp"
#include "infrastructure/skybox/sky_pick.hpp"
#include "infrastructure/skybox/sky_state.hpp"

namespace qel::app {

void skybox_read(shell::Shell& shell, const shell::Invocation& invocation, shell::Responder& responder) {
    auto state = state_arg(invocation.command, shell);
    if (!state) return responder.reject_text(state.error());

    // Only the reading of the data folder happens under the lock; the JSON is made from the
    // returned copy afterwards.
    auto sky =
        with_locked_state(**state, [](AppState& locked) { return infra::read_skybox_status(locked.data_dir); });
    if (!sky) return responder.reject(sky.error());
    answer_with(responder, [&] { return infra::sky_state_to_json(*sky); });
}

std::expected<TaskWork, TaskRefusal> skybox_pick_body(shell::Shell& shell, const shell::Invocation& invocation,
                                                      const AsyncServices&) {
    // The calling window comes with every call; only its handle, asked for below, can be missing.
    const std::string window = invocation.window_label;
    // The checks run in a fixed order and the first failure decides the refusal: state, then face,
    // then the data folder, then the window handle and picker. A call with a bad face is thus
    // refused for the face even if no picker is registered.
    auto state = state_arg(invocation.command, shell);
    if (!state) return std::unexpected(TaskRefusal(state.error()));
    auto face = read_text_arg(invocation.command, "face", invocation);
    if (!face) return std::unexpected(TaskRefusal(face.error()));
    auto data_dir = copy_from_state(**state, [](const AppState& locked) { return locked.data_dir; });
    if (!data_dir) return std::unexpected(std::move(data_dir.error()));

    void* owner = shell.native_window(window);
    // The lookup gives a pointer to a registered shared pointer, so two things are tested: that
    // one was registered at all, and that it is not empty.
    const auto* picker = shell.state().try_get<RegisteredImagePicker>();
    if (owner == nullptr || picker == nullptr || !*picker)
        return std::unexpected(TaskRefusal(new_app_error("IMAGE_PICKER_FAILED")));

    // The picker is captured as a shared pointer, which keeps the dialog object alive while the
    // work runs. The owner is a bare window handle that the work uses but does not own.
    return TaskWork([data_dir = std::move(*data_dir), face = std::move(*face), owner,
                     picker = *picker]() -> Result<JsonAnswer> {
        auto picked = infra::skybox_pick_blocking(data_dir, face, owner, *picker);
        if (!picked) return fail(picked.error());
        // Two layers are unpacked here: the result was checked above, and the value inside is
        // optional. An empty value means the user cancelled, which is a success answered with null
        // and not an error.
        return JsonAnswer([picked = std::move(*picked)] {
            return picked ? infra::sky_state_to_json(*picked) : std::string("null");
        });
    });
}

std::expected<TaskWork, TaskRefusal> skybox_change_body(shell::Shell& shell, const shell::Invocation& invocation,
                                                        const AsyncServices& services) {
    // The change inputs arrive with their refusal already made, so it is passed on unchanged.
    auto inputs = read_change_inputs(shell, invocation);
    if (!inputs) return std::unexpected(std::move(inputs.error()));

    // The work owns its copies of the folder, the direction and the sky environment, so it does
    // not depend on the invocation or the services still existing when it runs.
    return TaskWork([data_dir = std::move(inputs->data_dir), restore = inputs->restore,
                     environment = services.sky]() -> Result<JsonAnswer> {
        auto changed = infra::skybox_change_blocking(data_dir, restore, environment);
        if (!changed) return fail(changed.error());
        return JsonAnswer([changed = std::move(*changed)] { return infra::sky_state_to_json(changed); });
    });
}

void skybox_pick(shell::Shell& shell, shell::Invocation invocation, shell::Responder responder) {
    start_command_task(shell, std::move(invocation), std::move(responder), "IMAGE_PICKER_FAILED", &skybox_pick_body);
}

// Applying and restoring share this one command and the same fallback code; the restore flag read
// in the body is what tells them apart.
void skybox_change(shell::Shell& shell, shell::Invocation invocation, shell::Responder responder) {
    start_command_task(shell, std::move(invocation), std::move(responder), "SKY_CHANGE_FAILED",
                       &skybox_change_body);
}

}  // namespace qel::app
