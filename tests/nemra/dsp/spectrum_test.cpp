#include "nemra/dsp/spectrum.h"
#include "random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace nemra;

namespace {

// Deterministic input in [-1, 1) that does not depend on the standard library's generators.
const auto noise = testsupport::signedNoise;

struct Layout
{
    int W, N, H;
    WindowShape shape;
    bool zeroPhase;
};

} // namespace

TEST(FFTAnalyzer, ScaleFactor)
{
    FFTAnalyzer a;
    a.initialize(256, 256, 16, {rectangle, periodic, 0.0f}, false);
    EXPECT_EQ(a.scaleFactor(), 1.0f / 16.0f);

    // Hamming, periodic: sum 0.54 x 256 = 138.24, so (16/256) x (256/138.24).
    a.initialize(256, 256, 16, {hamming, periodic, 0.0f}, false);
    double sum = 0;
    for (int i = 0; i < 256; ++i)
        sum += a.window()[i];
    EXPECT_NEAR(sum, 138.24, 1e-4);
    EXPECT_NEAR(a.scaleFactor(), 0.11574, 1e-5);

    // A window that sums to zero must not turn the spectrum into NaN.
    a.initialize(1, 2, 1, {hann, periodic, 0.0f}, false);
    EXPECT_EQ(a.scaleFactor(), 0.0f);
    Complexf out[2];
    ASSERT_TRUE(a.feed(1.0f, out));
    EXPECT_EQ(out[0].re, 0.0f);
    EXPECT_EQ(out[1].re, 0.0f);
}

TEST(FFTAnalyzer, SpectrumAfterWSamplesThenEveryH)
{
    // A period of 0 counts as 1; a period longer than the window skips the samples in between.
    const Layout layouts[] = {{256, 256, 16, hamming, false}, {8, 16, 0, hann, false},  {8, 16, 1, hann, true},
                              {5, 8, 5, rectangle, false},    {4, 4, 7, hann, false},   {100, 128, 33, bartlett, true}};
    for (const Layout& l : layouts)
    {
        SCOPED_TRACE(testing::Message() << "W " << l.W << " N " << l.N << " H " << l.H);
        FFTAnalyzer a;
        a.initialize(l.W, l.N, l.H, {l.shape, periodic, 0.0f}, l.zeroPhase);
        const int hop = l.H < 1 ? 1 : l.H;
        EXPECT_EQ(a.analysisPeriod(), hop);
        std::vector<Complexf> out(static_cast<size_t>(l.N / 2 + 1));
        int expectedNext = l.W - 1;
        int spectra = 0;
        for (int i = 0; i < l.W + 10 * hop; ++i)
        {
            const bool ready = a.feed(std::sin(0.1f * i), out.data());
            EXPECT_EQ(ready, i == expectedNext) << "sample " << i;
            if (ready)
            {
                expectedNext += hop;
                ++spectra;
            }
        }
        EXPECT_EQ(spectra, 11);
    }
}

TEST(FFTAnalyzer, SpectrumIsTheTransformOfTheWindowedLastWSamples)
{
    // The segment handling (append, drop the first H, keep the rest) and the zero-phase rotation,
    // checked bit for bit against the transform of the windowed samples written out here.
    const Layout layouts[] = {{256, 256, 16, hamming, false}, {200, 512, 48, blackmanHarris, false},
                              {7, 16, 3, hann, true},         {256, 512, 64, hamming, true},
                              {1, 1, 1, rectangle, true}};
    for (const Layout& l : layouts)
    {
        SCOPED_TRACE(testing::Message() << "W " << l.W << " N " << l.N << " H " << l.H
                                        << " zero phase " << l.zeroPhase);
        FFTAnalyzer a;
        a.initialize(l.W, l.N, l.H, {l.shape, periodic, 0.0f}, l.zeroPhase);
        Window w;
        w.initialize({l.shape, periodic, 0.0f}, l.W);
        RFFT fft;
        fft.initialize(l.N);
        const float c = a.scaleFactor();
        const std::vector<float> x = noise(l.W + 5 * l.H, 3u);
        std::vector<Complexf> out(static_cast<size_t>(l.N / 2 + 1)), expected(out.size());
        int checked = 0;
        for (size_t i = 0; i < x.size(); ++i)
        {
            if (!a.feed(x[i], out.data()))
                continue;
            const float* s = &x[i + 1 - static_cast<size_t>(l.W)];
            std::vector<float> windowed(static_cast<size_t>(l.N), 0.0f);
            const int m = l.zeroPhase ? (l.W - 1) / 2 : 0;
            for (int j = 0; j < l.W; ++j) // sample j of the segment lands at j - m, wrapped around N
                windowed[static_cast<size_t>((j - m + l.N) % l.N)] = s[j] * w[j] * c;
            fft.forwardTransform(windowed.data(), expected.data());
            EXPECT_EQ(0, std::memcmp(out.data(), expected.data(), sizeof(Complexf) * out.size())) << "sample " << i;
            ++checked;
        }
        EXPECT_EQ(checked, 6);
    }
}

TEST(FFTAnalyzer, ZeroPhasePutsTheWindowCentreAtTimeZero)
{
    // An impulse at the segment's centre gives a flat, real spectrum only with zero phase.
    FFTAnalyzer a;
    const int W = 9, N = 32;
    a.initialize(W, N, W, {hann, periodic, 0.0f}, true);
    std::vector<Complexf> out(N / 2 + 1);
    bool ready = false;
    for (int i = 0; i < W; ++i)
        ready = a.feed(i == (W - 1) / 2 ? 1.0f : 0.0f, out.data());
    ASSERT_TRUE(ready);
    const float centre = a.window()[(W - 1) / 2] * a.scaleFactor();
    for (const Complexf& bin : out)
    {
        EXPECT_FLOAT_EQ(bin.re, centre);
        EXPECT_EQ(bin.im, 0.0f);
    }
}

TEST(FFTAnalyzer, PowersAreThoseOfTheBins)
{
    // feedPowers against feed on the same signal, on every way a segment reaches the transform:
    // windowed as it is read, padded, with zero phase, and below the vector sizes.
    const Layout layouts[] = {{256, 256, 16, hamming, false}, {200, 256, 50, hann, false}, {9, 32, 4, hann, true},
                              {16, 16, 3, hamming, false}};
    for (const Layout& l : layouts)
    {
        FFTAnalyzer bins, powers;
        bins.initialize(l.W, l.N, l.H, {l.shape, periodic, 0.0f}, l.zeroPhase);
        powers.initialize(l.W, l.N, l.H, {l.shape, periodic, 0.0f}, l.zeroPhase);
        const std::vector<float> x = noise(3 * l.W, 5u);
        const std::vector<float> weights = noise(l.N / 2 + 1, 6u);
        std::vector<Complexf> out(static_cast<size_t>(l.N / 2 + 1));
        std::vector<float> expected(out.size()), got(out.size());
        int spectra = 0;
        for (float v : x)
        {
            const bool ready = bins.feed(v, out.data());
            ASSERT_EQ(ready, powers.feedPowers(v, weights.data(), got.data())) << l.W;
            if (!ready)
                continue;
            ++spectra;
            for (size_t k = 0; k < out.size(); ++k)
                expected[k] = weights[k] * (out[k].re * out[k].re + out[k].im * out[k].im);
            EXPECT_EQ(0, std::memcmp(expected.data(), got.data(), sizeof(float) * got.size())) << l.W;
        }
        EXPECT_GT(spectra, 1) << l.W;
    }
}

TEST(FFTAnalyzer, BlocksGiveTheSpectraOfTheWindowedLastWSamples)
{
    // Feeding in batches on every kernel level the processor has, in blocks of random sizes (single
    // samples, part hops, blocks longer than the buffer holds, so that it moves to the front in the
    // middle of a block), each finished with finishBatch, and a restart part way: each spectrum's
    // powers against those of the windowed segment it ends, bit for bit; the sample it completed at;
    // groups in order, none wider than groupLanes, batches and single transforms mixed. Layouts that
    // batch (periods from 2 to N/16) and ones that go one at a time.
    using nemra::KernelLevel;
    const Layout layouts[] = {{256, 256, 16, hamming, false}, {1024, 1024, 64, hamming, false},
                              {32, 32, 2, hann, false},       {64, 64, 16, hamming, false},
                              {200, 256, 50, hann, false},    {9, 32, 4, hann, true}};
    testsupport::Rng rng(2057u);
    for (KernelLevel level : {KernelLevel::sse2, KernelLevel::avx2, KernelLevel::avx512})
        for (const Layout& l : layouts)
        {
            SCOPED_TRACE(testing::Message() << "level " << static_cast<int>(level) << ", W " << l.W << " N " << l.N
                                            << " H " << l.H);
            FFTAnalyzer a;
            limitKernelLevel(level);
            a.initialize(l.W, l.N, l.H, {l.shape, periodic, 0.0f}, l.zeroPhase);
            limitKernelLevel(KernelLevel::avx512);
            if (kernelLevel() < level)
                break;
            const bool batches = l.W == l.N && !l.zeroPhase && l.N % (4 * l.H) == 0;
            const int levelLanes = level == KernelLevel::sse2 ? 4 : (level == KernelLevel::avx2 ? 8 : 16);
            EXPECT_EQ(a.groupLanes(), batches ? levelLanes : 1);
            RFFT fft;
            fft.initialize(l.N);
            const std::vector<float> x = noise(std::max(30 * l.W, 4000), 21u);
            const std::vector<float> weights = noise(l.N / 2 + 1, 22u);
            const size_t bins = static_cast<size_t>(l.N / 2 + 1);
            std::vector<float> padded(static_cast<size_t>(l.N)), expected(bins);
            std::vector<int32_t> at(x.size() / static_cast<size_t>(l.H) + 2);
            int origin = 0; // where the segments began: the start, then the restart
            int spectra = 0; // since the origin
            int blocks = 0;
            int widest = 0; // the widest batch seen
            for (int pos = 0; pos < static_cast<int>(x.size());)
            {
                if (pos >= static_cast<int>(x.size()) / 2 && origin == 0)
                {
                    a.restart();
                    origin = pos;
                    spectra = 0;
                }
                const int choices[] = {1, 3, l.H, l.H + 1, 5 * l.H + 7, 4 * l.W + 11};
                const int count = std::min(rng.pick(choices), static_cast<int>(x.size()) - pos);
                // The groups' powers, checked once the block is through (the sample that completes a
                // group's last spectrum is known only after the group went out).
                std::vector<std::vector<float>> spectraPowers;
                auto onGroup = [&](const float* powers, int lanes, int first, int n) {
                    EXPECT_EQ(first, static_cast<int>(spectraPowers.size()));
                    EXPECT_GE(n, 1);
                    EXPECT_LE(n, lanes == 1 ? 3 : lanes); // fewer than four go one by one
                    EXPECT_LE(lanes, a.groupLanes());
                    EXPECT_TRUE(lanes == 1 || lanes == 4 || lanes == 8 || lanes == 16) << lanes;
                    widest = std::max(widest, lanes);
                    for (size_t l = 0; l < static_cast<size_t>(n); ++l)
                    {
                        spectraPowers.emplace_back(bins);
                        for (size_t k = 0; k < bins; ++k)
                            spectraPowers.back()[k] = lanes == 1 ? powers[l * bins + k] : powers[k * lanes + l];
                    }
                };
                int got = 0;
                for (int j = 0; j < count; ++j)
                    if (a.feedBatched(x[static_cast<size_t>(pos + j)], weights.data(), onGroup))
                        at[static_cast<size_t>(got++)] = j;
                a.finishBatch(weights.data(), onGroup);
                ASSERT_EQ(got, static_cast<int>(spectraPowers.size()));
                for (int c = 0; c < got; ++c)
                {
                    const int end = pos + at[static_cast<size_t>(c)]; // the sample that completed it
                    EXPECT_EQ(end, origin + l.W - 1 + (spectra + c) * l.H);
                    // The transform of the windowed segment, padded, rotated for zero phase.
                    const float* seg = &x[static_cast<size_t>(end + 1 - l.W)];
                    const int m = l.zeroPhase ? (l.W - 1) / 2 : 0;
                    std::fill(padded.begin(), padded.end(), 0.0f);
                    for (int j = 0; j < l.W; ++j)
                        padded[static_cast<size_t>((j - m + l.N) % l.N)] = seg[j] * a.window()[j] * a.scaleFactor();
                    fft.forwardPowers(padded.data(), weights.data(), expected.data());
                    EXPECT_EQ(0, std::memcmp(expected.data(), spectraPowers[static_cast<size_t>(c)].data(),
                                             sizeof(float) * bins))
                        << "spectrum " << spectra + c;
                }
                spectra += got;
                pos += count;
                ++blocks;
            }
            EXPECT_EQ(spectra, (static_cast<int>(x.size()) - origin - l.W) / l.H + 1);
            EXPECT_GT(blocks, 10);
            EXPECT_EQ(widest, a.groupLanes()); // the blocks of many hops fill whole batches
        }
}

#if GTEST_HAS_DEATH_TEST && !defined(_WIN32)
TEST(FFTAnalyzerDeathTest, RefusesImpossibleSizes)
{
    FFTAnalyzer a;
    EXPECT_DEATH(a.initialize(0, 256, 16, {}, false), "FFTAnalyzer");
    EXPECT_DEATH(a.initialize(300, 256, 16, {}, false), "FFTAnalyzer");
    EXPECT_DEATH(a.initialize(200, 300, 16, {}, false), "power of two");
}
#endif
