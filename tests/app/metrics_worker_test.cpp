/*
 * Tests the worker that samples the player once per period: first its pure rules, then the whole
 * loop over fakes, then one of the ports built by system_metrics_ports. The loop tests share a
 * fixture whose sampler, clock and wait are closures over one script and one fake clock, so the
 * loop runs through without sleeping. A test first sets up settings, hooks or the stop flag, then
 * calls run() once, and reads the recorded calls after it returns. Sample times carry the number
 * of the pass, which shows whose snapshot was stored.
 */
#include "app/workers/metrics_worker.hpp"

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/runtime_helpers.hpp"
#include "app/state/registered_state.hpp"
#include "app/workers/monitor_window.hpp"
#include "app/workers/runtime_snapshot.hpp"

namespace qel::app {
namespace {

using namespace std::chrono_literals;
using platform::PriorityClass;
namespace state = infra::roblox_state;

// --- the rules of one pass -----------------------------------------------------------------------------------

TEST(MetricsRules, StartRuleOpensOnlyOnAStartSeenFromNotRunning) {
    struct Case {
        const char* name;
        std::vector<std::string_view> states;
        std::vector<bool> started;
    };
    // An unavailable state leaves the remembered running flag as it was. After running,
    // unavailable, running the last entry is therefore false, while a real not_running in the
    // middle makes it true again.
    const Case cases[] = {
        {"already running in the first pass", {state::running, state::running}, {true, false}},
        {"unavailable between two running passes", {state::running, state::unavailable, state::running},
         {true, false, false}},
        {"stops and starts again", {state::running, state::not_running, state::running}, {true, false, true}},
        {"unavailable first is no stop", {state::unavailable, state::running, state::unavailable, state::running},
         {false, true, false, false}},
        {"never running", {state::not_running, state::unavailable, state::not_running}, {false, false, false}},
    };
    for (const auto& c : cases) {
        // The flag lives across the passes of one case and is updated by each call. It begins as
        // false, so a player that is already running in the first pass counts as a start.
        bool running = false;
        std::vector<bool> started;
        for (const auto s : c.states) started.push_back(apply_start_rule(running, s));
        EXPECT_EQ(started, c.started) << c.name;
    }
}

TEST(MetricsRules, PriorityIsBelowNormalOnlyWhileThePlayerRunsWithOptimize) {
    struct Case {
        bool optimize;
        std::string_view state;
        PriorityClass expected;
    };
    // Here unavailable counts as not running, unlike in the start rule, where it changes nothing:
    // one unreadable pass puts the priority back to normal.
    const Case cases[] = {
        {true, state::running, PriorityClass::below_normal},  {true, state::not_running, PriorityClass::normal},
        {true, state::unavailable, PriorityClass::normal},    {false, state::running, PriorityClass::normal},
        {false, state::not_running, PriorityClass::normal},
    };
    for (const auto& c : cases) EXPECT_EQ(priority_for(c.optimize, c.state), c.expected) << c.optimize << c.state;
}

TEST(MetricsRules, WaitIsTheRestOfThePeriodInWholeMillisecondsRoundedUp) {
    struct Case {
        std::chrono::nanoseconds elapsed;
        std::chrono::milliseconds wait;
    };
    // 999.5 ms elapsed leaves 0.5 ms, which becomes a wait of 1 ms; cutting it off would begin the
    // next pass early. 1300 ms is past the period and must give zero, not a negative wait.
    const Case cases[] = {
        {0ns, 1000ms},  {200ms, 800ms}, {999'500us, 1ms}, {1ns, 1000ms},
        {1000ms, 0ms},  {1300ms, 0ms},
    };
    for (const auto& c : cases) EXPECT_EQ(rest_of_period(c.elapsed, 1000ms), c.wait) << c.elapsed.count();
}

// --- the loop over fakes -------------------------------------------------------------------------------------

class RecordingPriority final : public platform::ProcessPriority {
public:
    bool set_launcher_priority(PriorityClass priority) override {
        calls.push_back(priority);
        return false;  // a refused call must not matter
    }
    std::vector<PriorityClass> calls;
};

// Records the settings of each call, including one that is told to fail, so the size of the list
// is the number of passes that reached this step.
class RecordingKeyViewer final : public KeyViewerWindowStep {
public:
    Status sync_keyviewer_window(ApplicationHandle&, const domain::KeyViewerSettings& settings) override {
        seen.push_back(settings);
        // The hook runs in the middle of a pass, which lets a test raise the stop flag after the
        // sample was accepted but before the pass is over.
        if (on_call) on_call();
        if (fail_next) {
            // Cleared at once so that a single call fails and the next pass shows whether the step
            // is tried again.
            fail_next = false;
            return fail("KEYVIEWER_WINDOW_FAILED");
        }
        return {};
    }
    std::vector<domain::KeyViewerSettings> seen;
    bool fail_next = false;
    std::function<void()> on_call;
};

// One scripted sample: the state it reports, how long sampling takes on the fake clock, and what else happens
// while it samples (the world moving on under the worker).
struct Step {
    // Does not own its text; the scripts use the state constants, which outlive the run.
    std::string_view state;
    // Well below the one-second period, so a step that leaves this out ends in a wait of 900 ms.
    std::chrono::milliseconds takes{100};
    std::function<void()> meanwhile = {};
};

// The worker's world: a scripted sampler on a fake clock, the recording priority and key-viewer step, the
// monitor openings, and the manual runtime whose shared block, flag and wake channel the loop gets. When the
// script runs out, the next wait sets the stop flag.
class MetricsLoopFixture {
public:
    explicit MetricsLoopFixture(domain::Settings settings = domain::default_settings())
        : manual_(test::make_manual_runtime(settings)) {}

    // Comes back only when the loop has ended, so the records can be read without locking. The
    // ports capture this fixture and must not outlive it.
    void run(std::vector<Step> script) {
        script_.assign(script.begin(), script.end());
        MetricsPorts ports;
        ports.sample = [this] {
            ++samples;
            // Reached when the last scripted pass used up its whole period: such a pass does not
            // wait, so park cannot raise the stop flag. The sample returned here is discarded, but
            // it is still counted in samples.
            if (script_.empty()) {
                manual_.runtime->stop_flag->store(true);
                return sample_with(state::unavailable);
            }
            // Moved out before the pop, because the step's closure has to stay alive while it runs
            // below.
            Step step = std::move(script_.front());
            script_.pop_front();
            now_ += step.takes;
            // Runs before the sample is handed back, so a change made here already applies to the
            // rest of the same pass.
            if (step.meanwhile) step.meanwhile();
            return sample_with(step.state);
        };
        ports.close_sampler = [this] { ++closes; };
        ports.monotonic = [this] { return now_; };
        ports.park = [this](std::chrono::milliseconds wait) {
            waits.push_back(wait);
            // The fake clock moves by exactly the requested wait, so the next pass begins on time
            // and its own length is measured correctly.
            now_ += wait;
            if (on_park) on_park();
            // Once the last step has been consumed, its wait ends the loop before another sample
            // is taken. samples then equals the length of the script.
            if (script_.empty()) manual_.runtime->stop_flag->store(true);
        };
        ports.priority = priority_;
        ports.keyviewer = keyviewer_;
        ports.open_monitor_detached = [this](ApplicationHandlePtr handle) {
            EXPECT_EQ(handle.get(), app_.get());
            ++monitor_opens;
        };
        run_metrics_loop(app_, runtime().shared, runtime().stop_flag, runtime().wake_sender, std::move(ports));
    }

    infra::PerformanceSnapshot sample_with(std::string_view roblox_state) {
        // samples was raised before this call, so the first pass is stamped 10:00:01. Only one
        // digit fits after the zero, which limits a script to nine passes.
        auto snapshot = infra::initial_performance_snapshot("2024-05-01T10:00:0" + std::to_string(samples) + "Z");
        snapshot.robloxState = std::string(roblox_state);
        return snapshot;
    }

    BackgroundRuntime& runtime() { return *manual_.runtime; }
    std::string stored_sampled_at() { return (**runtime().shared->performance.lock()).sampledAt; }
    // Empties the channel while counting, so a second call would count only the wakes sent since
    // the first.
    int wakes() {
        int count = 0;
        while (manual_.wake.try_recv()) ++count;
        return count;
    }
    // Until this is called the loop finds no runtime in the application and emits no events,
    // though it still stores and wakes.
    void register_runtime() { app_->fake().state().manage(RegisteredRuntime(manual_.runtime)); }
    // Takes the settings lock, so a script may call it while sampling, when the loop does not hold
    // that lock.
    void set_settings(const std::function<void(domain::Settings&)>& change) {
        change(**runtime().shared->settings.lock());
    }
    std::vector<std::pair<std::string, std::string>> emitted() const { return app_->fake().emitted(); }

    std::function<void()> on_park;
    int samples = 0;
    int closes = 0;
    int monitor_opens = 0;
    std::vector<std::chrono::milliseconds> waits;
    // The fixture keeps its own share of the two recorders, because the ports are moved into the
    // loop and the records are read afterwards.
    std::shared_ptr<RecordingPriority> priority_ = std::make_shared<RecordingPriority>();
    std::shared_ptr<RecordingKeyViewer> keyviewer_ = std::make_shared<RecordingKeyViewer>();

private:
    test::ManualRuntime manual_;
    std::shared_ptr<test::FakeApplication> app_ = std::make_shared<test::FakeApplication>();
    std::deque<Step> script_;
    // Only differences count. From 5 s, a pass of 200 ms reads 5.2 s at its end, and the wait of
    // 800 ms brings the clock to 6 s.
    std::chrono::nanoseconds now_{5s};
};

domain::Settings settings_with(bool optimize, bool auto_open) {
    auto settings = domain::default_settings();
    settings.tools.optimize = optimize;
    settings.monitorAutoOpen = auto_open;
    return settings;
}

TEST(MetricsLoop, EachPassSetsPriorityStepsTheKeyViewerStoresWakesAndOpensOnAStart) {
    using enum PriorityClass;
    struct Case {
        const char* name;
        bool optimize;
        bool auto_open;
        std::vector<std::string_view> states;
        std::vector<PriorityClass> priorities;
        int opens;
    };
    const Case cases[] = {
        {"start, stop, start again", true, true,
         {state::not_running, state::running, state::running, state::not_running, state::running},
         {normal, below_normal, below_normal, normal, below_normal}, 2},
        {"running at launch, one unreadable pass", true, true,
         {state::running, state::unavailable, state::running},
         {below_normal, normal, below_normal}, 1},
        {"optimize off", false, true, {state::running, state::running}, {normal, normal}, 1},
        {"automatic opening off", true, false, {state::not_running, state::running}, {normal, below_normal}, 0},
    };
    for (const auto& c : cases) {
        MetricsLoopFixture world(settings_with(c.optimize, c.auto_open));
        std::vector<Step> script;
        // Each step keeps the default length, so every pass waits and the last wait ends the run.
        for (const auto s : c.states) script.push_back({s});
        world.run(std::move(script));

        EXPECT_EQ(world.priority_->calls, c.priorities) << c.name << ": one call every pass, ignored refusals";
        EXPECT_EQ(world.monitor_opens, c.opens) << c.name;
        EXPECT_EQ(world.keyviewer_->seen.size(), c.states.size()) << c.name;
        EXPECT_EQ(world.wakes(), static_cast<int>(c.states.size())) << c.name;
        EXPECT_EQ(world.stored_sampled_at(), "2024-05-01T10:00:0" + std::to_string(c.states.size()) + "Z")
            << c.name << ": the last pass's sample is stored";
        EXPECT_EQ(world.closes, 1) << c.name;
    }
}

TEST(MetricsLoop, StopFlagEndsTheLoopBeforeThePassAfterTheSampleAndAtTheEnd) {
    enum class When { before_the_pass, during_the_sample, inside_the_pass, during_the_wait };
    struct Case {
        const char* name;
        When when;
        // Counts samples begun. It differs from published only when the flag rises during the
        // sample, which is taken and then thrown away.
        int samples;
        int published;  // passes that set the priority, stored and woke
    };
    const Case cases[] = {
        {"before the pass", When::before_the_pass, 0, 0},
        {"during the sample: it is discarded", When::during_the_sample, 1, 0},
        {"inside the pass: the pass finishes", When::inside_the_pass, 1, 1},
        {"during the wait", When::during_the_wait, 1, 1},
    };
    for (const auto& c : cases) {
        MetricsLoopFixture world(settings_with(true, true));
        auto& flag = *world.runtime().stop_flag;
        // A running player with automatic opening on makes a finished pass open the monitor too,
        // so one expected number covers priority, wakes and openings.
        Step first{state::running};
        switch (c.when) {
            case When::before_the_pass: flag.store(true); break;
            case When::during_the_sample: first.meanwhile = [&flag] { flag.store(true); }; break;
            case When::inside_the_pass: world.keyviewer_->on_call = [&flag] { flag.store(true); }; break;
            case When::during_the_wait: world.on_park = [&flag] { flag.store(true); }; break;
        }
        // Read before the run, since the runtime already holds an initial snapshot; a discarded
        // sample must leave exactly that one in place.
        const std::string before = world.stored_sampled_at();
        // A second step that no case may reach.
        world.run({std::move(first), Step{state::running}});
        EXPECT_EQ(world.samples, c.samples) << c.name;
        EXPECT_EQ(static_cast<int>(world.priority_->calls.size()), c.published) << c.name;
        EXPECT_EQ(world.wakes(), c.published) << c.name;
        EXPECT_EQ(world.monitor_opens, c.published) << c.name;
        EXPECT_EQ(world.stored_sampled_at() != before, c.published == 1) << c.name;
        EXPECT_EQ(world.closes, 1) << c.name << ": the sampler is closed on every way out";
    }
}

TEST(MetricsLoop, WaitIsTheRestOfTheSecondAfterEachPass) {
    MetricsLoopFixture world;
    // The passes of 1300 ms and 1000 ms leave nothing to wait for, and park is not called with
    // zero. Only 200 ms and 999 ms leave a rest: 800 ms and 1 ms.
    world.run({{state::not_running, 200ms}, {state::not_running, 1300ms}, {state::not_running, 1000ms},
               {state::not_running, 999ms}});
    EXPECT_EQ(world.waits, (std::vector<std::chrono::milliseconds>{800ms, 1ms}))
        << "slow passes are followed at once by the next";
    EXPECT_EQ(world.samples, 4);
}

TEST(MetricsLoop, APoisonedSettingsCopyEndsTheWorkerAndDiscardsTheSample) {
    MetricsLoopFixture world;
    const std::string before = world.stored_sampled_at();
    // The lock is poisoned during the first sample, and the loop copies the settings after
    // sampling, so that same pass already fails and the second step is never reached.
    world.run({{state::running, 100ms, [&world] { test::poison(world.runtime().shared->settings); }},
               {state::running}});
    EXPECT_EQ(world.samples, 1);
    EXPECT_TRUE(world.priority_->calls.empty());
    EXPECT_EQ(world.wakes(), 0);
    EXPECT_EQ(world.stored_sampled_at(), before);
    EXPECT_EQ(world.closes, 1);
}

TEST(MetricsLoop, APoisonedSnapshotSlotKeepsTheOldSnapshotAndTheWorkerGoesOn) {
    MetricsLoopFixture world;
    world.register_runtime();
    auto& slot = world.runtime().shared->performance;
    // The second sample poisons the slot before its own store. Passes two and three can then
    // neither store nor emit, yet they still set the priority and wake, and the third still sees
    // the start.
    world.run({{state::not_running},
               {state::not_running, 100ms, [&slot] { test::poison(slot); }},
               {state::running}});
    EXPECT_EQ(world.samples, 3) << "the worker keeps sampling";
    EXPECT_EQ(world.wakes(), 3);
    EXPECT_EQ(world.priority_->calls.size(), 3u);
    EXPECT_EQ(world.monitor_opens, 1);
    EXPECT_EQ(world.emitted().size(), 1u) << "only the pass before the poisoning could read the snapshot";
    EXPECT_EQ(read_runtime_snapshot(world.runtime()).error(), new_app_error("APPLICATION_STATE_UNAVAILABLE"));
    // The slot still holds the first pass's sample.
    std::string kept;
    // A payload that is no JSON or lacks the field throws here; kept then stays empty and the
    // comparison below reports it.
    try {
        kept = nlohmann::json::parse(world.emitted().front().second)["performance"]["sampledAt"];
    } catch (...) {
    }
    EXPECT_EQ(kept, "2024-05-01T10:00:01Z");
}

TEST(MetricsLoop, EventsStartWithTheFirstPassAfterTheRuntimeIsRegistered) {
    MetricsLoopFixture world;
    // Registration happens during the second sample, so the second pass already emits: two events
    // from three passes.
    world.run({{state::not_running}, {state::not_running, 100ms, [&world] { world.register_runtime(); }},
               {state::running}});
    const auto events = world.emitted();
    ASSERT_EQ(events.size(), 2u);
    for (const auto& [name, payload] : events) EXPECT_EQ(name, "performance:snapshot");
    // The payload is what performance_get_snapshot would answer after the last store.
    EXPECT_EQ(events.back().second, serialize_runtime_snapshot(read_runtime_snapshot(world.runtime()).value()));
    EXPECT_NE(events.back().second.find(R"("robloxState":"running")"), std::string::npos);
    EXPECT_EQ(world.stored_sampled_at(), "2024-05-01T10:00:03Z") << "unregistered passes store all the same";
}

TEST(MetricsLoop, SettingChangesTakeEffectWithinOnePass) {
    using enum PriorityClass;
    MetricsLoopFixture world(settings_with(true, false));
    world.keyviewer_->fail_next = true;  // a failing key-viewer step changes nothing either
    // The first pass uses up the start while opening is off. Switching it on in the second
    // therefore opens nothing, and only the fifth pass, after the stop in the fourth, opens the
    // monitor.
    world.run({{state::running},
               // Switching the automatic opening on while the player runs opens nothing until the next start.
               {state::running, 100ms, [&world] { world.set_settings([](auto& s) { s.monitorAutoOpen = true; }); }},
               {state::running, 100ms, [&world] {
                    // Changed during the third sample, so the third pass already runs at normal
                    // priority and hands scale 150 to the key viewer, while seen[1] still has 100.
                    world.set_settings([](auto& s) {
                        s.tools.optimize = false;
                        s.tools.keyviewer.scale = 150;
                    });
                }},
               {state::not_running},
               {state::running}});
    EXPECT_EQ(world.priority_->calls, (std::vector<PriorityClass>{below_normal, below_normal, normal, normal, normal}));
    EXPECT_EQ(world.monitor_opens, 1) << "only the start after the stop";
    ASSERT_EQ(world.keyviewer_->seen.size(), 5u) << "the step is tried again after its failure";
    EXPECT_EQ(world.keyviewer_->seen[1].scale, 100);
    EXPECT_EQ(world.keyviewer_->seen[2].scale, 150);
}

// --- the real ports -------------------------------------------------------------------------------------------

TEST(MetricsPorts, AutomaticOpeningRunsOnItsOwnThreadAndOpensTheMonitorWithoutFocus) {
    test::RecordingStarter recorder;
    auto priority = std::make_shared<RecordingPriority>();
    MetricsServices services;
    services.priority = priority;
    // The recording starter takes the place of the usual way to start threads, so the test can see
    // the requested name and wait for that thread's end.
    auto ports = system_metrics_ports(services, std::make_shared<support::Parker>(), 1000ms, recorder.starter());
    auto app = std::make_shared<test::FakeApplication>();
    ports.open_monitor_detached(app);
    EXPECT_EQ(recorder.requested(), (std::vector<std::string>{"qel-monitor-window"}));
    // The window is created on the other thread, so it may be looked up only after that thread has
    // ended.
    ASSERT_TRUE(recorder.wait_ended("qel-monitor-window"));
    const auto window = app->fake().window("monitor");
    ASSERT_TRUE(window.has_value());
    EXPECT_FALSE(window->options.focused) << "the player keeps the focus";
    EXPECT_EQ(window->options.url, "index.html#monitor");
    // The loop normally closes the sampler on its way out; no loop runs here, so the test does it.
    ports.close_sampler();
}

}  // namespace
}  // namespace qel::app
