#pragma once
// The synchronous fast-flag commands (sync_command_helpers.hpp). Neither takes the application-state lock, so
// both keep answering once it is poisoned.

#include "shell/responder.hpp"
#include "shell/shell.hpp"

namespace qel::app {

void fastflags_validate(shell::Shell& shell, const shell::Invocation& invocation, shell::Responder& responder);
void fastflags_get_definitions(shell::Shell& shell, const shell::Invocation& invocation,
                               shell::Responder& responder);

}  // namespace qel::app
