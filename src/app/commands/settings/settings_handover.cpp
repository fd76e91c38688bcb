#include "app/commands/settings/settings_handover.hpp"

namespace qel::app {

void apply_settings_to_workers(const BackgroundRuntime& runtime, const domain::Settings& settings) noexcept {
    // Each step stands alone: a holder whose copy fails leaves that lock poisoned, and the next step still runs.
    if (runtime.shared) {
        try {
            if (auto preferences = runtime.shared->preferences.lock()) {
                **preferences = domain::preferences_of(settings);
            }
        } catch (...) {
        }
        try {
            if (auto copy = runtime.shared->settings.lock()) {
                **copy = settings;
            }
        } catch (...) {
        }
    }
    // After both locks are released, so the woken worker finds the new copy in place.
    try {
        (void)runtime.wake_sender.send(WorkerSignal::Wake);
    } catch (...) {
    }
}

}  // namespace qel::app
