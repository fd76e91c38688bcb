/*
 * Takes samples at a steady pace and passes each one on until told to stop. run_metrics_loop times
 * the pass and hands the sample to publish_pass, whose answer decides whether the loop goes on;
 * what lies outside the shared block is reached through MetricsPorts, which system_metrics_ports
 * fills with the given or the default services. The loop's local `running` carries the player's
 * state from pass to pass. The settings and snapshot locks are held just for a copy or a store,
 * not during a window call or an emission.
 */
#include "app/workers/metrics_worker.hpp"

#include <optional>
#include <utility>

#include "app/state/registered_state.hpp"
#include "app/workers/keyviewer_window.hpp"
#include "app/workers/monitor_window.hpp"
#include "app/workers/runtime_snapshot.hpp"

namespace qel::app {

namespace {

// The settings copy as it stands; nothing when its lock is poisoned.
std::optional<domain::Settings> copy_settings(RuntimeShared& shared) {
    auto guard = shared.settings.lock();
    if (!guard) return std::nullopt;
    return **guard;
}

// A poisoned slot keeps what it had and costs only this sample.
void store_snapshot(RuntimeShared& shared, infra::PerformanceSnapshot& sample) {
    auto guard = shared.performance.lock();
    if (!guard) return;
    **guard = std::move(sample);
}

// Once the runtime is registered, every page gets what performance_get_snapshot would answer now.
void emit_snapshot(ApplicationHandle& app) {
    shell::Shell& shell = app.shell();
    const auto* runtime = shell.state().try_get<RegisteredRuntime>();
    if (!runtime || !*runtime) return;
    const auto snapshot = read_runtime_snapshot(**runtime);
    if (!snapshot) return;
    shell.emit(performance_snapshot_event, serialize_runtime_snapshot(*snapshot));
}

// One pass after the sample; the stop flag was clear when the sample came back. False: the worker ends.
bool publish_pass(const ApplicationHandlePtr& app, RuntimeShared& shared, const support::Sender<WorkerSignal>& wake,
                  MetricsPorts& ports, bool& running, infra::PerformanceSnapshot sample) {
    // One copy serves the whole pass: a setting changed meanwhile takes effect in the next pass,
    // and the lock is free again before the priority and window calls.
    const auto settings = copy_settings(shared);
    if (!settings) return false;

    (void)ports.priority->set_launcher_priority(priority_for(settings->tools.optimize, sample.robloxState));
    try {
        (void)ports.keyviewer->sync_keyviewer_window(*app, settings->tools.keyviewer);
    } catch (...) {
        // Dropped like its error: the next pass tries again.
    }
    // Must come before store_snapshot, which may move the sample's contents away. It runs whatever
    // `monitorAutoOpen` says, so turning that option on while the player is already running opens
    // nothing until the next start.
    const bool started = apply_start_rule(running, sample.robloxState);

    // Stored before the emission because emit_snapshot reads the sample back from the shared
    // block; the other way round, pages would get the previous one.
    store_snapshot(shared, sample);
    (void)wake.send(WorkerSignal::Wake);
    try {
        emit_snapshot(*app);
    } catch (...) {
        // A failed read or emission is dropped.
    }
    if (started && settings->monitorAutoOpen) ports.open_monitor_detached(app);
    return true;
}

}  // namespace

// With `running` false at first, the states running, running, not running, running give true,
// false, false, true. A player already running at the first sample therefore counts as just
// started.
bool apply_start_rule(bool& running, std::string_view roblox_state) {
    if (roblox_state == infra::roblox_state::running) {
        const bool started = !running;
        running = true;
        return started;
    }
    if (roblox_state == infra::roblox_state::not_running) running = false;
    return false;
}

platform::PriorityClass priority_for(bool optimize, std::string_view roblox_state) {
    return optimize && roblox_state == infra::roblox_state::running ? platform::PriorityClass::below_normal
                                                                     : platform::PriorityClass::normal;
}

// With a period of 1000 ms, a pass of 300.4 ms leaves 699.6 ms, rounded up to 700, so the next
// pass does not begin early. A pass of 1200 ms gives zero, and its overrun is not made up later.
std::chrono::milliseconds rest_of_period(std::chrono::nanoseconds elapsed, std::chrono::milliseconds period) {
    if (elapsed >= period) return std::chrono::milliseconds::zero();
    return std::chrono::ceil<std::chrono::milliseconds>(period - elapsed);
}

void run_metrics_loop(ApplicationHandlePtr app, std::shared_ptr<RuntimeShared> shared,
                      std::shared_ptr<StopFlag> stop_flag, support::Sender<WorkerSignal> wake, MetricsPorts ports) {
    bool running = false;
    try {
        while (!stop_flag->load()) {
            const auto pass_start = ports.monotonic();
            infra::PerformanceSnapshot sample = ports.sample();
            if (stop_flag->load()) break;  // the sample is discarded
            if (!publish_pass(app, *shared, wake, ports, running, std::move(sample))) break;
            const auto wait = rest_of_period(ports.monotonic() - pass_start, ports.period);
            if (wait > std::chrono::milliseconds::zero()) ports.park(wait);
        }
    } catch (...) {
        // A pass that ended abnormally ends the worker as a stop would; the locks it held are poisoned by now.
    }
    // Reached by every way out of the loop above, an exception included. The handles are then
    // given up in a fixed order, the application last, while `ports` lives until the function
    // returns.
    ports.close_sampler();
    wake.reset();
    shared.reset();
    stop_flag.reset();
    app.reset();
}

MetricsPorts system_metrics_ports(const MetricsServices& services, std::shared_ptr<support::Parker> parker,
                                  std::chrono::milliseconds period, ThreadStarter start_thread) {
    // Held by a shared pointer because the sampling and the closing functions below must act on
    // this same sampler, and std::function needs copyable callables.
    auto sampler = std::make_shared<infra::PerformanceSampler>(infra::new_performance_sampler(
        services.sampler_ports ? services.sampler_ports() : infra::system_sampler_ports()));
    MonitorAutoOpen open = services.open_monitor ? services.open_monitor : [](ApplicationHandle& handle) {
        return open_monitor_window(handle.shell(), false);
    };
    MetricsPorts ports;
    ports.sample = [sampler] { return infra::sample_performance(*sampler); };
    ports.close_sampler = [sampler] { infra::close_performance_sampler(*sampler); };
    ports.monotonic = [] { return std::chrono::steady_clock::now().time_since_epoch(); };
    ports.park = [parker = std::move(parker)](std::chrono::milliseconds wait) { (void)parker->park_for(wait); };
    ports.priority = services.priority ? services.priority : platform::linux_process_priority();
    ports.keyviewer = services.keyviewer ? services.keyviewer : keyviewer_window_step();
    ports.open_monitor_detached = [open = std::move(open), start_thread = std::move(start_thread)](
                                      ApplicationHandlePtr handle) {
        start_monitor_opener_thread(std::move(handle), MonitorOpener(open), start_thread);
    };
    ports.period = period;
    return ports;
}

}  // namespace qel::app
