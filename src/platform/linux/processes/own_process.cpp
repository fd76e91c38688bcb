/*
 * Gives the process id from getpid as an unsigned 32-bit number.
 */
#include "platform/own_process.hpp"

#include <unistd.h>

namespace qel::platform {

std::uint32_t own_process_id() { return static_cast<std::uint32_t>(::getpid()); }

}  // namespace qel::platform
