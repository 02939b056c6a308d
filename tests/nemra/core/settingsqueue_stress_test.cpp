// The settings queue with real threads: two control threads queue settings and events while the
// consumer drains without waiting. Every event taken arrives in the order of its producer, accepted
// and dropped events add up, and the last settings are what the consumer ends with.

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "nemra/core/settingsqueue.h"

namespace nemra {
namespace {

struct Message
{
    bool isReset = false;
    int32_t maxFrames = 0; // a reset's setting
    int32_t frameOffset = 0;
    uint8_t producer = 0;
};

TEST(SettingsQueueStress, ProducersAndConsumerOnTheirOwnThreads)
{
    SettingsQueue<Message> q(64);
    constexpr int kPerProducer = 200000;
    std::atomic<int> running{2};
    std::atomic<uint32_t> accepted{0};
    auto produce = [&](uint8_t producer) {
        for (int i = 0; i < kPerProducer; ++i)
        {
            if (i % 97 == 0)
            {
                Message reset;
                reset.isReset = true;
                reset.maxFrames = producer == 0 ? i : -i;
                q.pushSettings(reset);
            }
            Message m;
            m.frameOffset = i;
            m.producer = producer;
            if (q.tryPushEvent(m))
                accepted.fetch_add(1);
        }
        Message last;
        last.isReset = true;
        last.maxFrames = 1000000 + producer;
        q.pushSettings(last);
        running.fetch_sub(1);
    };
    std::thread a(produce, uint8_t(0)), b(produce, uint8_t(1));

    int lastOffset[2] = {-1, -1};
    uint32_t taken = 0;
    int resets = 0;
    int32_t lastReset = 0;
    bool ordered = true;
    Message m;
    while (true)
    {
        bool more = running.load() > 0;
        while (q.tryPopFront(m, false))
        {
            if (!m.isReset)
            {
                ordered = ordered && m.frameOffset > lastOffset[m.producer];
                lastOffset[m.producer] = m.frameOffset;
                ++taken;
            }
            else
            {
                ++resets;
                lastReset = m.maxFrames;
            }
        }
        if (!more)
        {
            // The producers are done: take what a lost try-lock may have left.
            while (q.tryPopFront(m, true))
            {
                if (!m.isReset)
                    ++taken;
                else
                    lastReset = m.maxFrames;
            }
            break;
        }
        std::this_thread::yield();
    }
    a.join();
    b.join();
    EXPECT_TRUE(ordered);
    EXPECT_EQ(taken, accepted.load());
    EXPECT_EQ(accepted.load() + q.droppedEvents(), uint32_t(2 * kPerProducer));
    EXPECT_GT(resets, 0);
    EXPECT_GE(lastReset, 1000000); // the settings of one of the two final resets
}

} // namespace
} // namespace nemra
