#pragma once
// Fake `wine` scripts end by handing over to the stand-in loader (tests/tools/stand_in_wine_loader.cpp), as
// Debian's `wine` hands over to wine64: the launcher starts a program only once the loader has mapped the very
// file that was verified, so a script that just exits would never count as a start.

#include <chrono>
#include <string>

namespace qel::test {

// The last line of a fake `wine` script: the stand-in loader maps whatever the program's path ("$1") holds by
// then, keeps it mapped for `hold` and then does `then` ("exit:N", "signal:N", or "run:FILE": runs the shell
// script FILE with the program's path as $1 and ends as it ends).
inline std::string hand_over_to_loader(const std::string& then = "exit:0",
                                       std::chrono::milliseconds hold = std::chrono::milliseconds(300)) {
    return "exec '" QEL_STAND_IN_WINE_LOADER "' \"$1\" " + std::to_string(hold.count()) + " '" + then + "'\n";
}

}  // namespace qel::test
