/*
 * Answers the key-viewer page with the current key state and lays out its window from that same
 * state. keyviewer_read checks the caller, finds the runtime, picks the source of key input, and
 * leaves the reading to keyviewer_read_body.
 */
#include "app/commands/keyviewer/keyviewer_command.hpp"

#include "app/commands/keyviewer/keyviewer_state.hpp"
#include "app/state/registered_state.hpp"
#include "app/workers/keyviewer_window.hpp"

namespace qel::app {

namespace {

// The command runs on the main thread only, so the connection needs no lock of its own here.
platform::InputState* desktop_input() {
    // The holder is never freed, so no destructor closes the connection during process exit. While
    // it is empty, each call tries to open it again, and a failed attempt returns null.
    static std::unique_ptr<platform::InputState>* input = new std::unique_ptr<platform::InputState>;  // whole run
    if (!*input) *input = platform::open_input_state();
    return input->get();
}

infra::KeyReadPorts key_read_ports(shell::Shell& shell) {
    // The registered object keeps ownership; the ports carry only a raw pointer to its input.
    if (const auto* registered = shell.state().try_get<RegisteredKeyInput>()) {
        return {registered->input.get(), registered->started_at};
    }
    return {desktop_input(), {}};
}

}  // namespace

void keyviewer_read(shell::Shell& shell, const shell::Invocation& invocation, shell::Responder& responder) {
    // Checked before anything else, so a call from another window reads no state and moves no
    // window.
    if (invocation.window_label != keyviewer_window_label) return responder.reject(new_app_error("PERMISSION_DENIED"));
    auto runtime = runtime_arg(invocation.command, shell);
    if (!runtime) return responder.reject_text(runtime.error());
    if (!(*runtime)->shared) return responder.reject(new_app_error("APPLICATION_STATE_UNAVAILABLE"));

    auto state = keyviewer_read_body(*(*runtime)->shared, key_read_ports(shell));
    if (!state) return responder.reject(state.error());
    layout_keyviewer_window(shell, invocation.window_label, *state);
    std::string text;
    try {
        text = keyviewer_state_to_json(*state);
    } catch (...) {
        return responder.reject_text("Command " + responder.command() + " produced an invalid result");
    }
    // Outside the try block, so an exception from resolve cannot lead to a second answer.
    responder.resolve(text);
}

}  // namespace qel::app
