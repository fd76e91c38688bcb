/*
 * Exercises the start and stop of the background workers, the Discord worker's wait between passes
 * and the thread that opens the monitor window. The start tests run real threads, mostly through a
 * recording starter that can refuse a name, while the stop tests hold the worker's channel ends
 * themselves and so choose how the wait ends. Elapsed time is compared with half of long_wait,
 * which makes a stop that sat out its limit fail the test. Weak pointers show when the workers
 * have let go of what they were given.
 */
#include "app/state/runtime_shared.hpp"

#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "app/runtime_helpers.hpp"
#include "app/workers/runtime_snapshot.hpp"

namespace qel::app {
namespace {

using namespace std::chrono_literals;
using test::long_wait;

std::chrono::steady_clock::duration time_of(const std::function<void()>& work) {
    const auto started = std::chrono::steady_clock::now();
    work();
    return std::chrono::steady_clock::now() - started;
}

// True only when the lock could be taken and the slot behind it is empty. A poisoned lock gives
// false, just as a receiver still in place does, so a false result does not tell the two apart.
bool done_receiver_taken(const BackgroundRuntime& runtime) {
    auto guard = runtime.done_receiver.lock();
    return guard && !guard->get().has_value();
}

// --- start and stop with the real threads ----------------------------------------------------------------------

TEST(BackgroundRuntime, StartedWorkersEndOnTheStopWithoutWaitingOutTheirPauses) {
    test::RecordingStarter recorder;
    // Pauses far longer than the test may take: only the stop's Stop and unpark can end them.
    RuntimeOptions options{{.discord_wait = 1h, .metrics_period = 1h}, recorder.starter()};
    auto started = start_background_runtime(std::make_shared<test::FakeApplication>(), domain::default_settings(),
                                            std::move(options));
    ASSERT_TRUE(started.has_value());
    const auto runtime = *started;
    EXPECT_EQ(recorder.requested(), (std::vector<std::string>{"qel-discord", "qel-metrics"}));

    const auto stopping = time_of([&] { stop_background_runtime(*runtime, long_wait); });
    EXPECT_LT(stopping, long_wait / 2) << "the done message must end the wait, not the limit";
    EXPECT_TRUE(runtime->stop_flag->load());
    EXPECT_TRUE(done_receiver_taken(*runtime));
    // The stop waits for the Discord worker's done message, not for the threads themselves, so the
    // end of each thread is awaited separately here.
    EXPECT_TRUE(recorder.wait_ended("qel-discord"));
    EXPECT_TRUE(recorder.wait_ended("qel-metrics")) << "the unpark must cut the metrics pause short";

    // The shared block outlives the workers and keeps what they left.
    EXPECT_TRUE(read_runtime_snapshot(*runtime).has_value());
}

// Uses the default options and the default limit, so the threads are looked up by name instead of
// through a recorder.
TEST(BackgroundRuntime, DefaultStartNamesItsThreadsAndStopsWithinTheLimit) {
    auto started = start_background_runtime(std::make_shared<test::FakeApplication>(), domain::default_settings());
    ASSERT_TRUE(started.has_value());
    EXPECT_TRUE(test::has_thread_named("qel-discord"));
    EXPECT_TRUE(test::has_thread_named("qel-metrics"));

    const auto stopping = time_of([&] { stop_background_runtime(**started); });
    EXPECT_LT(stopping, long_wait / 2);
    // The done message is sent while the thread is still running, so its name may remain for a
    // moment after the stop returns; hence the polling.
    EXPECT_TRUE(test::eventually([] { return !test::has_thread_named("qel-discord"); }));
    EXPECT_TRUE(test::eventually([] { return !test::has_thread_named("qel-metrics"); }));
}

TEST(BackgroundRuntime, WorkersHoldTheSharedStateAndTheApplicationUntilTheyEnd) {
    test::RecordingStarter recorder;
    auto app = std::make_shared<test::FakeApplication>();
    // Taken before the move below, which leaves app empty. The weak pointer does not keep the
    // application alive, so its expiry shows that the last owner is gone.
    std::weak_ptr<ApplicationHandle> app_watch = app;
    auto started = start_background_runtime(std::move(app), domain::default_settings(),
                                            RuntimeOptions{{.discord_wait = 1h, .metrics_period = 1h},
                                                           recorder.starter()});
    ASSERT_TRUE(started.has_value());
    std::weak_ptr<RuntimeShared> shared_watch = (*started)->shared;
    EXPECT_FALSE(app_watch.expired()) << "qel-metrics keeps its own handle";

    stop_background_runtime(**started, long_wait);
    ASSERT_TRUE(recorder.wait_ended("qel-discord"));
    ASSERT_TRUE(recorder.wait_ended("qel-metrics"));
    // The runtime is still held by started at this point, so the expiry also shows that the
    // runtime itself does not own the application.
    EXPECT_TRUE(app_watch.expired()) << "the handle is released when the metrics worker ends";
    // Drops the test's own hold on the runtime. Both workers must have ended before this, or the
    // shared block could still be in use and the next check would depend on timing.
    started->reset();
    EXPECT_TRUE(shared_watch.expired()) << "no worker keeps the shared block after it ended";
}

// --- failing starts ------------------------------------------------------------------------------------------

TEST(BackgroundRuntime, AFailedMetricsStartFailsTheStartAndEndsTheDiscordWorker) {
    test::RecordingStarter recorder;
    recorder.refuse("qel-metrics");
    // The real wait: the Discord worker has to notice within one pass that no sender is left.
    auto started = start_background_runtime(std::make_shared<test::FakeApplication>(), domain::default_settings(),
                                            RuntimeOptions{{.discord_wait = 250ms}, recorder.starter()});
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error(), new_app_error("BACKGROUND_WORKER_UNAVAILABLE"));
    // The order matters: the Discord worker is already running when the metrics start is refused,
    // so the failed start has a thread to get rid of.
    EXPECT_EQ(recorder.requested(), (std::vector<std::string>{"qel-discord", "qel-metrics"}));
    EXPECT_TRUE(recorder.wait_ended("qel-discord"));
}

TEST(BackgroundRuntime, AFailedDiscordStartStartsNothingElse) {
    test::RecordingStarter recorder;
    recorder.refuse("qel-discord");
    auto started = start_background_runtime(std::make_shared<test::FakeApplication>(), domain::default_settings(),
                                            RuntimeOptions{{}, recorder.starter()});
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error(), new_app_error("BACKGROUND_WORKER_UNAVAILABLE"));
    EXPECT_EQ(recorder.requested(), (std::vector<std::string>{"qel-discord"}));
}

// --- the stop, against ends the test holds -------------------------------------------------------------------

TEST(StopBackgroundRuntime, ActsOnceLaterCallsSendNothingAndDoNotWait) {
    auto manual = test::make_manual_runtime();
    const auto& runtime = *manual.runtime;
    // The message is queued before the stop, so the first call finds it at once and the test needs
    // no worker thread.
    ASSERT_TRUE(manual.done.send(WorkerDone{}));

    stop_background_runtime(runtime, long_wait);
    EXPECT_TRUE(runtime.stop_flag->load());
    // A zero-length park returns true only if a wake-up is pending, and it uses that wake-up up.
    // The false results in the loop below therefore show that later calls do not unpark again.
    EXPECT_TRUE(runtime.metrics_thread->park_for(0ms)) << "qel-metrics was woken";
    EXPECT_EQ(manual.wake.try_recv().value(), WorkerSignal::Stop);
    EXPECT_EQ(manual.wake.try_recv().error(), support::RecvError::empty);
    EXPECT_TRUE(done_receiver_taken(runtime));
    EXPECT_FALSE(manual.done.send(WorkerDone{})) << "the receiving end was dropped";

    // The done sender is still alive, so a second call that waited would wait the whole limit.
    for (int call = 0; call < 2; ++call) {
        EXPECT_LT(time_of([&] { stop_background_runtime(runtime, long_wait); }), long_wait / 2);
        EXPECT_EQ(manual.wake.try_recv().error(), support::RecvError::empty) << "call " << call;
        EXPECT_FALSE(runtime.metrics_thread->park_for(0ms)) << "call " << call;
    }
}

TEST(StopBackgroundRuntime, WaitEndsOnTheFirstOfMessageClosedChannelOrLimit) {
    // The ways a worker can look to the stop: done message already queued, sender dropped without
    // a message, message sent during the wait, and sender alive but silent.
    enum class Worker { finished_before, ends_without_message, replies_later, stays_busy };
    struct Case {
        const char* name;
        Worker worker;
        std::chrono::milliseconds limit;
        bool waits_whole_limit;
    };
    const Case cases[] = {
        {"message already left", Worker::finished_before, std::chrono::milliseconds(long_wait), false},
        {"worker gone without message", Worker::ends_without_message, std::chrono::milliseconds(long_wait), false},
        {"message during the wait", Worker::replies_later, std::chrono::milliseconds(long_wait), false},
        {"clean-up longer than the limit", Worker::stays_busy, 100ms, true},
    };
    for (const auto& c : cases) {
        auto manual = test::make_manual_runtime();
        std::thread replier;
        switch (c.worker) {
            case Worker::finished_before: ASSERT_TRUE(manual.done.send(WorkerDone{})); break;
            // Dropping the only sender closes the channel, which must end the wait as promptly as
            // a message would.
            case Worker::ends_without_message: manual.done.reset(); break;
            case Worker::replies_later:
                replier = std::thread([done = std::move(manual.done)] {
                    std::this_thread::sleep_for(30ms);
                    (void)done.send(WorkerDone{});
                });
                break;
            // The sender stays alive in manual.done and sends nothing, so the channel neither
            // delivers nor closes and only the 100 ms limit can end the wait.
            case Worker::stays_busy: break;
        }
        const auto waited = time_of([&] { stop_background_runtime(*manual.runtime, c.limit); });
        if (c.waits_whole_limit) {
            EXPECT_GE(waited, c.limit) << c.name;
        }
        EXPECT_LT(waited, long_wait / 2) << c.name;
        // The receiver is taken in every case, the timed-out one included, so a later stop has
        // nothing left to wait for.
        EXPECT_TRUE(done_receiver_taken(*manual.runtime)) << c.name;
        // Destroying a joinable std::thread terminates the process, so the replier is joined
        // before the loop body ends.
        if (replier.joinable()) replier.join();
    }
}

TEST(StopBackgroundRuntime, WorkerAlreadyGoneMakesTheSendFailQuietly) {
    auto manual = test::make_manual_runtime();
    { auto gone = std::move(manual.wake); }
    // With the wake receiver gone as well, the stop can neither deliver its Stop nor get an
    // answer. It must still set the flag and return early.
    manual.done.reset();
    EXPECT_LT(time_of([&] { stop_background_runtime(*manual.runtime, long_wait); }), long_wait / 2);
    EXPECT_TRUE(manual.runtime->stop_flag->load());
}

// The done sender is alive and silent here, so a stop that waited in spite of the poisoned lock
// would use up the whole limit and fail the time check.
TEST(StopBackgroundRuntime, PoisonedDoneLockSkipsTheWait) {
    auto manual = test::make_manual_runtime();
    test::poison(manual.runtime->done_receiver);
    EXPECT_LT(time_of([&] { stop_background_runtime(*manual.runtime, long_wait); }), long_wait / 2);
    EXPECT_TRUE(manual.runtime->stop_flag->load());
    EXPECT_EQ(manual.wake.try_recv().value(), WorkerSignal::Stop) << "the earlier steps still ran";
}

// --- the Discord worker's frame ------------------------------------------------------------------------------

TEST(DiscordPassFrame, DecidesFromTheSignalsTheFlagAndTheChannel) {
    using enum WorkerSignal;
    struct Case {
        const char* name;
        std::vector<WorkerSignal> queued;
        bool stop_flag;
        bool senders_gone;
        PassDecision expected;
    };
    // Leaving wins over queued wakes when a Stop or the flag is present. A closed channel is
    // different: a wake queued before the last sender went is still delivered and earns one pass,
    // and the closure is seen only by a wait that finds the queue empty.
    const Case cases[] = {
        {"nothing within the wait", {}, false, false, PassDecision::run},
        {"one wake", {Wake}, false, false, PassDecision::run},
        {"three queued wakes make one pass", {Wake, Wake, Wake}, false, false, PassDecision::run},
        {"stop", {Stop}, false, false, PassDecision::leave},
        {"stop behind wakes", {Wake, Wake, Stop}, false, false, PassDecision::leave},
        {"stop flag without Stop", {Wake}, true, false, PassDecision::leave},
        {"stop flag, nothing sent", {}, true, false, PassDecision::leave},
        {"no sender left", {}, false, true, PassDecision::leave},
        {"wake then no sender left", {Wake}, false, true, PassDecision::run},
    };
    for (const auto& c : cases) {
        auto [sender, receiver] = support::make_channel<WorkerSignal>();
        for (const auto signal : c.queued) ASSERT_TRUE(sender.send(signal));
        if (c.senders_gone) sender.reset();
        StopFlag flag(c.stop_flag);
        EXPECT_EQ(wait_for_discord_pass(receiver, flag, 5ms), c.expected) << c.name;
        // Cases whose sender is gone are left out, because their drained channel reports
        // disconnected instead of empty.
        if (c.expected == PassDecision::run && !c.senders_gone) {
            EXPECT_EQ(receiver.try_recv().error(), support::RecvError::empty) << c.name << ": all drained";
        }
    }
}

// The wake sender lives until the end of the test and sends nothing while the worker runs, so
// neither a Stop nor a closed channel can end it. The worker has to notice the flag when one of
// its 20 ms waits runs out.
TEST(DiscordPassFrame, WorkerSendsDoneAfterAStopFlagAloneAndDropsTheSender) {
    auto [wake_sender, wake_receiver] = support::make_channel<WorkerSignal>();
    auto [done_sender, done_receiver] = support::make_channel<WorkerDone>();
    auto flag = std::make_shared<StopFlag>(false);
    std::thread worker([receiver = std::move(wake_receiver), flag, sender = std::move(done_sender)]() mutable {
        discord_thread_main(std::move(receiver), new_runtime_shared(domain::default_settings(), ""), flag,
                            std::move(sender), 20ms);
    });
    // The error must be timeout, since disconnected would mean that the worker had already left.
    // The 50 ms span more than two of its waits.
    EXPECT_EQ(done_receiver.recv_for(50ms).error(), support::RecvError::timeout) << "runs until told";
    flag->store(true);
    EXPECT_EQ(done_receiver.recv_for(long_wait).value(), WorkerDone{});
    EXPECT_EQ(done_receiver.recv_for(long_wait).error(), support::RecvError::disconnected);
    // Joined before the last check, so that the worker has surely destroyed its receiver by the
    // time the send is tried.
    worker.join();
    EXPECT_FALSE(wake_sender.send(WorkerSignal::Wake)) << "the wake receiver went with the worker";
}

// --- the monitor-window opener -------------------------------------------------------------------------------

TEST(MonitorOpener, RunsNamedOpensOnceDropsTheOutcomeAndReleasesTheHandle) {
    auto app = std::make_shared<test::FakeApplication>();
    std::weak_ptr<ApplicationHandle> watch = app;
    std::promise<void> release;
    auto released = release.get_future().share();
    auto opened = std::make_shared<std::atomic<int>>(0);
    // The opener blocks on released, which keeps the thread alive long enough to be found by name.
    // It reads watch before raising the counter, and the test waits for that count before going
    // on.
    start_monitor_opener_thread(std::move(app), [released, opened, &watch](ApplicationHandle& handle) -> Status {
        EXPECT_EQ(&handle, watch.lock().get());
        ++*opened;
        released.wait();
        return fail("MONITOR_WINDOW_FAILED");
    });
    EXPECT_TRUE(test::eventually([&] { return opened->load() == 1; }));
    // Linux keeps at most 15 characters of a thread name, so the requested "qel-monitor-window"
    // shows up as "qel-monitor-win".
    EXPECT_TRUE(test::has_thread_named("qel-monitor-win"));
    release.set_value();
    EXPECT_TRUE(test::eventually([&] { return watch.expired(); }));
    EXPECT_EQ(opened->load(), 1);
}

TEST(MonitorOpener, AFailedStartIsIgnored) {
    test::RecordingStarter recorder;
    // The starter receives the full name, not the shortened one the system shows.
    recorder.refuse("qel-monitor-window");
    auto app = std::make_shared<test::FakeApplication>();
    std::weak_ptr<ApplicationHandle> watch = app;
    start_monitor_opener_thread(std::move(app), [](ApplicationHandle&) -> Status { return {}; },
                                recorder.starter());
    EXPECT_EQ(recorder.requested(), (std::vector<std::string>{"qel-monitor-window"}));
    // Checked without polling: no thread was started, so the handle must already be gone when the
    // call returns.
    EXPECT_TRUE(watch.expired()) << "the refused body is destroyed with its handle";
}

}  // namespace
}  // namespace qel::app
