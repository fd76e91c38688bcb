#pragma once
// Handing saved settings over to the background workers after a settings update.

#include "app/state/runtime_shared.hpp"
#include "domain/settings.hpp"

namespace qel::app {

// Replaces the workers' preferences, then their settings copy, one lock at a time, and then sends one Wake so
// that "qel-discord" runs a pass with the new values at once. A poisoned member keeps its old value and the
// other steps still run; a closed wake channel is ignored. Never fails, holds no lock while sending.
void apply_settings_to_workers(const BackgroundRuntime& runtime, const domain::Settings& settings) noexcept;

}  // namespace qel::app
