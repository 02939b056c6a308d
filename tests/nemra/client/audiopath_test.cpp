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
}

} // namespace
