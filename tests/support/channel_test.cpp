/*
 * Drives a message channel through its two ends: make_channel yields a sender and a receiver,
 * senders are copied, moved and reset, and the receiver polls with try_recv or waits with
 * recv_for. The single-threaded cases pin down delivery order and the error values, where
 * disconnected means that the queue is drained and no sender is left. The threaded cases check
 * that a blocked receiver wakes when the last sender goes and that concurrent producers lose no
 * message.
 */
#include "support/channel.hpp"

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace qel::support {
namespace {

using namespace std::chrono_literals;

// Long enough never to run out on a loaded machine: a wait that must end early is not allowed to end by it.
constexpr auto long_wait = 10s;

TEST(Channel, DeliversInSendingOrderAcrossSenders) {
    auto [first, receiver] = make_channel<std::string>();
    Sender<std::string> second = first;
    EXPECT_TRUE(first.send("a"));
    EXPECT_TRUE(second.send("b"));
    EXPECT_TRUE(first.send("c"));
    for (const char* expected : {"a", "b", "c"}) {
        auto message = receiver.recv_for(long_wait);
        ASSERT_TRUE(message.has_value());
        EXPECT_EQ(*message, expected);
    }
    EXPECT_EQ(receiver.try_recv().error(), RecvError::empty);
}

TEST(Channel, TellsTimeOutAndDisconnectedApart) {
    auto [sender, receiver] = make_channel<int>();
    EXPECT_EQ(receiver.recv_for(20ms).error(), RecvError::timeout);
    EXPECT_EQ(receiver.try_recv().error(), RecvError::empty);

    // Messages sent before the last sender went still arrive, and only then is the channel disconnected.
    Sender<int> copy = sender;
    EXPECT_TRUE(copy.send(7));
    sender.reset();
    EXPECT_EQ(receiver.try_recv().value(), 7);
    EXPECT_EQ(receiver.try_recv().error(), RecvError::empty) << "a copy is still a sender";
    // Assigning an empty sender lets go of the last attached one, so the poll that just gave empty
    // now gives disconnected.
    copy = Sender<int>();
    EXPECT_EQ(receiver.try_recv().error(), RecvError::disconnected);
    EXPECT_EQ(receiver.recv_for(long_wait).error(), RecvError::disconnected);
}

TEST(Channel, MovedFromSenderNoLongerCounts) {
    auto [sender, receiver] = make_channel<int>();
    {
        // The move must hand over the sender's place in the count, not add one: after the inner
        // scope the channel has to be disconnected although the variable sender still exists.
        Sender<int> moved = std::move(sender);
        EXPECT_FALSE(sender.send(1));  // NOLINT(bugprone-use-after-move): detached on purpose
        EXPECT_TRUE(moved.send(2));
    }
    EXPECT_EQ(receiver.try_recv().value(), 2);
    EXPECT_EQ(receiver.try_recv().error(), RecvError::disconnected);
}

TEST(Channel, AWaitingReceiverLearnsAtOnceThatTheLastSenderLeft) {
    auto [sender, receiver] = make_channel<int>();
    auto waiting = std::async(std::launch::async, [&receiver] {
        const auto started = std::chrono::steady_clock::now();
        const auto outcome = receiver.recv_for(long_wait);
        return std::make_pair(outcome, std::chrono::steady_clock::now() - started);
    });
    // Lets the other thread enter recv_for first. If it is late, it still gets disconnected, so
    // the outcome does not hang on this sleep.
    std::this_thread::sleep_for(20ms);
    sender.reset();
    const auto [outcome, waited] = waiting.get();
    EXPECT_EQ(outcome.error(), RecvError::disconnected);
    // Half of long_wait, 5 s, separates a wake-up from a wait that ran its full 10 s.
    EXPECT_LT(waited, long_wait / 2);
}

TEST(Channel, SendFailsOnceTheReceiverIsGone) {
    auto [sender, receiver] = make_channel<std::shared_ptr<int>>();
    auto payload = std::make_shared<int>(1);
    EXPECT_TRUE(sender.send(payload));
    // One reference is held here and one by the queued message.
    EXPECT_EQ(payload.use_count(), 2);
    { auto gone = std::move(receiver); }
    // Queued messages are dropped with the receiver, and new ones are refused.
    EXPECT_EQ(payload.use_count(), 1);
    EXPECT_FALSE(sender.send(payload));
    EXPECT_FALSE(Sender<std::shared_ptr<int>>(sender).send(payload));
    EXPECT_EQ(payload.use_count(), 1);
}

TEST(Channel, ManyProducersLoseNothingAndKeepEachProducersOrder) {
    constexpr int producers = 4;
    constexpr int per_producer = 2000;
    auto [sender, receiver] = make_channel<std::pair<int, int>>();
    std::vector<std::thread> threads;
    for (int producer = 0; producer < producers; ++producer) {
        threads.emplace_back([producer, own = sender] {
            for (int index = 0; index < per_producer; ++index) ASSERT_TRUE(own.send({producer, index}));
        });
    }
    // The original must go before the loop: while it is attached, the drained channel would end in
    // a timeout instead of disconnected.
    sender.reset();
    // Holds the index due next from each producer, so a gap or swap within one producer shows
    // while interleaving between producers is allowed.
    std::vector<int> next(producers, 0);
    int received = 0;
    for (;;) {
        auto message = receiver.recv_for(long_wait);
        if (!message) {
            EXPECT_EQ(message.error(), RecvError::disconnected);
            break;
        }
        auto [producer, index] = *message;
        EXPECT_EQ(index, next[producer]) << "producer " << producer;
        next[producer] = index + 1;
        ++received;
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(received, producers * per_producer);
}

}  // namespace
}  // namespace qel::support
