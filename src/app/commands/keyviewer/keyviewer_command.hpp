#pragma once
// The page command keyviewer_read, which only the key-viewer window's own page may call: it answers the current
// KeyViewerState and lays the calling window out from it.

#include <memory>

#include "infrastructure/keyviewer/pressed_keys.hpp"
#include "platform/input_state.hpp"
#include "shell/responder.hpp"
#include "shell/shell.hpp"

namespace qel::app {

// Where keyviewer_read reads keys and the foreground from. Registered by tests; when absent, the process's own
// connection to the desktop, opened at the first call (and again later while it cannot be opened).
struct RegisteredKeyInput {
    std::shared_ptr<platform::InputState> input;
    infra::ProcessStartTime started_at;  // empty: the system's creation times
};

void keyviewer_read(shell::Shell& shell, const shell::Invocation& invocation, shell::Responder& responder);

}  // namespace qel::app
