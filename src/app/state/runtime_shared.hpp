#pragma once
// The two long-lived background workers of the desktop mode, "qel-discord" (the Discord presence) and
// "qel-metrics" (performance sampling), and the data through which they and the page commands meet.
//
// Everything a detached worker touches lives on the heap in shared ownership: each thread holds its own
// references, so nothing it uses can go away under it, however late it ends.
//
// Locks of `RuntimeShared`: a holder takes one member at a time, copies or replaces the value and releases it,
// and never does input or output meanwhile. The one exception is `read_runtime_snapshot`, which nests
// performance, then discord_status, then preferences; code that ever needs two members at once takes them in
// that order, so no cycle can arise.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "app/state/application_handle.hpp"
#include "app/workers/metrics_services.hpp"
#include "domain/settings.hpp"
#include "infrastructure/discord/discord_status.hpp"
#include "infrastructure/performance/performance_snapshot.hpp"
#include "support/app_error.hpp"
#include "support/channel.hpp"
#include "support/named_thread.hpp"
#include "support/parker.hpp"
#include "support/poisonable.hpp"

namespace qel::app {

// The values the workers publish or are told, each behind its own lock.
struct RuntimeShared {
    RuntimeShared(infra::PerformanceSnapshot performance_value, infra::DiscordStatus discord_status_value,
                  domain::Settings settings_value, domain::Preferences preferences_value);

    support::Poisonable<infra::PerformanceSnapshot> performance;  // latest sample; written by "qel-metrics"
    support::Poisonable<infra::DiscordStatus> discord_status;     // written by "qel-discord" every pass
    support::Poisonable<domain::Settings> settings;               // the workers' copy of the settings in force
    support::Poisonable<domain::Preferences> preferences;         // what the monitor view needs of them
};

// The start values: the start snapshot taken at `sampled_at` (empty when the time could not be written), the
// Discord status "disabled" without a reason, a full copy of the settings and their preferences.
std::shared_ptr<RuntimeShared> new_runtime_shared(const domain::Settings& settings, std::string sampled_at);

// The one-byte message of the wake channel towards "qel-discord".
enum class WorkerSignal : std::uint8_t {
    Wake = 0,  // run a pass now
    Stop = 1,  // end
};

// The empty message "qel-discord" sends on the done channel once it has finished its clean-up.
struct WorkerDone {
    bool operator==(const WorkerDone&) const = default;
};

using StopFlag = std::atomic<bool>;

// The handle the desktop start-up registers and commands receive as `runtime`. Built only by
// `start_background_runtime` (or by hand in tests); it stays registered until the process ends.
struct BackgroundRuntime {
    support::Sender<WorkerSignal> wake_sender;
    std::shared_ptr<RuntimeShared> shared;
    std::shared_ptr<StopFlag> stop_flag;
    // Kept only to cut the timed sleep of "qel-metrics" short; nobody waits for that thread to end.
    std::shared_ptr<support::Parker> metrics_thread;
    // Present until the first stop takes it out; locked only by the stop.
    mutable support::Poisonable<std::optional<support::Receiver<WorkerDone>>> done_receiver;
};

inline constexpr std::string_view discord_thread_name = "qel-discord";
inline constexpr std::string_view metrics_thread_name = "qel-metrics";
// Longer than the system keeps: shows as "qel-monitor-win".
inline constexpr std::string_view monitor_window_thread_name = "qel-monitor-window";

struct RuntimeTimings {
    std::chrono::milliseconds discord_wait{250};     // longest wait of "qel-discord" for a signal per pass
    std::chrono::milliseconds metrics_period{1000};  // pass period of "qel-metrics"
};

// The longest the stop waits for "qel-discord" to report its clean-up done.
inline constexpr std::chrono::milliseconds stop_wait_limit{200};

using support::ThreadStarter;

struct RuntimeOptions {
    RuntimeTimings timings;
    ThreadStarter start_thread;  // empty: support::start_detached_thread; also starts "qel-monitor-window"
    MetricsServices metrics{};   // empty members: the real sampler, priority, key-viewer step and monitor
};

// Builds the shared state from the settings in force and starts "qel-discord", then "qel-metrics", both
// detached. When either cannot be started: "BACKGROUND_WORKER_UNAVAILABLE" without details. If "qel-metrics"
// is the one that failed, "qel-discord" is left without any sending end of its wake channel and ends at its
// next wait.
Result<std::shared_ptr<BackgroundRuntime>> start_background_runtime(ApplicationHandlePtr app,
                                                                    const domain::Settings& settings);
Result<std::shared_ptr<BackgroundRuntime>> start_background_runtime(ApplicationHandlePtr app,
                                                                    const domain::Settings& settings,
                                                                    RuntimeOptions options);

// Stops the workers; acts only the first time. Sets the stop flag, wakes "qel-metrics", sends Stop and waits
// at most `wait_limit` for "qel-discord" to report done (or to be gone). Every later call returns at once.
void stop_background_runtime(const BackgroundRuntime& runtime,
                             std::chrono::milliseconds wait_limit = stop_wait_limit) noexcept;

// Whether "qel-discord" runs another pass.
enum class PassDecision { run, leave };

// The wake and stop handling that opens every pass of "qel-discord": wait up to `wait` for a signal (Stop or a
// channel without senders: leave), then look at the stop flag (set: leave), then drain whatever is already
// queued without waiting (a Stop among it: leave; any number of Wake make one pass).
PassDecision wait_for_discord_pass(support::Receiver<WorkerSignal>& wake, const StopFlag& stop_flag,
                                   std::chrono::milliseconds wait);

// Body of "qel-discord": passes until told to leave, then one message on the done channel, which it drops.
void discord_thread_main(support::Receiver<WorkerSignal> wake, std::shared_ptr<RuntimeShared> shared,
                         std::shared_ptr<StopFlag> stop_flag, support::Sender<WorkerDone> done,
                         std::chrono::milliseconds wait);

// Body of "qel-metrics": creates its sampler and runs the metrics loop (metrics_worker.hpp); the parker cuts the
// wait between passes short.
void metrics_thread_main(ApplicationHandlePtr app, std::shared_ptr<RuntimeShared> shared,
                         std::shared_ptr<StopFlag> stop_flag, support::Sender<WorkerSignal> wake,
                         std::shared_ptr<support::Parker> parker, std::chrono::milliseconds period,
                         MetricsServices services, ThreadStarter start_thread);

// Opens the monitor window through the application; its outcome is of no interest to anybody.
using MonitorOpener = std::move_only_function<Status(ApplicationHandle&)>;

// Body of "qel-monitor-window": opens the monitor window once, drops the outcome, lets the handle go.
void monitor_opener_thread_main(ApplicationHandlePtr app, MonitorOpener open) noexcept;

// Starts "qel-monitor-window" detached; a failure to start is ignored.
void start_monitor_opener_thread(ApplicationHandlePtr app, MonitorOpener open, const ThreadStarter& start_thread = {});

}  // namespace qel::app
