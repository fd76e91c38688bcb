#pragma once
// The one entry of page commands: selects the command by its name and runs it on the main thread (synchronous
// commands) or hands the whole call to a task (asynchronous ones). A name it does not serve is left to the shell,
// which answers "Command {} not found".

#include <span>
#include <string_view>

#include "shell/responder.hpp"
#include "shell/shell.hpp"

namespace qel::app {

// Answers by the time it returns, exactly once.
using SyncCommand = void (*)(shell::Shell& shell, const shell::Invocation& invocation, shell::Responder& responder);
// Takes the call over, unread, and answers from its task later.
using AsyncCommand = void (*)(shell::Shell& shell, shell::Invocation invocation, shell::Responder responder);

struct CommandRow {
    std::string_view name;
    SyncCommand sync = nullptr;
    AsyncCommand async = nullptr;
};

// The served commands, by name length and, within one length, in the order in which names are compared.
std::span<const CommandRow> command_table();

// The row whose name equals `name` byte for byte: only rows of the same length are compared, in table order.
const CommandRow* select_command(std::string_view name);

// True when the name is served: a synchronous command has answered by now, an asynchronous one has taken the
// invocation and the responder over. False leaves both untouched and unanswered.
bool dispatch_invoke(shell::Shell& shell, shell::Invocation& invocation, shell::Responder& responder);

// The shell's command handler: dispatch_invoke, then "Command {} not found" for a name it did not handle.
// Nothing thrown below it leaves it; a call it could not finish is answered by the responder itself.
void handle_invocation(shell::Shell& shell, shell::Invocation invocation, shell::Responder responder) noexcept;

}  // namespace qel::app
