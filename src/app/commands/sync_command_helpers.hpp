#pragma once
// What the synchronous page commands share. Each reads its inputs in its fixed order (an unreadable one rejects
// the call before anything else happens), takes the application-state lock for its whole body where it needs the
// state, releases it, and only then answers: exactly once, with the JSON text of its result or with the work's
// error. All of them run on the shell's main thread.

#include <exception>
#include <string>
#include <utility>

#include "app/state/app_state.hpp"
#include "shell/responder.hpp"
#include "support/app_error.hpp"

namespace qel::app {

// Runs `body` on the locked state and gives its result once the lock is released again, on every path. A
// poisoned lock gives APPLICATION_STATE_UNAVAILABLE and `body` does not run.
template <class Body>
auto with_locked_state(SharedAppState& state, Body&& body) -> decltype(body(std::declval<AppState&>())) {
    auto guard = lock_app_state(state);
    if (!guard) return fail(guard.error());
    return body(**guard);
}

// Resolves with the text `write` gives; a writer that cannot write the value rejects with its message instead.
template <class Write>
void answer_with(shell::Responder& responder, Write&& write) {
    std::string text;
    try {
        text = write();
    } catch (const std::exception& error) {
        responder.reject_text(error.what());
        return;
    } catch (...) {
        responder.reject_text("Command " + responder.command() + " produced an invalid result");
        return;
    }
    responder.resolve(text);
}

}  // namespace qel::app
