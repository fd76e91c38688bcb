#pragma once
// The key-viewer overlay window, labelled "keyviewer": created and closed by the metrics worker from the key-viewer
// settings, sized, placed, shown and hidden by every answer of keyviewer_read to its own page.

#include <memory>
#include <string_view>

#include "app/workers/metrics_services.hpp"
#include "domain/settings.hpp"
#include "shell/shell.hpp"
#include "support/app_error.hpp"

namespace qel::app {

inline constexpr std::string_view keyviewer_window_label = "keyviewer";

struct KeyViewerState;

// The window as created: hidden, transparent, undecorated, kept above, never focused, without a taskbar entry.
shell::WindowOptions keyviewer_window_options();

// Under one process-wide lock: with `enabled`, creates the window when there is none and makes clicks pass
// through it; without, asks an existing one to close (a failed request is dropped). "KEYVIEWER_OPEN_FAILED" when
// the lock is poisoned, the window cannot be built, or it cannot be made click-through; in that last case the new
// window is closed again, since a window that later showed would take the game's clicks.
Status sync_keyviewer_window(shell::Shell& shell, const domain::KeyViewerSettings& settings);

// Sizes and places the window `label` on its current monitor from the state's settings, then shows it when
// `active` and hides it otherwise. Every window request is sent only when something must change; every failure
// is dropped (the next answer tries again).
void layout_keyviewer_window(shell::Shell& shell, std::string_view label, const KeyViewerState& state);

// The metrics worker's key-viewer step over the application's shell.
std::shared_ptr<KeyViewerWindowStep> keyviewer_window_step();

}  // namespace qel::app
