#pragma once
// Toolkit-level access to the GTK shell's windows, for test programs and benchmarks that drive a page.

#include <string_view>

#include <webkit2/webkit2.h>

#include "shell/shell.hpp"

namespace qel::shell {

// The web view of window `label`, or nullptr (another shell, or no such window). Main thread only.
WebKitWebView* gtk_web_view(Shell& shell, std::string_view label);

}  // namespace qel::shell
