/*
 * Checks how threads are named, started and ended. Names are cut to what the system keeps, joined
 * and detached starts both run the given body, and an exception that escapes a body must end just
 * its own thread. Promises and futures fix the order between the test and its threads, so that a
 * name is looked up while the body is still running.
 */
#include "support/named_thread.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/process_runner.hpp"
#include "support/poisonable.hpp"

namespace qel::support {
namespace {

using namespace std::chrono_literals;

TEST(ThreadName, IsCutToWhatTheSystemKeeps) {
    struct Case {
        std::string given;
        std::string kept;
    };
    // The limit is 15 bytes. Thirteen bytes plus a 3-byte character make 16, so the character
    // goes; twelve plus 3 fit exactly, and a second such character is dropped. A NUL ends the name
    // early.
    const Case cases[] = {
        {"qel-discord", "qel-discord"},
        {"exactly-15-byte", "exactly-15-byte"},
        {"qel-monitor-window", "qel-monitor-win"},
        // A multi-byte character that would straddle the cut is left out whole, never split.
        {"qel-monitors-\xEB\xAA\xA8", "qel-monitors-"},
        {"0123456789abcd\xC3\xA9", "0123456789abcd"},
        {"qel-monitor-\xEB\xAA\xA8\xEB\x8B\x88", "qel-monitor-\xEB\xAA\xA8"},
        {"0123456789abc\xC3\xA9", "0123456789abc\xC3\xA9"},
        {std::string("a\0b", 3), "a"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(thread_name_for(c.given), c.kept) << c.given;
        EXPECT_LE(thread_name_for(c.given).size(), max_thread_name_bytes);
    }
}

TEST(NamedThread, NameIsVisibleWhileTheBodyRuns) {
    std::promise<void> release;
    auto released = release.get_future().share();
    auto thread = start_named_thread("qel-test-named-thread", [released] { released.wait(); });
    ASSERT_TRUE(thread.has_value());
    EXPECT_TRUE(test::has_thread_named("qel-test-named-")) << "names are cut to 15 bytes";
    // The body waits for this, so it has to come before the join, which would otherwise not
    // return.
    release.set_value();
    thread->join();
}

TEST(NamedThread, DetachedThreadRunsItsBodyAndThenReleasesIt) {
    auto owned = std::make_shared<int>(5);
    // The closure takes over the only owning pointer, so this one expires exactly when the closure
    // is destroyed.
    std::weak_ptr<int> watch = owned;
    std::promise<int> seen;
    auto result = seen.get_future();
    ASSERT_TRUE(start_detached_thread("qel-test-detach",
                                      [owned = std::move(owned), &seen] { seen.set_value(*owned); })
                    .has_value());
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(result.get(), 5);
    // The value is set while the body still runs, so the closure may outlive the result for a
    // moment and is polled for.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!watch.expired() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(watch.expired()) << "the thread keeps what its body owns only while it runs";
}

TEST(NamedThread, AnEscapingExceptionEndsOnlyThatThreadAndPoisonsWhatItHeld) {
    Poisonable<int> shared(0);
    auto thread = start_named_thread("qel-test-throw", [&shared] {
        // The throw unwinds through this guard while it holds the lock, and that is what marks the
        // value as poisoned.
        auto guard = shared.lock();
        if (guard) **guard = 1;
        throw std::runtime_error("body failed");
    });
    ASSERT_TRUE(thread.has_value());
    thread->join();  // reaching this line means the process was not ended
    EXPECT_TRUE(shared.is_poisoned());
}

}  // namespace
}  // namespace qel::support
