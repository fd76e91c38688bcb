#pragma once
// The default browser of the desktop, reached through GIO: the handler registered for the address's scheme is
// started with the address, never through a shell. Only the desktop mode, which loads the toolkit, uses it.

#include <memory>

#include "platform/browser_port.hpp"

namespace qel::shell {

std::shared_ptr<platform::BrowserPort> gio_browser();

}  // namespace qel::shell
