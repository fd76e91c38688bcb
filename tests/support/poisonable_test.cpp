/*
 * Exercises a lock that owns a value and hands out guards. A guard released by the unwinding of a
 * newly thrown exception poisons the lock, after which lock and lock_or_unavailable both refuse.
 * Guards exclude each other, so the tests let one go, by a scope's end or an assignment, before
 * they lock again.
 */
#include "support/poisonable.hpp"

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace qel::support {
namespace {

// The work of a holder that ends abnormally: the exception unwinds through the guard's scope.
void throw_while_holding(Poisonable<int>& lock) {
    try {
        auto guard = lock.lock();
        // A failed ASSERT only returns from this helper and throws nothing, so the test that
        // called it goes on.
        ASSERT_TRUE(guard.has_value());
        **guard = 99;
        throw std::runtime_error("work failed");
    } catch (const std::runtime_error&) {
    }
}

TEST(Poisonable, NormalReleaseKeepsTheLockUsableAndTheValue) {
    Poisonable<std::string> lock(std::string("start"));
    {
        auto guard = lock.lock();
        ASSERT_TRUE(guard.has_value());
        // Two layers are unwrapped here: the result holds a guard and the guard holds the string,
        // hence guard->get() or **guard.
        guard->get() += "+1";
    }
    {
        auto guard = lock.lock_or_unavailable();
        ASSERT_TRUE(guard.has_value());
        EXPECT_EQ(**guard, "start+1");
        // Five characters of "start" plus two of "+1".
        EXPECT_EQ((*guard)->size(), 7u);
    }
    EXPECT_FALSE(lock.is_poisoned());
}

TEST(Poisonable, ReleaseDuringUnwindingPoisonsForGood) {
    Poisonable<int> lock(1);
    throw_while_holding(lock);
    EXPECT_TRUE(lock.is_poisoned());
    // Several attempts show that a refusal does not clear the poison.
    for (int attempt = 0; attempt < 3; ++attempt) {
        EXPECT_FALSE(lock.lock().has_value());
        const auto refused = lock.lock_or_unavailable();
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(app_error_to_value(refused.error()).dump(), R"({"code":"APPLICATION_STATE_UNAVAILABLE"})");
    }
    EXPECT_TRUE(lock.is_poisoned());
}

TEST(Poisonable, AnExceptionAlreadyInFlightWhenTheLockWasTakenDoesNotPoison) {
    // A destructor that runs during unwinding takes and releases the lock normally: that holder's own work ended
    // well, so the lock stays good.
    Poisonable<int> lock(0);
    struct UsesLockWhileUnwinding {
        Poisonable<int>& lock;
        ~UsesLockWhileUnwinding() {
            // One exception is in flight both when this guard is made and when it goes. A release
            // that only asked whether any exception is in flight would poison the lock here.
            auto guard = lock.lock();
            if (guard) **guard += 1;
        }
    };
    try {
        UsesLockWhileUnwinding user{lock};
        throw std::runtime_error("unrelated");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(lock.is_poisoned());
    auto guard = lock.lock();
    ASSERT_TRUE(guard.has_value());
    EXPECT_EQ(**guard, 1);
}

TEST(Poisonable, ACaughtExceptionInsideTheScopeDoesNotPoison) {
    Poisonable<int> lock(0);
    {
        auto guard = lock.lock();
        ASSERT_TRUE(guard.has_value());
        // The handler ends before the guard goes out of scope, so the release sees no exception in
        // flight.
        try {
            throw std::runtime_error("handled");
        } catch (const std::runtime_error&) {
            **guard = 5;
        }
    }
    EXPECT_FALSE(lock.is_poisoned());
}

TEST(Poisonable, AMovedGuardReleasesOnceAndAPoisonedLockIsReleasedForOthers) {
    Poisonable<int> lock(0);
    {
        auto first = lock.lock();
        ASSERT_TRUE(first.has_value());
        // The result in first still holds a guard after the move, but an emptied one, whose
        // destructor must not unlock.
        auto moved = std::move(*first);
        *moved = 3;
    }  // both destroyed: a double unlock would be undefined; the next lock must succeed
    auto again = lock.lock();
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(**again, 3);
    // Storing an error destroys the held guard. Without this the thread below would wait for the
    // lock and its join would never return.
    again = std::unexpected(LockPoisoned{});  // releases

    // Another thread poisons the lock; waiting threads are let through with the refusal, none hangs.
    std::thread poisoner([&] { throw_while_holding(lock); });
    poisoner.join();
    std::atomic<int> refused{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i) {
        waiters.emplace_back([&] {
            if (!lock.lock()) ++refused;
        });
    }
    for (auto& waiter : waiters) waiter.join();
    EXPECT_EQ(refused.load(), 4);
}

TEST(Poisonable, GuardsExcludeEachOther) {
    Poisonable<long> lock(0);
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < 10'000; ++i) {
                // The guard lives until the end of each pass and covers the whole read, add and
                // write. An overlap could lose an increment and leave the total below 4 * 10'000.
                auto guard = lock.lock();
                if (guard) ++**guard;
            }
        });
    }
    for (auto& worker : workers) worker.join();
    auto guard = lock.lock();
    ASSERT_TRUE(guard.has_value());
    EXPECT_EQ(**guard, 40'000);
}

}  // namespace
}  // namespace qel::support
