// The queue to the audio thread with real threads: two control threads queue resets and MIDI while
// the consumer drains without waiting. Every MIDI message taken arrives in the order of its producer,
// accepted and dropped messages add up, and the last reset's settings are what the consumer ends with.

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "nemra/vst/queue.h"

namespace nemra::vst {
namespace {

TEST(AudioThreadQueueStress, ProducersAndConsumerOnTheirOwnThreads)
{
    AudioThreadQueue q(64);
    constexpr int kPerProducer = 200000;
    std::atomic<int> running{2};
    std::atomic<uint32_t> accepted{0};
    auto produce = [&](uint8_t producer) {
        for (int i = 0; i < kPerProducer; ++i)
        {
            if (i % 97 == 0)
            {
                AudioThreadMessage reset;
                reset.maxFrames = producer == 0 ? i : -i;
                q.pushReset(reset);
            }
            MidiMessage m;
            m.frameOffset = i;
            m.statusByte = producer;
            if (q.tryPushMidi(m))
                accepted.fetch_add(1);
        }
        AudioThreadMessage last;
        last.maxFrames = 1000000 + producer;
        q.pushReset(last);
        running.fetch_sub(1);
    };
    std::thread a(produce, uint8_t(0)), b(produce, uint8_t(1));

    int lastOffset[2] = {-1, -1};
    uint32_t taken = 0;
    int resets = 0;
    int32_t lastReset = 0;
    bool ordered = true;
    AudioThreadMessage m;
    while (true)
    {
        bool more = running.load() > 0;
        while (q.tryPopFront(m, false))
        {
            if (m.type == AudioThreadMessage::Type::midi)
            {
                ordered = ordered && m.midi.frameOffset > lastOffset[m.midi.statusByte];
                lastOffset[m.midi.statusByte] = m.midi.frameOffset;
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
                if (m.type == AudioThreadMessage::Type::midi)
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
    EXPECT_EQ(accepted.load() + q.droppedMidi(), uint32_t(2 * kPerProducer));
    EXPECT_GT(resets, 0);
    EXPECT_GE(lastReset, 1000000); // the settings of one of the two final resets
}

} // namespace
} // namespace nemra::vst
