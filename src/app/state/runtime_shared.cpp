#include "app/state/runtime_shared.hpp"

#include <utility>

#include "app/workers/discord_worker.hpp"
#include "app/workers/metrics_worker.hpp"

namespace qel::app {

RuntimeShared::RuntimeShared(infra::PerformanceSnapshot performance_value, infra::DiscordStatus discord_status_value,
                             domain::Settings settings_value, domain::Preferences preferences_value)
    : performance(std::move(performance_value)),
      discord_status(std::move(discord_status_value)),
      settings(std::move(settings_value)),
      preferences(std::move(preferences_value)) {}

std::shared_ptr<RuntimeShared> new_runtime_shared(const domain::Settings& settings, std::string sampled_at) {
    return std::make_shared<RuntimeShared>(infra::initial_performance_snapshot(std::move(sampled_at)),
                                           infra::DiscordStatus{}, settings, domain::preferences_of(settings));
}

Result<std::shared_ptr<BackgroundRuntime>> start_background_runtime(ApplicationHandlePtr app,
                                                                    const domain::Settings& settings) {
    return start_background_runtime(std::move(app), settings, RuntimeOptions{});
}

Result<std::shared_ptr<BackgroundRuntime>> start_background_runtime(ApplicationHandlePtr app,
                                                                    const domain::Settings& settings,
                                                                    RuntimeOptions options) {
    try {
        // The time is read once, for the start snapshot.
        auto shared = new_runtime_shared(settings, infra::format_sampled_at());
        auto stop_flag = std::make_shared<StopFlag>(false);
        auto wake = support::make_channel<WorkerSignal>();
        auto done = support::make_channel<WorkerDone>();
        const RuntimeTimings timings = options.timings;

        auto discord_started = support::start_detached_with(
            options.start_thread, discord_thread_name,
            [receiver = std::move(wake.second), shared, stop_flag, sender = std::move(done.first),
             wait = timings.discord_wait]() mutable {
                discord_thread_main(std::move(receiver), std::move(shared), std::move(stop_flag), std::move(sender),
                                    wait);
            });
        // On failure the locals go with the return: the channel ends, `shared` and the flag are released.
        if (!discord_started) return fail("BACKGROUND_WORKER_UNAVAILABLE");

        auto parker = std::make_shared<support::Parker>();
        auto metrics_started = support::start_detached_with(
            options.start_thread, metrics_thread_name,
            [app, shared, stop_flag, sender = wake.first, parker, period = timings.metrics_period,
             services = std::move(options.metrics), start_thread = options.start_thread]() mutable {
                metrics_thread_main(std::move(app), std::move(shared), std::move(stop_flag), std::move(sender),
                                    std::move(parker), period, std::move(services), std::move(start_thread));
            });
        // "qel-discord" is running already. Returning drops the last wake sender (the body given to the failed
        // start is destroyed with its copy), so its next wait sees the channel disconnected and it ends. No stop
        // flag and no Stop on this path.
        if (!metrics_started) return fail("BACKGROUND_WORKER_UNAVAILABLE");

        auto runtime = std::make_shared<BackgroundRuntime>();
        runtime->wake_sender = std::move(wake.first);
        runtime->shared = std::move(shared);
        runtime->stop_flag = std::move(stop_flag);
        runtime->metrics_thread = std::move(parker);
        {
            // Nobody else can know this lock yet, so it is neither held nor poisoned.
            auto guard = runtime->done_receiver.lock();
            if (!guard) return fail("BACKGROUND_WORKER_UNAVAILABLE");
            **guard = std::move(done.second);
        }
        return runtime;
    } catch (...) {
        return fail("BACKGROUND_WORKER_UNAVAILABLE");
    }
}

void stop_background_runtime(const BackgroundRuntime& runtime, std::chrono::milliseconds wait_limit) noexcept {
    try {
        // Only the call that sets the flag goes on; every later one finds it set.
        if (!runtime.stop_flag || runtime.stop_flag->exchange(true)) return;
        // The flag is set before the wake-up, so "qel-metrics" sees it as soon as its sleep ends.
        if (runtime.metrics_thread) runtime.metrics_thread->unpark();
        // Fails only when "qel-discord" has ended already; its done message or the closed channel then ends the
        // wait below at once.
        (void)runtime.wake_sender.send(WorkerSignal::Stop);

        auto guard = runtime.done_receiver.lock();
        if (!guard) return;
        std::optional<support::Receiver<WorkerDone>> receiver = std::exchange(**guard, std::nullopt);
        if (receiver) {
            // A message, a closed channel or the limit, whichever comes first.
            (void)receiver->recv_for(wait_limit);
            receiver.reset();
        }
    } catch (...) {
        // The stop has no failure: the process is ending anyway.
    }
}

PassDecision wait_for_discord_pass(support::Receiver<WorkerSignal>& wake, const StopFlag& stop_flag,
                                   std::chrono::milliseconds wait) {
    const auto first = wake.recv_for(wait);
    if (first) {
        if (*first == WorkerSignal::Stop) return PassDecision::leave;
    } else if (first.error() == support::RecvError::disconnected) {
        return PassDecision::leave;
    }
    if (stop_flag.load()) return PassDecision::leave;
    // Wake-ups that piled up while the last pass ran are all answered by this one pass. An empty or closed
    // channel ends the draining; a closed one ends the loop at the next wait.
    for (;;) {
        const auto queued = wake.try_recv();
        if (!queued) break;
        if (*queued == WorkerSignal::Stop) return PassDecision::leave;
    }
    return PassDecision::run;
}

void discord_thread_main(support::Receiver<WorkerSignal> wake, std::shared_ptr<RuntimeShared> shared,
                         std::shared_ptr<StopFlag> stop_flag, support::Sender<WorkerDone> done,
                         std::chrono::milliseconds wait) {
    DiscordWorkerOptions options;
    options.wait = wait;
    discord_presence_worker(std::move(wake), std::move(shared), std::move(stop_flag), std::move(done),
                            std::move(options));
}

void metrics_thread_main(ApplicationHandlePtr app, std::shared_ptr<RuntimeShared> shared,
                         std::shared_ptr<StopFlag> stop_flag, support::Sender<WorkerSignal> wake,
                         std::shared_ptr<support::Parker> parker, std::chrono::milliseconds period,
                         MetricsServices services, ThreadStarter start_thread) {
    try {
        // The sampler belongs to this thread: it is created here, before the first pass.
        MetricsPorts ports = system_metrics_ports(services, std::move(parker), period, std::move(start_thread));
        run_metrics_loop(std::move(app), std::move(shared), std::move(stop_flag), std::move(wake), std::move(ports));
    } catch (...) {
        // Nothing escapes a thread body; the worker has simply ended.
    }
}

void monitor_opener_thread_main(ApplicationHandlePtr app, MonitorOpener open) noexcept {
    try {
        if (app && open) (void)open(*app);
    } catch (...) {
        // Dropped like any other outcome of the opening.
    }
    app.reset();
}

void start_monitor_opener_thread(ApplicationHandlePtr app, MonitorOpener open, const ThreadStarter& start_thread) {
    try {
        (void)support::start_detached_with(start_thread, monitor_window_thread_name,
                         [app = std::move(app), open = std::move(open)]() mutable {
                             monitor_opener_thread_main(std::move(app), std::move(open));
                         });
    } catch (...) {
        // Ignored, as a refused start is.
    }
}

}  // namespace qel::app
