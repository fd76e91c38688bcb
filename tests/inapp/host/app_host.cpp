// The real application under test: the production start-up and dispatcher, watched and driven through the
// observer of observed_app.hpp.
//
//   qel_inapp_host [--commands FIFO] [--stand-in] [--accept-player PATH]

#include <cstdio>
#include <cstdlib>
#include <string>

#include "observed_app.hpp"

int main(int argc, char** argv) {
    qel::test::ObservedAppOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--commands" && i + 1 < argc) {
            options.commands_pipe = argv[++i];
        } else if (arg == "--accept-player" && i + 1 < argc) {
            options.accepted_player = argv[++i];
        } else if (arg == "--stand-in") {
            options.stand_in = true;
        } else {
            std::fprintf(stderr, "unknown argument %s\n", arg.c_str());
            return 2;
        }
    }
    const int code = qel::test::run_observed_app(options);
    // Worker threads may still hold the application's state: end without running destructors, as the program does.
    std::fflush(nullptr);
    std::_Exit(code);
}
