/*
 * Routes a page call to its command function through one constant table. handle_invocation owns
 * the invocation and the responder; dispatch_invoke looks up the row and either lends both to a
 * synchronous command or moves them into an asynchronous one. Which of the two happens depends on
 * which function pointer the row fills, and each row fills exactly one.
 */
#include "app/commands/dispatcher.hpp"

#include <utility>

#include "app/commands/fastflags/fastflags_commands.hpp"
#include "app/commands/keyviewer/keyviewer_command.hpp"
#include "app/commands/library/library_commands.hpp"
#include "app/commands/optimization/optimization_commands.hpp"
#include "app/commands/performance/performance_commands.hpp"
#include "app/commands/player/install_or_play_command.hpp"
#include "app/commands/player/player_commands.hpp"
#include "app/commands/player/player_session_commands.hpp"
#include "app/commands/settings/settings_commands.hpp"
#include "app/commands/sky/sky_commands.hpp"

namespace qel::app {

namespace {

// Names grouped by length; within a length in the order they are compared:
//   11: skybox_read, skybox_pick           13: skybox_change, app_bootstrap      14: keyviewer_read
//   15: player_sessions                    17: library_save_game                 18: fastflags_validate
//   19: optimization_change, app_update_settings, library_remove_game
//   20: player_request_close, roblox_open_official                               22: roblox_install_or_play
//   24: performance_get_snapshot, performance_open_monitor, roblox_launch_experience
//   25: fastflags_get_definitions          26: roblox_detect_installation
constexpr CommandRow rows[] = {
    {"skybox_read", &skybox_read},
    {"skybox_pick", nullptr, &skybox_pick},
    {"skybox_change", nullptr, &skybox_change},
    {"app_bootstrap", &app_bootstrap},
    {"keyviewer_read", &keyviewer_read},
    {"player_sessions", nullptr, &player_sessions},
    {"library_save_game", &library_save_game},
    {"fastflags_validate", &fastflags_validate},
    {"optimization_change", nullptr, &optimization_change},
    {"app_update_settings", &app_update_settings},
    {"library_remove_game", &library_remove_game},
    {"player_request_close", nullptr, &player_request_close},
    {"roblox_open_official", &roblox_open_official},
    {"roblox_install_or_play", nullptr, &roblox_install_or_play},
    {"performance_get_snapshot", &performance_get_snapshot},
    {"performance_open_monitor", nullptr, &performance_open_monitor},
    {"roblox_launch_experience", &roblox_launch_experience},
    {"fastflags_get_definitions", &fastflags_get_definitions},
    {"roblox_detect_installation", &roblox_detect_installation},
};

}  // namespace

// The span refers to an array with static storage, so it and pointers to its rows stay valid for
// the whole run.
std::span<const CommandRow> command_table() { return rows; }

// Matching is case-sensitive: "Skybox_read" has 11 characters, so it is compared with the two rows
// of that length, equals neither, and the result is null.
const CommandRow* select_command(std::string_view name) {
    for (const CommandRow& row : rows) {
        if (row.name.size() == name.size() && row.name == name) return &row;
    }
    return nullptr;
}

bool dispatch_invoke(shell::Shell& shell, shell::Invocation& invocation, shell::Responder& responder) {
    const CommandRow* row = select_command(invocation.command);
    if (!row) return false;
    // The asynchronous pointer is tested first; a row without one is taken to have a synchronous
    // function, so a new row that leaves both null would crash below.
    if (row->async) {
        // After this call the caller's invocation and responder are moved-from and must not be
        // used again. The row itself lives in the static table and is unaffected.
        row->async(shell, std::move(invocation), std::move(responder));
        return true;
    }
    row->sync(shell, invocation, responder);
    return true;
}

void handle_invocation(shell::Shell& shell, shell::Invocation invocation, shell::Responder responder) noexcept {
    try {
        // Reading invocation.command after the dispatch is allowed only because a false result
        // means that nothing was moved.
        if (!dispatch_invoke(shell, invocation, responder))
            responder.reject_text(shell::command_not_found_text(invocation.command));
    } catch (...) {
        // A command that ended abnormally: a lock it held is poisoned by now, and a call it left unanswered is
        // rejected when its responder goes away.
    }
}

}  // namespace qel::app
