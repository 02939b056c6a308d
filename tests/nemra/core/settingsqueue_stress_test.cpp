#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "nemra/core/settingsqueue.h"

namespace nemra {
namespace {

// Settings carry a negative value, events the producer in bits 20 and up and a count below.
struct Message
{
    int32_t value = 0;
};

// Two control threads push settings and events while the consumer drains without waiting: every
// event taken arrives in its producer's order, taken and dropped events add up, and the consumer
// ends with the settings of one of the two final pushes.
TEST(SettingsQueueStress, ProducersAndANonWaitingConsumerOnTheirOwnThreads)
{
    SettingsQueue<Message> q(64);
    constexpr int kPerProducer = 100000;
    constexpr int32_t kFinal = 1 << 29;
    std::atomic<int> running{2};
    std::atomic<uint32_t> accepted{0};
    auto produce = [&](int32_t producer) {
        for (int32_t i = 1; i <= kPerProducer; ++i)
        {
            if (i % 97 == 0)
                q.pushSettings({-i});
            if (q.tryPushEvent({producer << 20 | i}))
                accepted.fetch_add(1);
        }
        q.pushSettings({-(kFinal + producer)});
        running.fetch_sub(1);
    };
    std::thread a(produce, 1), b(produce, 2);

    int32_t last[3] = {0, 0, 0};
    uint32_t taken = 0;
    int32_t lastSettings = 0;
    bool ordered = true;
    auto take = [&](const Message& m) {
        if (m.value < 0)
        {
            lastSettings = -m.value;
            return;
        }
        const int32_t producer = m.value >> 20, i = m.value & 0xFFFFF;
        ordered = ordered && i > last[producer];
        last[producer] = i;
        ++taken;
    };
    Message m;
    for (;;)
    {
        const bool more = running.load() > 0;
        while (q.tryPopFront(m, false))
            take(m);
        if (!more)
        {
            // The producers are done: take what a lost try-lock left.
            while (q.tryPopFront(m, true))
                take(m);
            break;
        }
        std::this_thread::yield();
    }
    a.join();
    b.join();
    EXPECT_TRUE(ordered);
    EXPECT_EQ(taken, accepted.load());
    EXPECT_EQ(accepted.load() + q.droppedEvents(), uint32_t(2 * kPerProducer));
    EXPECT_GE(lastSettings, kFinal);
}

} // namespace
} // namespace nemra
