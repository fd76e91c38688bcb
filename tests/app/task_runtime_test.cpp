// The task runtime and the common course of an asynchronous task: where jobs run, how the blocking pool grows,
// idles out and discards at shut-down, and how a task answers in each way it can end.

#include "app/runtime/task_runtime.hpp"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/commands/async_task.hpp"
#include "common/process_runner.hpp"
#include "runtime_helpers.hpp"
#include "shell/fake_shell.hpp"

namespace qel::app {
namespace {

using namespace std::chrono_literals;
using test::long_wait;

// A gate that jobs wait at until the test opens it. Copies share one gate: jobs hold their own copy, so a job
// still leaving `pass` when the test ends does not touch a gate that is gone.
class Gate {
public:
    void open() const {
        std::lock_guard lock(state_->mutex);
        state_->open = true;
        state_->changed.notify_all();
    }
    // False when the gate stayed shut for `long_wait`.
    bool pass() const {
        std::unique_lock lock(state_->mutex);
        return state_->changed.wait_for(lock, long_wait, [&] { return state_->open; });
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Counts events and lets the test wait for a number of them. Copies share one count, as with the gate.
class Counter {
public:
    void add(std::string what = {}) const {
        std::lock_guard lock(state_->mutex);
        state_->seen.push_back(std::move(what));
        state_->changed.notify_all();
    }
    bool wait_for(std::size_t count) const {
        std::unique_lock lock(state_->mutex);
        return state_->changed.wait_for(lock, long_wait, [&] { return state_->seen.size() >= count; });
    }
    std::vector<std::string> seen() const {
        std::lock_guard lock(state_->mutex);
        return state_->seen;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::string> seen;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

Job job(std::function<void()> run, std::function<void()> discard = [] {}) {
    return Job{std::move(run), [discard = std::move(discard)](DiscardReason) { discard(); }};
}

// A job that records why it was let go.
Job job_seeing_reason(std::function<void()> run, Counter discarded) {
    return Job{std::move(run), [discarded](DiscardReason reason) {
                   discarded.add(reason == DiscardReason::no_thread ? "no thread" : "shutting down");
               }};
}

TEST(TaskRuntime, TasksAndWorkRunOnTheirOwnNamedThreadsNeverTheCaller) {
    TaskRuntime runtime;
    struct Seen {
        std::mutex mutex;
        std::vector<pthread_t> threads;
    };
    const auto seen = std::make_shared<Seen>();
    auto& [mutex, threads] = *seen;
    Counter ran;
    const auto caller = std::this_thread::get_id();
    const auto record = [seen, ran, caller] {
        {
            std::lock_guard lock(seen->mutex);
            seen->threads.push_back(pthread_self());
        }
        ran.add(std::this_thread::get_id() == caller ? "caller" : "");
    };
    runtime.spawn(job(record));
    ASSERT_TRUE(ran.wait_for(1));
    runtime.spawn_blocking(job(record));
    ASSERT_TRUE(ran.wait_for(2));
    EXPECT_EQ(ran.seen(), (std::vector<std::string>{"", ""}));
    // The name is given as the thread starts, so it may land just after the job began; both threads stay alive
    // for a while (task threads for good, pool threads for their keep-alive).
    const auto name_of = [](pthread_t thread) {
        char name[32] = {};
        pthread_getname_np(thread, name, sizeof name);
        return std::string(name);
    };
    std::lock_guard lock(mutex);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while ((name_of(threads[0]) != "qel-task" || name_of(threads[1]) != "qel-blocking") &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(name_of(threads[0]), "qel-task");
    EXPECT_EQ(name_of(threads[1]), "qel-blocking");
}

TEST(TaskRuntime, PoolGrowsSoBlockedWorkDoesNotHoldUpLaterWork) {
    Executor pool("qel-test-grow", 4, 1s);
    Gate gate;
    Counter started;
    for (int i = 0; i < 4; ++i) pool.submit(job([started, gate] {
        started.add();
        gate.pass();
    }));
    // All four are blocked at once: each had a thread of its own.
    EXPECT_TRUE(started.wait_for(4));
    gate.open();
}

TEST(TaskRuntime, AtTheThreadCapJobsWaitTheirTurnInOrder) {
    Executor pool("qel-test-cap", 1, 1s);
    Gate gate;
    Counter order;
    pool.submit(job([gate, order] {
        gate.pass();
        order.add("first");
    }));
    pool.submit(job([order] { order.add("second"); }));
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(order.seen().empty()) << "the second job had no thread of its own";
    gate.open();
    ASSERT_TRUE(order.wait_for(2));
    EXPECT_EQ(order.seen(), (std::vector<std::string>{"first", "second"}));
}

TEST(TaskRuntime, IdleThreadsEndAfterTheKeepAliveAndNewWorkStartsAnother) {
    Executor pool("qel-test-idle", 2, 20ms);
    Counter ran;
    pool.submit(job([ran] { ran.add(); }));
    ASSERT_TRUE(ran.wait_for(1));
    const auto deadline = std::chrono::steady_clock::now() + long_wait;
    while (test::has_thread_named("qel-test-idle") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(test::has_thread_named("qel-test-idle"));
    pool.submit(job([ran] { ran.add(); }));
    EXPECT_TRUE(ran.wait_for(2));
}

TEST(TaskRuntime, ShutDownDiscardsQueuedJobsOnceAndLetsRunningOnesFinish) {
    Executor pool("qel-test-stop", 1, 1s);
    Gate gate;
    Counter started, finished, discarded;
    pool.submit(job([started, gate, finished] {
        started.add();
        gate.pass();
        finished.add();
    }));
    ASSERT_TRUE(started.wait_for(1));
    pool.submit(job([finished] { finished.add("queued ran"); }, [discarded] { discarded.add("queued"); }));
    pool.shut_down();
    EXPECT_EQ(discarded.seen(), std::vector<std::string>{"queued"});
    // Work offered afterwards is discarded at once, on the caller's thread.
    const auto caller = std::this_thread::get_id();
    bool on_caller = false;
    pool.submit(job([finished] { finished.add("late ran"); }, [&] { on_caller = std::this_thread::get_id() == caller; }));
    EXPECT_TRUE(on_caller);
    gate.open();
    ASSERT_TRUE(finished.wait_for(1));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(finished.seen(), std::vector<std::string>{""}) << "only the running job ran";
    pool.shut_down();  // a second stop changes nothing
    EXPECT_EQ(discarded.seen().size(), 1u);
}

TEST(TaskRuntime, AJobNoThreadCanTakeIsLetGoAsSuchAndTheNextOneRuns) {
    test::RecordingStarter starts;
    Executor pool("qel-test-none", 2, 1s, starts.starter());
    Counter ran, discarded;
    starts.refuse_once("qel-test-none");
    const auto caller = std::this_thread::get_id();
    bool on_caller = false;
    pool.submit(Job{[ran] { ran.add("first ran"); }, [&](DiscardReason reason) {
                        on_caller = std::this_thread::get_id() == caller;
                        discarded.add(reason == DiscardReason::no_thread ? "no thread" : "shutting down");
                    }});
    EXPECT_EQ(discarded.seen(), std::vector<std::string>{"no thread"});
    EXPECT_TRUE(on_caller);
    // The pool is not spoilt: the next start succeeds and its job runs.
    pool.submit(job_seeing_reason([ran] { ran.add("second ran"); }, discarded));
    ASSERT_TRUE(ran.wait_for(1));
    EXPECT_EQ(ran.seen(), std::vector<std::string>{"second ran"});

    // With a thread at work, a refused start leaves the job queued for that thread.
    Gate gate;
    Counter busy;
    pool.submit(job([busy, gate] {
        busy.add();
        gate.pass();
    }));
    ASSERT_TRUE(busy.wait_for(1));
    starts.refuse_once("qel-test-none");
    pool.submit(job_seeing_reason([ran] { ran.add("queued ran"); }, discarded));
    gate.open();
    ASSERT_TRUE(ran.wait_for(2));
    EXPECT_EQ(discarded.seen().size(), 1u);

    pool.shut_down();
    pool.submit(job_seeing_reason([ran] { ran.add("late ran"); }, discarded));
    EXPECT_EQ(discarded.seen(), (std::vector<std::string>{"no thread", "shutting down"}));
}

TEST(TaskRuntime, AJobThatThrowsDoesNotEndItsThread) {
    Executor pool("qel-test-throw", 1, 1s);
    Counter ran;
    pool.submit(job([] { throw std::runtime_error("work failed"); }));
    pool.submit(job([ran] { ran.add(); }));
    EXPECT_TRUE(ran.wait_for(1));
}

// --- the common course of a task ---------------------------------------------------------------------------------

// Where and what a task answered.
struct Answer {
    std::string envelope;
    std::thread::id thread;
};

class AnswerSink final : public shell::ReplySink {
public:
    explicit AnswerSink(std::shared_ptr<Counter> counter, std::shared_ptr<std::vector<Answer>> out)
        : counter_(std::move(counter)), out_(std::move(out)) {}
    void deliver(std::string envelope) override {
        out_->push_back({std::move(envelope), std::this_thread::get_id()});
        counter_->add();
    }

private:
    std::shared_ptr<Counter> counter_;
    std::shared_ptr<std::vector<Answer>> out_;
};

// Runs one task to its answer and gives the page's view of it.
struct TaskCall {
    std::shared_ptr<Counter> counter = std::make_shared<Counter>();
    std::shared_ptr<std::vector<Answer>> answers = std::make_shared<std::vector<Answer>>();

    void start(std::shared_ptr<TaskRuntime> runtime, TaskStart task) {
        start_async_task(std::move(runtime),
                         shell::Responder(std::make_unique<AnswerSink>(counter, answers), "test_command"),
                         "TEST_FAILED", std::move(task));
    }
    // `off_caller`: the answer must come from a thread of the runtime (a discard answers where it happens).
    shell::PageReply reply(bool off_caller = true) {
        EXPECT_TRUE(counter->wait_for(1)) << "no answer";
        std::this_thread::sleep_for(5ms);
        EXPECT_EQ(answers->size(), 1u) << "answered exactly once";
        if (answers->empty()) return {};
        if (off_caller) {
            EXPECT_NE(answers->front().thread, std::this_thread::get_id()) << "answered on the caller's thread";
        }
        return shell::page_reply_from_envelope(answers->front().envelope);
    }
};

TEST(AsyncTask, AnswersEachWayATaskCanEnd) {
    using nlohmann::json;
    struct Case {
        std::string name;
        std::function<std::expected<TaskWork, TaskRefusal>()> start;
        bool ok;
        json value;
    };
    using Started = std::expected<TaskWork, TaskRefusal>;
    const auto work = [](std::function<Result<JsonAnswer>()> body) -> Started {
        return TaskWork([body] { return body(); });
    };
    const auto answer = [](std::string json) { return [json] { return JsonAnswer([json] { return json; }); }; };
    const std::vector<Case> cases = {
        {"result", [&] { return work(answer(R"("applied")")); }, true, "applied"},
        {"work's error, unchanged",
         [&] {
             return work([]() -> Result<JsonAnswer> { return fail(app_error_with_field(new_app_error("X"), "f")); });
         },
         false, json({{"code", "X"}, {"details", {{"field", "f"}}}})},
        {"work throws", [&] { return work([]() -> Result<JsonAnswer> { throw std::runtime_error("boom"); }); }, false,
         json({{"code", "TEST_FAILED"}})},
        {"writer throws",
         [&] {
             return work([] { return JsonAnswer([]() -> std::string { throw std::runtime_error("cannot write"); }); });
         },
         false, "cannot write"},
        {"argument refusal", []() -> Started { return std::unexpected(TaskRefusal(std::string("bad args"))); },
         false, "bad args"},
        {"task's own error",
         []() -> Started { return std::unexpected(TaskRefusal(new_app_error("APPLICATION_STATE_UNAVAILABLE"))); },
         false, json({{"code", "APPLICATION_STATE_UNAVAILABLE"}})},
        {"copy throws", []() -> Started { throw std::runtime_error("copy failed"); }, false,
         json({{"code", "TEST_FAILED"}})},
    };
    auto runtime = std::make_shared<TaskRuntime>();
    for (const auto& c : cases) {
        TaskCall call;
        call.start(runtime, [start = c.start] { return start(); });
        const auto reply = call.reply();
        EXPECT_EQ(reply.ok, c.ok) << c.name;
        EXPECT_EQ(reply.value, c.value) << c.name;
    }
}

TEST(AsyncTask, WorkDiscardedByTheShutDownAnswersTheCommandsCode) {
    TaskRuntimeOptions options;
    options.max_blocking_threads = 1;
    auto runtime = std::make_shared<TaskRuntime>(options);
    Gate gate;
    Counter blocking;
    runtime->spawn_blocking(job([blocking, gate] {
        blocking.add();
        gate.pass();
    }));
    ASSERT_TRUE(blocking.wait_for(1));

    TaskCall call;
    std::atomic<bool> handed_over = false, work_ran = false;
    call.start(runtime, [&]() -> std::expected<TaskWork, TaskRefusal> {
        handed_over = true;
        return TaskWork([&]() -> Result<JsonAnswer> {
            work_ran = true;
            return JsonAnswer([] { return std::string("null"); });
        });
    });
    const auto deadline = std::chrono::steady_clock::now() + long_wait;
    while (!handed_over && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(10ms);  // the task has queued its work behind the blocked one
    runtime->shut_down();
    const auto reply = call.reply(false);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, nlohmann::json({{"code", "TEST_FAILED"}}));
    gate.open();
    std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(work_ran);

    // A task offered to a stopped runtime answers the same, without running anything.
    TaskCall late;
    bool started = false;
    runtime->shut_down();
    start_async_task(runtime, shell::Responder(std::make_unique<AnswerSink>(late.counter, late.answers), "late"),
                     "TEST_FAILED", [&]() -> std::expected<TaskWork, TaskRefusal> {
                         started = true;
                         return std::unexpected(TaskRefusal(std::string("ran")));
                     });
    ASSERT_TRUE(late.counter->wait_for(1));
    EXPECT_EQ(shell::page_reply_from_envelope(late.answers->front().envelope).value,
              nlohmann::json({{"code", "TEST_FAILED"}}));
    EXPECT_FALSE(started);
}

}  // namespace
}  // namespace qel::app
