#pragma once
// The body of "qel-metrics": once a period it samples the player, sets the launcher's priority from `optimize`
// and the player's state, keeps the key-viewer window in step, stores the snapshot, wakes "qel-discord", emits
// "performance:snapshot" to every page and, when the player has just started and `monitorAutoOpen` is set, opens
// the monitor window on a short-lived thread of its own.
//
// The loop ends on the stop flag (tested before each pass, after each sample and at the end of each pass) or on
// a poisoned settings copy; nothing else that fails in a pass stops it.

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

#include "app/state/application_handle.hpp"
#include "app/state/runtime_shared.hpp"
#include "app/workers/metrics_services.hpp"
#include "infrastructure/performance/performance_snapshot.hpp"
#include "platform/process_priority.hpp"
#include "support/channel.hpp"

namespace qel::app {

inline constexpr std::string_view performance_snapshot_event = "performance:snapshot";

// Whether the player has just started, from the state of one sample; `running` remembers whether it was seen
// running since it was last seen not running. An unavailable state changes nothing.
bool apply_start_rule(bool& running, std::string_view roblox_state);

// Below normal only while the player runs and the user asked for it.
platform::PriorityClass priority_for(bool optimize, std::string_view roblox_state);

// The rest of the period after a pass that took `elapsed`, in whole milliseconds (a fraction counts as one more);
// zero once the pass took the period or longer.
std::chrono::milliseconds rest_of_period(std::chrono::nanoseconds elapsed, std::chrono::milliseconds period);

// Everything a pass reaches outside the shared block. All members are set.
struct MetricsPorts {
    std::function<infra::PerformanceSnapshot()> sample;  // never fails
    std::function<void()> close_sampler;                 // once, when the loop ends
    std::function<std::chrono::nanoseconds()> monotonic;
    std::function<void(std::chrono::milliseconds)> park;  // sleeps at most that long; the stop cuts it short
    std::shared_ptr<platform::ProcessPriority> priority;
    std::shared_ptr<KeyViewerWindowStep> keyviewer;
    // Starts "qel-monitor-window" detached with its own handle; a failure is ignored.
    std::function<void(ApplicationHandlePtr)> open_monitor_detached;
    std::chrono::milliseconds period{1000};
};

void run_metrics_loop(ApplicationHandlePtr app, std::shared_ptr<RuntimeShared> shared,
                      std::shared_ptr<StopFlag> stop_flag, support::Sender<WorkerSignal> wake, MetricsPorts ports);

// The real ports over `services` (empty members: the real services) with the sampler created here, on the calling
// thread, which must be the worker's.
MetricsPorts system_metrics_ports(const MetricsServices& services, std::shared_ptr<support::Parker> parker,
                                  std::chrono::milliseconds period, ThreadStarter start_thread);

}  // namespace qel::app
