#include "orvale/dsp/delayring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace orvale {
namespace {

struct RingCase
{
    int longestDelay;
    int maxFrames;
    std::vector<int> delays; // read after each write, in this order
    std::vector<int> blocks; // host block sizes, repeated
};

// Reads of a block at any delay up to the longest give the input that many samples earlier (zeros
// before the start), in one run where the ring holds it, across wrap-around.
TEST(DelayRing, ReadsGiveTheInputDelayed)
{
    const RingCase cases[] = {
        {0, 1, {0}, {1}},                       // no delay, one sample at a time
        {5, 8, {5, 3}, {8, 1, 7}},              // two reads of one ring, as the engine's dry and processed paths
        {300, 64, {300, 298}, {64, 17, 1, 33}}, // the ring's size is not a multiple of the blocks
        {1023, 512, {1023}, {512, 511}},        // the longest delay fills the ring to its power of two
        {100, 512, {100, 0}, {3, 512}},         // blocks longer than the delay
    };
    std::vector<float> x(5000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(i + 1);
    for (const RingCase& c : cases)
    {
        DelayRing ring;
        ring.initialize(c.longestDelay, c.maxFrames, c.delays[0]);
        size_t pos = 0;
        for (size_t b = 0; pos < x.size(); ++b)
        {
            const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(c.blocks[b % c.blocks.size()]), x.size() - pos));
            ring.write(x.data() + pos, n);
            for (int delay : c.delays)
            {
                const float* r = ring.read(delay);
                for (int i = 0; i < n; ++i)
                {
                    const long from = static_cast<long>(pos) + i - delay;
                    ASSERT_EQ(r[i], from >= 0 ? x[static_cast<size_t>(from)] : 0.0f)
                        << "longest " << c.longestDelay << ", delay " << delay << ", sample " << pos + i;
                }
            }
            ring.advance(n);
            pos += static_cast<size_t>(n);
        }
    }
}

TEST(DelayRing, ProcessDelaysInPlaceAndInitializeStartsOver)
{
    DelayRing ring;
    ring.initialize(10, 4, 10);
    std::vector<float> block(4), seen;
    for (int b = 0; b < 10; ++b)
    {
        for (int i = 0; i < 4; ++i)
            block[i] = static_cast<float>(4 * b + i + 1);
        ring.process(block.data(), block.data(), 4);
        seen.insert(seen.end(), block.begin(), block.end());
    }
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], i >= 10 ? static_cast<float>(i - 10 + 1) : 0.0f) << i;

    // A new size forgets everything.
    ring.initialize(3, 2, 3);
    const float two[2] = {7.0f, 8.0f};
    float out[2] = {-1.0f, -1.0f};
    ring.process(two, out, 2);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 0.0f);
    ring.release();
    EXPECT_EQ(ring.data.ptr, nullptr);
}

} // namespace
} // namespace orvale
