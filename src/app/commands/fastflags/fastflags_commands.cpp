/*
 * Answers the two fast-flag calls by passing the work to the domain layer and its result to the
 * responder.
 */
#include "app/commands/fastflags/fastflags_commands.hpp"

#include "app/commands/command_args.hpp"
#include "app/commands/sync_command_helpers.hpp"
#include "domain/fastflags/fastflag_policy.hpp"
#include "domain/fastflags/fastflag_validation.hpp"

namespace qel::app {

void fastflags_validate(shell::Shell&, const shell::Invocation& invocation, shell::Responder& responder) {
    // The argument is a JSON string that itself carries the text to check: `{"json":"{}"}` hands
    // on the two characters {}, while an object in its place is rejected here.
    auto json = read_text_arg(invocation.command, "json", invocation);
    if (!json) return responder.reject_text(json.error());

    auto validation = domain::validate_fastflags(*json);
    if (!validation) return responder.reject(validation.error());
    // The lambda refers to the local validation, so it has to run before this function returns.
    answer_with(responder, [&] { return domain::fastflag_validation_to_json(*validation); });
}

void fastflags_get_definitions(shell::Shell&, const shell::Invocation&, shell::Responder& responder) {
    answer_with(responder, [] { return domain::fastflag_definitions_to_json(domain::load_fastflag_policy()); });
}

}  // namespace qel::app
