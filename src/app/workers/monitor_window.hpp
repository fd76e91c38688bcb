#pragma once
// The monitor window, labelled "monitor": the page's compact live readings in a small window of its own. The
// Performance page's button and the metrics worker's automatic opening both go through open_monitor_window, so
// there is never more than one.

#include <string_view>

#include "shell/shell.hpp"
#include "support/app_error.hpp"

namespace qel::app {

inline constexpr std::string_view monitor_window_label = "monitor";

// The window as created; `focused` is the caller's choice.
shell::WindowOptions monitor_window_options(bool focused);

// Under one process-wide lock: creates the window when there is none; otherwise, with `focus`, shows, restores
// and focuses it (in that order, stopping at the first failure) and, without `focus`, leaves it untouched.
// Fails with "MONITOR_OPEN_FAILED" (the shell's error is dropped), or "APPLICATION_STATE_UNAVAILABLE" when the
// lock is poisoned. A failed creation that still left a window labelled "monitor" succeeds.
Status open_monitor_window(shell::Shell& shell, bool focus);

}  // namespace qel::app
