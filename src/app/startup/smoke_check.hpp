#pragma once
// The window-less status check: initialise the state in the application-data folder and print the bootstrap
// object as one JSON line.

#include <memory>
#include <ostream>

#include "platform/platform_service.hpp"
#include "support/app_error.hpp"

namespace qel::app {

// Prints the bootstrap line on `out`; never prints an error (the caller reports the code).
Status run_smoke_check(std::ostream& out, std::unique_ptr<platform::PlatformService> platform);

}  // namespace qel::app
