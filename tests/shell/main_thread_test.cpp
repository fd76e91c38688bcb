// The main-thread hand-off on a plain GLib loop (no display needed).

#include <glib.h>

#include <atomic>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "shell/gtk/main_thread.hpp"
#include "shell/shell.hpp"

namespace qel::shell {
namespace {

using namespace std::chrono_literals;

TEST(MainThreadHandOff, RunsWorkOnTheLoopThreadInlineThereAndFailsOnceTheLoopEnded) {
    main_thread::bind_current_thread();
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    const auto main_id = std::this_thread::get_id();

    // Inline on the main thread, before and while the loop runs.
    bool inline_ran = false;
    ASSERT_TRUE(main_thread::run([&] { inline_ran = std::this_thread::get_id() == main_id; }));
    EXPECT_TRUE(inline_ran);

    std::atomic<bool> ran_on_main{false};
    Result<int> answer = 0;
    Status thrown;
    std::promise<void> blocked_started;
    std::future<Status> late;
    std::thread worker([&] {
        ran_on_main = main_thread::run([&] { ran_on_main = std::this_thread::get_id() == main_id; }).has_value() &&
                      ran_on_main;
        answer = main_thread::call([]() -> Result<int> { return 42; });
        thrown = main_thread::run([] { throw std::runtime_error("x"); });
        // This one is still waiting when the loop ends: the shut-down must release it.
        late = std::async(std::launch::async, [&] {
            blocked_started.set_value();
            return main_thread::run([] { std::this_thread::sleep_for(1ms); });
        });
        blocked_started.get_future().wait();
        (void)main_thread::post([loop] { g_main_loop_quit(loop); });
    });
    g_main_loop_run(loop);
    main_thread::shut_down();
    worker.join();

    EXPECT_TRUE(ran_on_main);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, 42);
    ASSERT_FALSE(thrown);
    EXPECT_EQ(thrown.error().code, kShellUnavailable);
    ASSERT_EQ(late.wait_for(5s), std::future_status::ready) << "a caller waiting at the end must not hang";
    (void)late.get();  // either ran before the quit or failed at the shut-down

    // After the end: other threads fail at once, nothing is queued.
    auto after = std::async(std::launch::async, [] { return main_thread::run([] {}); });
    ASSERT_EQ(after.wait_for(5s), std::future_status::ready);
    const auto status = after.get();
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().code, kShellUnavailable);
    auto posted = std::async(std::launch::async, [] { return main_thread::post([] {}); });
    EXPECT_FALSE(posted.get());
    g_main_loop_unref(loop);
}

TEST(MainThreadHandOff, WorkHandedOverBeforeTheLoopRunsWaitsForTheMainThread) {
    // Workers start before the loop does; their work must still run on the main thread, never inline on theirs.
    main_thread::bind_current_thread();
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    const auto main_id = std::this_thread::get_id();

    std::promise<void> about_to_call;
    std::thread::id ran_on;
    Status status;
    std::thread worker([&] {
        about_to_call.set_value();
        status = main_thread::run([&] { ran_on = std::this_thread::get_id(); });
        (void)main_thread::post([loop] { g_main_loop_quit(loop); });
    });
    about_to_call.get_future().wait();
    std::this_thread::sleep_for(50ms);  // the worker is inside run() with nobody iterating the context
    // Should the work have run on the worker, its quit came before the loop ran: end the loop anyway.
    const guint guard = g_timeout_add_seconds(
        10,
        [](gpointer data) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(data));
            return G_SOURCE_CONTINUE;
        },
        loop);
    g_main_loop_run(loop);
    g_source_remove(guard);
    worker.join();
    main_thread::shut_down();

    ASSERT_TRUE(status);
    EXPECT_EQ(ran_on, main_id);
    g_main_loop_unref(loop);
}

}  // namespace
}  // namespace qel::shell
