/*
 * Exercises AudioThreadQueue on a single thread: MIDI keeps its order, a reset still waiting is
 * overwritten in its slot by a newer one, MIDI is dropped and counted once only one slot is left,
 * and an empty queue yields nothing. Small helpers build a stereo reset with given frames and
 * rate, a note-on at a given offset, and a drain of everything poppable.
 */
#include "nemra/vst/queue.h"

#include <vector>

#include <gtest/gtest.h>

namespace nemra::vst {
namespace {

AudioThreadMessage reset(int32_t maxFrames, float rate)
{
    AudioThreadMessage m;
    m.maxFrames = maxFrames;
    m.sampleRate = rate;
    m.hostInputs = m.hostOutputs = m.usedInputs = m.usedOutputs = 2;
    return m;
}

MidiMessage note(int32_t offset)
{
    MidiMessage m;
    m.frameOffset = offset;
    m.statusByte = 0x90;
    m.firstData = 60;
    m.secondData = 100;
    return m;
}

std::vector<AudioThreadMessage> drain(AudioThreadQueue& q)
{
    std::vector<AudioThreadMessage> out;
    AudioThreadMessage m;
    // Pops with false until a pop fails, gathering the messages in the order taken.
    while (q.tryPopFront(m, false))
        out.push_back(m);
    return out;
}

TEST(AudioThreadQueue, MessagesKeepTheirOrderAndAPendingResetTakesNewerSettings)
{
    AudioThreadQueue q(16);
    q.tryPushMidi(note(1));
    q.pushReset(reset(128, 44100.0f));
    q.tryPushMidi(note(2));
    q.pushReset(reset(512, 48000.0f)); // replaces the waiting one in its place
    q.tryPushMidi(note(3));
    std::vector<AudioThreadMessage> got = drain(q);
    // Five pushes give four messages: the second reset took the first one's place, between notes 1
    // and 2, carrying its own settings of 512 and 48000.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].type, AudioThreadMessage::Type::midi);
    EXPECT_EQ(got[0].midi.frameOffset, 1);
    EXPECT_EQ(got[1].type, AudioThreadMessage::Type::resetState);
    EXPECT_EQ(got[1].maxFrames, 512);
    EXPECT_EQ(got[1].sampleRate, 48000.0f);
    EXPECT_EQ(got[2].midi.frameOffset, 2);
    EXPECT_EQ(got[3].midi.frameOffset, 3);
    EXPECT_EQ(got[3].midi.statusByte, 0x90);

    // Once taken, the next reset queues anew at the back.
    q.tryPushMidi(note(4));
    q.pushReset(reset(64, 22050.0f));
    got = drain(q);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].type, AudioThreadMessage::Type::resetState);
    EXPECT_EQ(got[1].maxFrames, 64);
}

TEST(AudioThreadQueue, FullQueueDropsMidiButAlwaysTakesAReset)
{
    AudioThreadQueue q(8);
    int accepted = 0;
    for (int i = 0; i < 20; ++i)
        accepted += q.tryPushMidi(note(i)) ? 1 : 0;
    EXPECT_EQ(accepted, 7); // one slot stays free for a reset
    EXPECT_EQ(q.droppedMidi(), 13u);
    // A thousand resets use only the one free slot, each replacing the one before, so the length
    // stays 8 and the last one, 999, is what gets taken.
    for (int i = 0; i < 1000; ++i)
        q.pushReset(reset(i, 44100.0f)); // never waits, never grows the queue
    EXPECT_EQ(q.length(), 8u);
    EXPECT_FALSE(q.tryPushMidi(note(99)));
    std::vector<AudioThreadMessage> got = drain(q);
    ASSERT_EQ(got.size(), 8u);
    EXPECT_EQ(got[7].type, AudioThreadMessage::Type::resetState);
    EXPECT_EQ(got[7].maxFrames, 999);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(got[size_t(i)].midi.frameOffset, i);
    // Draining freed the slots, so MIDI is accepted again.
    EXPECT_TRUE(q.tryPushMidi(note(100)));
}

TEST(AudioThreadQueue, EmptyQueueGivesNothing)
{
    AudioThreadQueue q(2);
    AudioThreadMessage m;
    EXPECT_FALSE(q.tryPopFront(m, true));
    EXPECT_FALSE(q.tryPopFront(m, false));
    EXPECT_EQ(q.capacity(), 2u);
}

} // namespace
} // namespace nemra::vst
