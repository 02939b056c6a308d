// The demo's attack and tail figures on hits whose levels are known.

#include "hitlevels.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Hits every 250 ms: 10 ms at amplitude a, then b until the next hit, over a quiet floor before the first.
std::vector<float> hits(double rate, float a, float b, int count)
{
    size_t period = size_t(rate * 0.25), attack = size_t(rate * 0.01);
    std::vector<float> x(size_t(rate * 0.1) + period * size_t(count), 0.0f);
    for (int h = 0; h < count; ++h)
        for (size_t i = 0; i < period; ++i)
        {
            size_t at = size_t(rate * 0.1) + size_t(h) * period + i;
            x[at] = (i % 2 == 0 ? 1.0f : -1.0f) * (i < attack ? a : b);
        }
    return x;
}

TEST(HitLevels, FindsEachHitAndMeasuresAttackAndTail)
{
    for (double rate : {44100.0, 48000.0})
    {
        SCOPED_TRACE(rate);
        std::vector<float> in = hits(rate, 0.5f, 0.05f, 8);
        std::vector<size_t> found = demo::findHits(in, rate);
        ASSERT_EQ(found.size(), 8u);
        // Each within a millisecond of the truth.
        for (size_t h = 0; h < found.size(); ++h)
            EXPECT_NEAR(double(found[h]), rate * (0.1 + 0.25 * double(h)), rate * 0.001 + 1);
        demo::HitLevels l = demo::measureHits(in, rate, found);
        EXPECT_NEAR(l.attackDb, 20.0 * std::log10(0.5), 0.5);
        EXPECT_NEAR(l.tailDb, 20.0 * std::log10(0.05), 0.01);
        // A louder attack and a softer tail read as such.
        demo::HitLevels shaped = demo::measureHits(hits(rate, 1.0f, 0.025f, 8), rate, found);
        EXPECT_NEAR(shaped.attackDb - l.attackDb, 6.02, 0.6);
        EXPECT_NEAR(shaped.tailDb - l.tailDb, -6.02, 0.01);
    }
    EXPECT_TRUE(demo::findHits(std::vector<float>(48000, 0.0f), 48000.0).empty());
}

} // namespace

TEST(DemoWords, TheTailIsDescribedAgainstTheAttack)
{
    // stage: what the output stage alone does (NaN: not measured).
    struct Case
    {
        double attack, tail, stage;
        const char* said;
    };
    const Case cases[] = {
        {-4.2, -0.7, NAN, "softer attacks, tails 3.5 dB up against the attacks"}, // a lower tail that rose
        {2.0, -0.04, -1.0, "louder attacks, tails 2.0 dB down against the attacks"},
        {0.2, -1.9, NAN, "attacks as they were, tails 2.1 dB down against the attacks"},
        {-1.0, -1.0, NAN, "the same shape, 1.0 dB softer overall"},
        {0.3, 0.1, NAN, "as it was"},
        {0.3, 0.1, -0.2, "as it was"},
        // A change of level alone is the output stage's only when the stage's change matches it.
        {-1.04, -0.98, -1.0, "the same shape, 1.0 dB softer overall, all from the output stage"},
        {-4.5, -4.7, -4.6, "the same shape, 4.6 dB softer overall, all from the output stage"},
        {-1.0, -1.0, 0.0, "the same shape, 1.0 dB softer overall"},
        {2.0, 2.2, -1.0, "the same shape, 2.1 dB louder overall"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(demo::describeChange(c.attack, c.tail, c.stage), c.said) << c.attack << " " << c.tail << " " << c.stage;
    EXPECT_EQ(demo::signedDb(-0.04), "+0.0");
    EXPECT_EQ(demo::signedDb(-1.96), "-2.0");
}
