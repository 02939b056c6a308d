#include "nemra/client/audiopath.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace {

using nemra::BypassLine;

std::vector<float> ramp(size_t n, float scale)
{
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = scale * float(i + 1);
    return v;
}

// The input delayed by `latency`, silence before it began.
float delayed(const std::vector<float>& input, size_t at, int latency)
{
    return at >= size_t(latency) ? input[at - size_t(latency)] : 0.0f;
}

// Blocks of cycling sizes through write then read, in place or into separate outputs: every output
// sample is the input one latency earlier, whatever the block sizes and the line's room for blocks.
TEST(BypassLine, OutputIsTheInputDelayedByTheLatency)
{
    struct Case
    {
        int latency;
        int maxFrames;
        std::vector<int> blocks;
        bool inPlace;
    };
    const Case cases[] = {
        {606, 512, {512}, false},       {606, 512, {333, 1, 512, 97}, true}, {0, 64, {64, 7}, false},
        {5, 1, {1}, true},              {2000, 100, {100, 3, 99}, false},   {631, 4096, {4096, 13}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("latency " + std::to_string(c.latency) + ", room " + std::to_string(c.maxFrames));
        const size_t total = 9000;
        const std::vector<float> left = ramp(total, 1.0f), right = ramp(total, -0.5f);
        std::vector<float> outL(total, 7.0f), outR(total, 7.0f);
        BypassLine line;
        line.reset(2, c.latency, c.maxFrames);
        ASSERT_EQ(line.latency(), c.latency);
        size_t at = 0;
        for (size_t k = 0; at < total; ++k)
        {
            const int n = int(std::min<size_t>(size_t(c.blocks[k % c.blocks.size()]), total - at));
            std::vector<float> bufL(left.begin() + std::ptrdiff_t(at), left.begin() + std::ptrdiff_t(at) + n);
            std::vector<float> bufR(right.begin() + std::ptrdiff_t(at), right.begin() + std::ptrdiff_t(at) + n);
            const float* ins[2] = {bufL.data(), bufR.data()};
            float* outs[2] = {c.inPlace ? bufL.data() : outL.data() + at, c.inPlace ? bufR.data() : outR.data() + at};
            line.write(ins, 2, n);
            line.read(outs, 2, n);
            if (c.inPlace)
            {
                std::copy(bufL.begin(), bufL.end(), outL.begin() + std::ptrdiff_t(at));
                std::copy(bufR.begin(), bufR.end(), outR.begin() + std::ptrdiff_t(at));
            }
            at += size_t(n);
        }
        for (size_t i = 0; i < total; ++i)
        {
            ASSERT_EQ(outL[i], delayed(left, i, c.latency)) << i;
            ASSERT_EQ(outR[i], delayed(right, i, c.latency)) << i;
        }
    }
}

// Missing inputs are silence, outputs past the line's channels are silent, null outputs skipped;
// growing the room for a longer block keeps what the line holds; a reset forgets it.
TEST(BypassLine, ChannelsGrowthAndReset)
{
    BypassLine line;
    line.reset(1, 10, 8);
    const std::vector<float> input = ramp(40, 1.0f);
    std::vector<float> out0(40), out1(40, 3.0f);
    const float* ins[1] = {input.data()};
    float* outs[3] = {out0.data(), out1.data(), nullptr};
    line.write(ins, 1, 8);
    line.read(outs, 3, 8);
    line.reserve(32); // a longer block than reset made room for
    EXPECT_EQ(line.maxFrames(), 32);
    const float* next[1] = {input.data() + 8};
    float* outsNext[3] = {out0.data() + 8, out1.data() + 8, nullptr};
    line.write(next, 1, 32);
    line.read(outsNext, 3, 32);
    for (size_t i = 0; i < 40; ++i)
    {
        EXPECT_EQ(out0[i], delayed(input, i, 10)) << i;
        EXPECT_EQ(out1[i], 0.0f) << i;
    }

    // Fewer inputs than channels, and a null input: silence goes in.
    line.reset(2, 3, 4);
    const float* none[2] = {nullptr, nullptr};
    std::vector<float> a(4, 1.0f), b(4, 1.0f);
    float* ab[2] = {a.data(), b.data()};
    for (int k = 0; k < 3; ++k)
    {
        line.write(k == 0 ? ins : none, k == 0 ? 1 : 2, 4);
        line.read(ab, 2, 4);
    }
    EXPECT_EQ(a, std::vector<float>(4, 0.0f)); // the ramp went through and out
    EXPECT_EQ(b, std::vector<float>(4, 0.0f));

    // A block longer than the line's room reads silence for what it no longer holds.
    line.reset(1, 2, 4);
    std::vector<float> o(8, 9.0f);
    float* os[1] = {o.data()};
    line.write(ins, 1, 8);
    line.read(os, 1, 8);
    EXPECT_EQ(o, (std::vector<float>{0, 0, 0, 0, 3, 4, 5, 6}));

    // A reset at unchanged sizes keeps the line but forgets what it held, as any reset does.
    line.reset(1, 2, 4);
    std::vector<float> p(4, 9.0f);
    float* ps[1] = {p.data()};
    line.write(ins, 1, 4);
    line.read(ps, 1, 4);
    EXPECT_EQ(p, (std::vector<float>{0, 0, 1, 2}));
}

// A reset is due at the first update, on any change of rate, block or channel count, for a NaN rate
// every time, and when forced; an equal update is not one.
TEST(AppliedSettings, ResetsOnlyOnAChangeOrWhenForced)
{
    using nemra::AudioSettings;
    const float nan = __builtin_nanf("");
    const AudioSettings base{44100.0f, 512, 2, 2};
    struct Case
    {
        AudioSettings now;
        bool forced;
        bool due;
    };
    const Case cases[] = {
        {base, false, false},
        {base, true, true},
        {{48000.0f, 512, 2, 2}, false, true},
        {{44100.0f, 1024, 2, 2}, false, true},
        {{44100.0f, 512, 1, 2}, false, true},
        {{44100.0f, 512, 2, 1}, false, true},
        {{nan, 512, 2, 2}, false, true},
    };
    for (const Case& c : cases)
    {
        nemra::AppliedSettings applied;
        EXPECT_TRUE(applied.update(base, false));
        EXPECT_EQ(applied.update(c.now, c.forced), c.due) << c.now.sampleRate << " " << c.now.maxFrames;
        EXPECT_EQ(applied.applied().maxFrames, c.now.maxFrames);
    }
    nemra::AppliedSettings applied;
    EXPECT_TRUE(applied.update({nan, 512, 2, 2}, false));
    EXPECT_TRUE(applied.update({nan, 512, 2, 2}, false));
}

// Every channel is aligned, zero when made, apart from the others, and only ever grows.
TEST(ChannelScratch, AlignedZeroedAndGrowOnly)
{
    nemra::ChannelScratch scratch(3, 5);
    EXPECT_EQ(scratch.channels(), 3);
    EXPECT_EQ(scratch.frames(), 5);
    for (int frames : {5, 100, 40, 1000})
    {
        scratch.reserve(frames);
        const int held = scratch.frames();
        EXPECT_GE(held, frames);
        for (int c = 0; c < 3; ++c)
        {
            float* p = scratch.channel(c);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u) << c;
            for (int i = 0; i < held; ++i)
                ASSERT_EQ(p[i], 0.0f) << c << " " << i;
        }
        // Writing one channel to its end leaves the next untouched.
        for (int i = 0; i < held; ++i)
            scratch.channel(1)[i] = 1.0f;
        EXPECT_EQ(scratch.channel(2)[0], 0.0f);
        for (int i = 0; i < held; ++i)
            scratch.channel(1)[i] = 0.0f;
    }
    EXPECT_EQ(scratch.frames(), 1000); // 40 did not shrink it

    nemra::ChannelScratch none(0, 100);
    EXPECT_EQ(none.channels(), 0);
}

} // namespace
