#pragma once
// The synchronous page commands. Each reads its inputs in its fixed order (an unreadable one rejects the call
// before anything else happens), takes the application-state lock for its whole body where it needs the state,
// releases it, and only then answers: exactly once, with the JSON text of its result or with the work's error.
// All of them run on the shell's main thread.

#include "shell/responder.hpp"
#include "shell/shell.hpp"

namespace qel::app {

void app_bootstrap(shell::Shell& shell, const shell::Invocation& invocation, shell::Responder& responder);
void app_update_settings(shell::Shell& shell, const shell::Invocation& invocation, shell::Responder& responder);
void library_save_game(shell::Shell& shell, const shell::Invocation& invocation, shell::Responder& responder);
void library_remove_game(shell::Shell& shell, const shell::Invocation& invocation, shell::Responder& responder);
void roblox_detect_installation(shell::Shell& shell, const shell::Invocation& invocation,
                                shell::Responder& responder);
// The launch and the official pages hold the state lock across the detection, the opening and the record.
void roblox_launch_experience(shell::Shell& shell, const shell::Invocation& invocation,
                              shell::Responder& responder);
void roblox_open_official(shell::Shell& shell, const shell::Invocation& invocation, shell::Responder& responder);
void skybox_read(shell::Shell& shell, const shell::Invocation& invocation, shell::Responder& responder);
// These three never take the application-state lock, so they keep answering once it is poisoned.
void fastflags_validate(shell::Shell& shell, const shell::Invocation& invocation, shell::Responder& responder);
void fastflags_get_definitions(shell::Shell& shell, const shell::Invocation& invocation,
                               shell::Responder& responder);
// Reads the runtime's own locks inside, never while holding the application-state lock.
void performance_get_snapshot(shell::Shell& shell, const shell::Invocation& invocation,
                              shell::Responder& responder);

}  // namespace qel::app
