/*
 * Tests LockedQueue, a fixed-capacity FIFO whose pushBack waits while the queue is full and whose
 * tryPopFront returns at once, with false when empty. Message's distinctive defaults reveal what a
 * failed pop writes. The concurrent tests use kind as a producer index and value as a per-producer
 * sequence number. A capacity of zero is expected to stop the process with a message naming the
 * capacity.
 */
#include "nemra/core/lockedqueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace nemra {
namespace {

struct Message
{
    // These defaults differ from anything the tests push, so a default-constructed Message can be
    // recognised.
    int kind = 7;
    int value = -1;
};

TEST(LockedQueue, EmptyPopFailsAtOnceWithTheDefaultValue)
{
    LockedQueue<Message> queue(4);
    Message out{1, 2};
    EXPECT_FALSE(queue.tryPopFront(out)); // a pop that waited would never return here
    // A failed pop is expected to overwrite out with a default Message, {7, -1}, rather than leave
    // {1, 2}.
    EXPECT_EQ(out.kind, 7);
    EXPECT_EQ(out.value, -1);
}

TEST(LockedQueue, FifoOrder)
{
    LockedQueue<Message> queue(3);
    for (int i = 0; i < 3; ++i)
        queue.pushBack({0, i});
    Message out;
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE(queue.tryPopFront(out));
        EXPECT_EQ(out.value, i);
    }
    EXPECT_FALSE(queue.tryPopFront(out));
}

TEST(LockedQueue, PushOntoAFullQueueWaitsForAPop)
{
    LockedQueue<Message> queue(2);
    queue.pushBack({0, 1});
    queue.pushBack({0, 2});

    std::atomic<bool> pushed{false};
    std::thread producer([&] {
        queue.pushBack({0, 3});
        pushed = true;
    });
    // Gives the producer time to block; with a shorter sleep the check could pass even if pushBack
    // did not wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(pushed.load()) << "the third push did not wait";

    Message out;
    ASSERT_TRUE(queue.tryPopFront(out));
    EXPECT_EQ(out.value, 1);
    producer.join();
    EXPECT_TRUE(pushed.load());

    // Again two elements, in push order.
    ASSERT_TRUE(queue.tryPopFront(out));
    EXPECT_EQ(out.value, 2);
    ASSERT_TRUE(queue.tryPopFront(out));
    EXPECT_EQ(out.value, 3);
    EXPECT_FALSE(queue.tryPopFront(out));
}

TEST(LockedQueue, ClearEmptiesAndFreesEverySlot)
{
    LockedQueue<Message> queue(3);
    for (int i = 0; i < 3; ++i)
        queue.pushBack({0, i});
    queue.clear();
    Message out;
    EXPECT_FALSE(queue.tryPopFront(out));
    for (int i = 10; i < 13; ++i)
        queue.pushBack({0, i}); // would wait for ever if clear had not returned the slots
    ASSERT_TRUE(queue.tryPopFront(out));
    EXPECT_EQ(out.value, 10);
}

TEST(LockedQueue, DestroyingAQueueWithElementsNeitherWaitsNorLeaks)
{
    // The capacity is well above the 100 pushes, so none of them waits; a leak would only show
    // under a leak checker.
    auto* queue = new LockedQueue<Message>(2048);
    for (int i = 0; i < 100; ++i)
        queue->pushBack({1, i});
    delete queue;
}

// Several producers through a small queue to one consumer that never waits: nothing is lost and each
// producer's elements arrive in its own order.
TEST(LockedQueue, ProducersAndAPollingConsumer)
{
    constexpr int kProducers = 3;
    constexpr int kEach = 2000;
    // A capacity of 8 against 6000 elements keeps the producers blocking and waking throughout.
    LockedQueue<Message> queue(8);
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&queue, p] {
            for (int i = 0; i < kEach; ++i)
                queue.pushBack({p, i});
        });

    int next[kProducers] = {};
    int received = 0;
    bool ordered = true;
    while (received < kProducers * kEach)
    {
        Message m;
        if (!queue.tryPopFront(m))
        {
            std::this_thread::yield();
            continue;
        }
        // Each producer's values must arrive as 0, 1, 2 and so on; next holds the value expected
        // next from each producer.
        ordered = ordered && m.kind >= 0 && m.kind < kProducers && m.value == next[m.kind];
        if (m.kind >= 0 && m.kind < kProducers)
            ++next[m.kind];
        ++received;
    }
    for (auto& t : producers)
        t.join();
    EXPECT_TRUE(ordered);
    Message m;
    EXPECT_FALSE(queue.tryPopFront(m));
}

TEST(LockedQueueDeathTest, CapacityZeroStops)
{
    // The threadsafe style re-runs the test binary for the death test, since earlier tests in the
    // process have created threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH({ LockedQueue<Message> queue(0); }, "capacity");
}

} // namespace
} // namespace nemra
