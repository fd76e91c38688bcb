#pragma once
// What the metrics worker is built from besides the shared state: where its samples, its priority changes, its
// key-viewer window step and its automatic monitor opening come from. Production leaves every member empty and
// gets the real ones; tests put fakes in.

#include <functional>
#include <memory>

#include "app/state/application_handle.hpp"
#include "domain/settings.hpp"
#include "infrastructure/performance/performance_sampler.hpp"
#include "platform/process_priority.hpp"
#include "support/app_error.hpp"

namespace qel::app {

// The step of every pass that keeps the key-viewer window in step with its settings. Its error is dropped by the
// worker; the next pass tries again.
class KeyViewerWindowStep {
public:
    virtual ~KeyViewerWindowStep() = default;
    virtual Status sync_keyviewer_window(ApplicationHandle& app, const domain::KeyViewerSettings& settings) = 0;
};

// Opens the monitor window without taking the focus; the outcome is dropped.
using MonitorAutoOpen = std::function<Status(ApplicationHandle&)>;

struct MetricsServices {
    std::function<infra::SamplerPorts()> sampler_ports;   // empty: infra::system_sampler_ports
    std::shared_ptr<platform::ProcessPriority> priority;  // empty: platform::linux_process_priority
    std::shared_ptr<KeyViewerWindowStep> keyviewer;       // empty: keyviewer_window_step
    MonitorAutoOpen open_monitor;                         // empty: open_monitor_window with focus false
};

}  // namespace qel::app
