// The lane kernels against the plain filters they stand for: the same inputs must give the same bits,
// block after block, with the state carried through the plain structures between blocks.
#include "orvale/dsp/iirlanes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "orvale/dsp/decimator.h"
#include "orvale/dsp/iir.h"

namespace orvale {
namespace {

uint64_t bitsOf(double x)
{
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

uint32_t bitsOf(float x)
{
    uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

double lane(__m128d v, int i) { return i == 0 ? _mm_cvtsd_f64(v) : _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }

float lane(__m128 v, int i)
{
    float f[4];
    _mm_storeu_ps(f, v);
    return f[i];
}

// A drum-like signal with a loud start, quiet stretches and exact zeros, so that the recursions see
// large, small and vanishing values.
std::vector<float> signal(size_t n, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i)
    {
        const size_t phase = i % 97;
        x[i] = phase < 5 ? 8.0f * u(random) : (phase < 60 ? 0.01f * u(random) : 0.0f);
    }
    return x;
}

void expectSameState(const IIRFilter& a, const IIRFilter& b, const char* what)
{
    EXPECT_EQ(bitsOf(a.x1), bitsOf(b.x1)) << what;
    EXPECT_EQ(bitsOf(a.x2), bitsOf(b.x2)) << what;
    EXPECT_EQ(bitsOf(a.y1), bitsOf(b.y1)) << what;
    EXPECT_EQ(bitsOf(a.y2), bitsOf(b.y2)) << what;
}

// Host blocks of these sizes, repeated over the signal: single samples, odd sizes, a long block.
const std::vector<std::vector<int>> kBlockPatterns = {{1}, {3, 1, 7}, {64}, {512, 5}};

TEST(SectionLanes, EachLaneIsOneSectionStepBySample)
{
    const std::vector<float> x0 = signal(3000, 1), x1 = signal(3000, 2);
    IIRUpsampler2x designed;
    designed.initialize();
    // The two designed stages and a section with every coefficient in play.
    const IIRFilter cases[][2] = {
        {designed.stage1, designed.stage2},
        {IIRFilter{.b0 = 0.2, .b1 = -0.3, .b2 = 0.15, .a1 = -1.1, .a2 = 0.35}, designed.stage1},
    };
    for (const auto& c : cases)
    {
        IIRFilter plain0 = c[0], plain1 = c[1];
        IIRFilter kept0 = c[0], kept1 = c[1];
        for (size_t i = 0; i < x0.size(); i += 100)
        {
            SectionLanes s(kept0, kept1);
            for (size_t k = i; k < i + 100; ++k)
            {
                const __m128d y = s.next(_mm_set_pd(x1[k], x0[k]));
                ASSERT_EQ(bitsOf(static_cast<float>(lane(y, 0))), bitsOf(plain0.nextSample(x0[k]))) << k;
                ASSERT_EQ(bitsOf(static_cast<float>(lane(y, 1))), bitsOf(plain1.nextSample(x1[k]))) << k;
            }
            s.store(kept0, kept1);
            expectSameState(kept0, plain0, "lane 0");
            expectSameState(kept1, plain1, "lane 1");
        }
    }
}

TEST(SignalUpsampling, GivesThePlainUpsamplerOfEachChannel)
{
    // next and nextSteps take turns.
    const std::vector<float> left = signal(4000, 3), right = signal(4000, 4);
    for (const auto& pattern : kBlockPatterns)
    {
        IIRUpsampler2x plainL, plainR, keptL, keptR;
        for (IIRUpsampler2x* u : {&plainL, &plainR, &keptL, &keptR})
            u->initialize();
        std::vector<float> wantL(2 * left.size()), wantR(2 * right.size());
        size_t pos = 0;
        for (size_t b = 0; pos < left.size(); ++b)
        {
            const int n = static_cast<int>(std::min<size_t>(pattern[b % pattern.size()], left.size() - pos));
            plainL.upsample(left.data() + pos, wantL.data() + 2 * pos, n);
            plainR.upsample(right.data() + pos, wantR.data() + 2 * pos, n);
            SignalUpsampling up(keptL, keptR);
            for (int i = 0; i < n; ++i)
            {
                const size_t k = pos + static_cast<size_t>(i);
                __m128 v;
                if (k % 2 == 0)
                    v = up.next(left[k], right[k]);
                else
                {
                    __m128 first, second;
                    up.nextSteps(left[k], right[k], first, second);
                    v = _mm_movelh_ps(first, second);
                }
                ASSERT_EQ(bitsOf(lane(v, 0)), bitsOf(wantL[2 * k])) << k;
                ASSERT_EQ(bitsOf(lane(v, 1)), bitsOf(wantR[2 * k])) << k;
                ASSERT_EQ(bitsOf(lane(v, 2)), bitsOf(wantL[2 * k + 1])) << k;
                ASSERT_EQ(bitsOf(lane(v, 3)), bitsOf(wantR[2 * k + 1])) << k;
            }
            up.storeTo(keptL, keptR, left[pos + n - 1], right[pos + n - 1]);
            pos += static_cast<size_t>(n);
        }
        expectSameState(keptL.stage1, plainL.stage1, "left, first section");
        expectSameState(keptL.stage2, plainL.stage2, "left, second section");
        expectSameState(keptR.stage1, plainR.stage1, "right, first section");
        expectSameState(keptR.stage2, plainR.stage2, "right, second section");
    }
}

TEST(SkewedGainUpsampling, LaneOneGivesThePlainUpsamplerOneStepLate)
{
    // As the engine drives it: per host sample, one step with that sample and one with the next
    // (the last sample of a block takes last() instead).
    std::vector<float> gain = signal(3000, 5);
    for (float& g : gain)
        g = 1.0f + g; // gains around 1
    for (const auto& pattern : kBlockPatterns)
    {
        IIRUpsampler2x plain, kept;
        plain.initialize();
        kept.initialize();
        std::vector<float> want(2 * gain.size());
        size_t pos = 0;
        for (size_t b = 0; pos < gain.size(); ++b)
        {
            const int n = static_cast<int>(std::min<size_t>(pattern[b % pattern.size()], gain.size() - pos));
            const float* g = gain.data() + pos;
            plain.upsample(g, want.data() + 2 * pos, n);
            SkewedGainUpsampling up(kept, g[0]);
            for (int i = 0; i < n; ++i)
            {
                const __m128d h0 = up.next(g[i]);
                const __m128d h1 = i + 1 < n ? up.next(g[i + 1]) : up.last();
                const size_t k = pos + static_cast<size_t>(i);
                ASSERT_EQ(bitsOf(static_cast<float>(lane(h0, 1))), bitsOf(want[2 * k])) << k;
                ASSERT_EQ(bitsOf(static_cast<float>(lane(h1, 1))), bitsOf(want[2 * k + 1])) << k;
            }
            up.storeTo(kept);
            pos += static_cast<size_t>(n);
        }
        expectSameState(kept.stage1, plain.stage1, "first section");
        expectSameState(kept.stage2, plain.stage2, "second section");
    }
}

TEST(DecimatorLanes, EachLaneIsThePlainDecimator)
{
    const std::vector<float> a = signal(2000, 6), b = signal(2000, 7);
    for (const bool sameStart : {true, false})
    {
        Decimator plain0, plain1, kept0, kept1;
        if (!sameStart)
            kept1.y1 = plain1.y1 = 0.25; // lanes that start apart stay apart
        for (size_t j = 0; j + 1 < a.size(); j += 2 * 50)
        {
            DecimatorLanes d(kept0, kept1);
            for (size_t k = j; k < j + 2 * 50 && k + 1 < a.size(); k += 2)
            {
                const __m128d y = d.next(_mm_set_pd(b[k], a[k]), _mm_set_pd(b[k + 1], a[k + 1]));
                ASSERT_EQ(bitsOf(lane(y, 0)), bitsOf(plain0.next(a[k], a[k + 1]))) << k;
                ASSERT_EQ(bitsOf(lane(y, 1)), bitsOf(plain1.next(b[k], b[k + 1]))) << k;
            }
            d.store(kept0, kept1);
        }
        for (const auto& [kept, plain] : {std::pair{kept0, plain0}, std::pair{kept1, plain1}})
        {
            EXPECT_EQ(bitsOf(kept.x1), bitsOf(plain.x1));
            EXPECT_EQ(bitsOf(kept.x2), bitsOf(plain.x2));
            EXPECT_EQ(bitsOf(kept.y1), bitsOf(plain.y1));
            EXPECT_EQ(bitsOf(kept.y2), bitsOf(plain.y2));
        }
        Decimator lane0Only;
        DecimatorLanes(kept0, kept1).storeLane0(lane0Only);
        EXPECT_EQ(bitsOf(lane0Only.y1), bitsOf(kept0.y1));
        EXPECT_EQ(bitsOf(lane0Only.x2), bitsOf(kept0.x2));
    }
}

TEST(Decimator, IsTheSecondOrderLowPassOverPairs)
{
    // y[j] = c0 (x[2j] + 2 x[2j - 1] + x[2j - 2]) - e1 y[j - 1] - e2 y[j - 2], histories from 0.
    const std::vector<float> x = signal(1000, 8);
    Decimator d;
    std::vector<double> y;
    for (size_t j = 0; 2 * j + 1 < x.size(); ++j)
    {
        const double xm1 = j > 0 ? x[2 * j - 1] : 0.0, xm2 = j > 0 ? x[2 * j - 2] : 0.0;
        const double ym1 = j > 0 ? y[j - 1] : 0.0, ym2 = j > 1 ? y[j - 2] : 0.0;
        const double want = 0.3445081380659771 * (x[2 * j] + 2.0 * xm1 + xm2) - 0.3139684953 * ym1 - 0.064064057 * ym2;
        y.push_back(d.next(x[2 * j], x[2 * j + 1]));
        ASSERT_EQ(bitsOf(y.back()), bitsOf(want)) << j;
    }

    // Unity gain at 0 Hz (to the coefficients' precision); clear() starts over.
    d.clear();
    double last = 0.0;
    for (int j = 0; j < 200; ++j)
        last = d.next(1.0, 1.0);
    EXPECT_NEAR(last, 1.0, 1e-9);
    d.clear();
    EXPECT_EQ(d.next(1.0, 1.0), Decimator::kC0);
}

} // namespace
} // namespace orvale
