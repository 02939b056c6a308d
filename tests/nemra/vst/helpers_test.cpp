/*
 * Checks the VST2 helper functions on fixed inputs: which dispatcher opcodes pass the pre-filter,
 * how a channel layout is chosen against the host's counts, the fixed record numbers, clamping of
 * host counts, and how a host's time record becomes the client's transport. Each test calls one
 * free function and compares its result with literal values, so none needs an effect or a host.
 */
#include "nemra/vst/helpers.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>

#include <gtest/gtest.h>

namespace nemra::vst {
namespace {

TEST(VstHelpers, PreFilterPassesExactlyTheDispatchedOpcodes)
{
    // The accepted opcodes, 32 in all; the count checked after the loop shows that nothing outside
    // this list passes within the scanned range.
    const int passing[] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 22, 23, 24, 25, 26, 27, 28, 29,
                           33, 34, 35, 42, 44, 45, 47, 48, 51, 58};
    int count = 0;
    // The scan runs from -3 to 69, so negative opcodes and those just past the highest listed one
    // are seen to fail too.
    for (int op = -3; op < 70; ++op)
    {
        bool expected = std::find(std::begin(passing), std::end(passing), op) != std::end(passing);
        EXPECT_EQ(passesPreFilter(op), expected) << op;
        count += passesPreFilter(op) ? 1 : 0;
    }
    EXPECT_EQ(count, 32);
    EXPECT_FALSE(passesPreFilter(std::numeric_limits<VstInt32>::max()));
    EXPECT_FALSE(passesPreFilter(std::numeric_limits<VstInt32>::min()));
}

TEST(VstHelpers, LayoutChoiceScoresAndTies)
{
    const LegalIO quiltra[] = {{1, 1}, {2, 2}};
    // Each case gives the host's input and output counts and the layout expected from the two
    // legal ones; a host asking for 6/6, 2/1 or 0/0 still gets 2/2, while one asking for 1/2 gets
    // 1/1.
    struct Case
    {
        int32_t hostIn, hostOut, in, out;
    } cases[] = {
        {2, 2, 2, 2}, {1, 1, 1, 1}, {1, 2, 1, 1}, {6, 6, 2, 2}, {2, 1, 2, 2}, {0, 0, 2, 2}, {0, 2, 2, 2},
    };
    for (const Case& c : cases)
    {
        ChosenLayout got = chooseLayout(quiltra, 2, c.hostIn, c.hostOut);
        EXPECT_EQ(got.inputs, c.in) << c.hostIn << "/" << c.hostOut;
        EXPECT_EQ(got.outputs, c.out) << c.hostIn << "/" << c.hostOut;
    }
    // Two layouts with the same best score: the first wins.
    const LegalIO tie[] = {{1, 2}, {2, 1}, {3, 3}};
    ChosenLayout got = chooseLayout(tie, 3, 5, 5); // -4 + -3 against -3 + -4
    EXPECT_EQ(got.inputs, 3);
    got = chooseLayout(tie, 2, 0, 0); // 1 + 2 against 2 + 1
    EXPECT_EQ(got.inputs, 1);
    EXPECT_EQ(got.outputs, 2);
    // No layouts: the host's counts.
    got = chooseLayout(nullptr, 0, 3, 4);
    EXPECT_EQ(got.inputs, 3);
    EXPECT_EQ(got.outputs, 4);
    // Every score far below the starting bar: nothing is chosen, the host's counts stay.
    const LegalIO tiny[] = {{1, 1}};
    got = chooseLayout(tiny, 1, 20000, 2);
    EXPECT_EQ(got.inputs, 20000);
}

TEST(VstHelpers, RecordNumbers)
{
    EXPECT_EQ(uniqueIdFromCode("Qltr"), 0x516C7472);
    EXPECT_EQ(kEffectMagic, 0x56737450);
    EXPECT_EQ(kIdentifyAnswer, 0x4E764566);
    EXPECT_EQ(vstVersionNumber({1, 2, 0}), 1200);
    EXPECT_EQ(vstVersionNumber({2, 4, 7}), 2470);
}

TEST(VstHelpers, HostCountsAreClamped)
{
    // Negative counts become zero and counts above the limit become the limit; 1 << 40 shows that
    // a value past 32 bits clamps rather than wrapping.
    EXPECT_EQ(clampCount(-1, 2), 0);
    EXPECT_EQ(clampCount(1, 2), 1);
    EXPECT_EQ(clampCount(6, 2), 2);
    EXPECT_EQ(clampCount(int64_t(1) << 40, 2), 2);
}

TEST(VstHelpers, TransportFromTheHostRecord)
{
    // Without a host record the defaults are 120 BPM, not playing, and the position passed in,
    // here 777.
    TimeInfo t = transportFrom(nullptr, 777);
    EXPECT_EQ(t.bpm, 120.0);
    EXPECT_EQ(t.positionInSamples, 777);
    EXPECT_FALSE(t.playing);

    VstTimeInfo info{};
    info.sampleRate = 44100.0;
    info.samplePos = 1000.4;
    info.tempo = 93.5;
    info.flags = kVstTempoValid | kVstTransportPlaying;
    t = transportFrom(&info, 5);
    EXPECT_EQ(t.positionInSamples, 1000);
    EXPECT_EQ(t.bpm, 93.5);
    EXPECT_TRUE(t.playing);
    // 1000.4 gave 1000 and 1000.5 gives 1001, so the position is rounded to nearest with halves
    // going up.
    info.samplePos = 1000.5;
    EXPECT_EQ(transportFrom(&info, 5).positionInSamples, 1001);

    // Tempo only when flagged and positive; nothing at all without a positive rate.
    info.flags = kVstTransportPlaying;
    EXPECT_EQ(transportFrom(&info, 5).bpm, 120.0);
    info.flags = kVstTempoValid;
    info.tempo = -3.0;
    EXPECT_EQ(transportFrom(&info, 5).bpm, 120.0);
    info.tempo = 140.0;
    info.sampleRate = 0.0;
    t = transportFrom(&info, 5);
    EXPECT_EQ(t.positionInSamples, 5);
    EXPECT_EQ(t.bpm, 120.0);
    // A NaN rate also counts as no positive rate, so the client's own position, 5, is kept.
    info.sampleRate = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(transportFrom(&info, 5).positionInSamples, 5);
    // A position no 64-bit count holds keeps the client's own.
    info.sampleRate = 48000.0;
    info.samplePos = 1e300;
    EXPECT_EQ(transportFrom(&info, 9).positionInSamples, 9);
    info.samplePos = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(transportFrom(&info, 9).positionInSamples, 9);
}

} // namespace
} // namespace nemra::vst
