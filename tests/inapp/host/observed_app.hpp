#pragma once
// The real application's start-up (the production dispatcher, state and workers) with a test observer that lets
// a test or a benchmark watch and drive the main window's page. Only test programs link this; the program
// itself has no such entry.
//
// Lines on standard output, each flushed at once:
//   windows-created                 the main window exists and its page is requested
//   ready                           the application is set up
//   loaded MS                       the main page finished loading, MS milliseconds after windows-created
//   home-content MS                 the home screen's content is in the document (after the bootstrap answer)
//   home-drawn MS                   the first frame with the home screen's content has been drawn, MS
//                                   milliseconds (steady clock) after windows-created
//   result ID JSON | error ID TEXT  the answer to an `eval` command
//
// Commands, one per line on the named pipe given as `commands_pipe`:
//   eval ID BODY                    BODY is a JSON text holding the body of an async function, run in the main
//                                   page's own script world; its value is answered as JSON (null for undefined)

#include <chrono>
#include <optional>
#include <string>

namespace qel::test {

struct ObservedAppOptions {
    std::optional<std::string> commands_pipe;
    // Serve one bare HTML page (no script, no style sheet) instead of the front end: the benchmark's floor.
    bool stand_in = false;
    // The metrics worker takes the player file at this path as verified (a stand-in player); other files named
    // like the player stay unverified.
    std::optional<std::string> accepted_player;
    // Another pass period of the metrics worker (a benchmark's reference: passes an hour apart).
    std::optional<std::chrono::milliseconds> metrics_period;
};

// Runs the application until it exits; answers its exit code.
int run_observed_app(const ObservedAppOptions& options);

// The element whose presence means the home screen's content is in the document (after the bootstrap answer).
inline constexpr const char* kHomeContentSelector = ".page[data-page=\"home\"] .stat-grid";
inline constexpr const char* kStandInSelector = "#stand-in";

}  // namespace qel::test
