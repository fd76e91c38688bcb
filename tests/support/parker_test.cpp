/*
 * Checks a wake-up that holds at most one token: unpark leaves it, park_for takes it and returns
 * true, or returns false once its limit has passed. The upper time bounds are loose, 5 s against a
 * limit of 10 s, so a slow machine still passes.
 */
#include "support/parker.hpp"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace qel::support {
namespace {

using namespace std::chrono_literals;

TEST(Parker, AnUnparkBeforeTheParkIsKeptForOneParkOnly) {
    Parker parker;
    parker.unpark();
    parker.unpark();  // tokens do not add up
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(parker.park_for(10s));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_FALSE(parker.park_for(20ms)) << "the token was used up by the first park";
}

TEST(Parker, ParkEndsAtItsLimitWithoutAnUnpark) {
    Parker parker;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(parker.park_for(30ms));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 30ms);
}

TEST(Parker, UnparkFromAnotherThreadCutsALongParkShort) {
    Parker parker;
    std::thread waker([&parker] {
        // The sleep makes it likely, not certain, that the park has begun; an earlier unpark
        // leaves its token and gives the same result.
        std::this_thread::sleep_for(20ms);
        parker.unpark();
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(parker.park_for(10s));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    waker.join();
}

}  // namespace
}  // namespace qel::support
