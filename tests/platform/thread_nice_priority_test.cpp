/*
 * Checks how a priority class becomes a nice value, when lowering is allowed, and what then
 * happens to real threads. The first two tests feed plain numbers to the pure functions, so they
 * do not depend on the rights of the test process. The third runs against the kernel and accepts
 * either outcome of lowering, as long as the thread values agree with the returned flag. The last
 * checks the thread listing.
 */
#include "platform/linux/processes/thread_nice_priority.hpp"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include <gtest/gtest.h>

namespace qel::platform::linux_priority {
namespace {

TEST(ThreadNicePriority, BelowNormalIsFiveNicerCappedAtTheTop) {
    EXPECT_EQ(nice_for(PriorityClass::normal, 0), 0);
    EXPECT_EQ(nice_for(PriorityClass::below_normal, 0), 5);
    // The step counts from the process's own starting value: -3 + 5 = 2, while 17 + 5 = 22 is cut
    // to 19, the highest nice value Linux has.
    EXPECT_EQ(nice_for(PriorityClass::below_normal, -3), 2);
    EXPECT_EQ(nice_for(PriorityClass::below_normal, 17), 19);
    EXPECT_EQ(nice_for(PriorityClass::normal, 17), 17);
}

TEST(ThreadNicePriority, SlowsDownOnlyWhereTheWayBackIsOpen) {
    struct Case {
        const char* name;
        int normal;
        // The nice limit as the kernel counts it: a limit of n allows going down to nice 20 - n.
        // So 20 reaches 0, 19 stops at 1 and 10 reaches 10. An empty optional stands for a limit
        // that could not be read and counts as no permission.
        std::optional<unsigned long long> limit;
        bool cap;
        bool expected;
    };
    const Case cases[] = {
        {"capability", 0, 0ULL, true, true},
        {"no limit, no capability", 0, 0ULL, false, false},
        {"limit 20 reaches nice 0", 0, 20ULL, false, true},
        {"limit 19 stops at nice 1", 0, 19ULL, false, false},
        {"started nicer: limit 10 reaches nice 10", 10, 10ULL, false, true},
        {"unlimited", -5, RLIM_INFINITY, false, true},
        {"limit unreadable", 0, std::nullopt, false, false},
    };
    for (const auto& c : cases) EXPECT_EQ(can_return_to(c.normal, c.limit, c.cap), c.expected) << c.name;
}

// Against the real scheduler: every thread of this process moves, and comes back.
TEST(ThreadNicePriority, MovesEveryThreadOfTheProcessAndBack) {
    ThreadNicePriority priority;
    const int normal = priority.normal_nice();
    // Up to 14 the full step fits, as 14 + 5 = 19. Above that the cap applies and the sums
    // expected below would not hold.
    if (normal > 14) GTEST_SKIP() << "the test process runs too nice already";

    std::promise<int> tid_promise;
    std::promise<void> finish;
    std::thread other([&] {
        tid_promise.set_value(static_cast<int>(syscall(SYS_gettid)));
        finish.get_future().wait();
    });
    // Waiting for the id ensures that the second thread is running before the priority changes; it
    // then stays blocked until `finish` is set.
    const int other_tid = tid_promise.get_future().get();
    const int own_tid = static_cast<int>(syscall(SYS_gettid));

    const bool lowered = priority.set_launcher_priority(PriorityClass::below_normal);
    if (!lowered) {
        // Without the right to come back, nothing may have moved.
        EXPECT_EQ(thread_nice(own_tid), normal);
        EXPECT_EQ(thread_nice(other_tid), normal);
    } else {
        EXPECT_EQ(thread_nice(own_tid), normal + below_normal_step);
        EXPECT_EQ(thread_nice(other_tid), normal + below_normal_step) << "another thread moved too";
        EXPECT_TRUE(priority.set_launcher_priority(PriorityClass::below_normal)) << "setting it again is harmless";
    }
    // Going back to normal must succeed in both branches, including the one where nothing was
    // lowered.
    EXPECT_TRUE(priority.set_launcher_priority(PriorityClass::normal));
    EXPECT_EQ(thread_nice(own_tid), normal);
    EXPECT_EQ(thread_nice(other_tid), normal);

    // Has to come before join, because the thread waits on this promise and join would otherwise
    // block for good.
    finish.set_value();
    other.join();
}

TEST(ThreadNicePriority, ListsItsOwnThreads) {
    const auto ids = own_thread_ids();
    // On Linux the main thread's id equals the process id, so this one entry is known without
    // starting a thread.
    EXPECT_NE(std::find(ids.begin(), ids.end(), static_cast<int>(getpid())), ids.end());
}

}  // namespace
}  // namespace qel::platform::linux_priority
