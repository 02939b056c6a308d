#include "orvale/dsp/hfcfollower.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "orvale/dsp/loudness.h"
#include "orvale/dsp/mathf.h"
#include "random.h"

namespace orvale {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The standard's formula in double, written out again for a row of Table 1.
double isoLevel(double phon, double af, double Lu, double Tf)
{
    const double A = 4.47e-3 * (std::pow(10.0, 0.025 * phon) - 1.15) + std::pow(0.4 * std::pow(10.0, (Tf + Lu) / 10 - 9), af);
    return 10 / af * std::log10(A) - Lu + 94;
}

TEST(EqualLoudnessContour, TableRowsInterpolationAndBothEnds)
{
    // 1 kHz at 80 phon sits within a few tenths of a dB of 80.
    EXPECT_NEAR(equalLoudnessContourISO226(80, 1000), 0.0f, 0.3f);
    EXPECT_NEAR(equalLoudnessContourISO226(80, 1000), isoLevel(80, 0.250, 0.0, 2.4) - 80, 1e-4);
    EXPECT_NEAR(equalLoudnessContourISO226(80, 100), isoLevel(80, 0.367, -8.1, 26.5) - 80, 1e-4);
    EXPECT_NEAR(equalLoudnessContourISO226(40, 4000), isoLevel(40, 0.242, 1.2, -5.4) - 40, 1e-4);
    // Between rows: linear in frequency.
    const double a = isoLevel(80, 0.250, 0.0, 2.4), b = isoLevel(80, 0.246, -2.7, 3.5);
    EXPECT_NEAR(equalLoudnessContourISO226(80, 1100), a + (b - a) * 100 / 250 - 80, 1e-4);
    // Below 20 Hz flat; above 12.5 kHz rising 7.8 dB per 10 kHz.
    EXPECT_EQ(equalLoudnessContourISO226(80, 5), equalLoudnessContourISO226(80, 20));
    EXPECT_NEAR(equalLoudnessContourISO226(80, 15000), equalLoudnessContourISO226(80, 12500) + 1.95f, 1e-4f);
    EXPECT_NEAR(equalLoudnessContourISO226(80, 12500), isoLevel(80, 0.301, -3.1, 12.3) - 80, 1e-4);
    // The contour at 80 phon is well above 0 dB in the deep bass.
    EXPECT_GT(equalLoudnessContourISO226(80, 30), 20.0f);
}

TEST(FillFFTWeights, FlatSybilAndTheScaleCode)
{
    std::vector<float> t(129, -1.0f);
    HFCFollower::fillFFTWeights(t.data(), 129, HFCFollower::flat, 256, 44100.0f, 4);
    for (int i = 0; i <= 128; ++i)
        ASSERT_EQ(t[i], 1.0f) << i;

    HFCFollower::fillFFTWeights(t.data(), 129, HFCFollower::sybil, 256, 44100.0f, 4);
    EXPECT_NEAR(t[17], 3.151f, 1e-3f); // 2928.5 Hz, a little below the +10 dB peak at 3 kHz
    EXPECT_NEAR(t[2], std::pow(10.0f, -30.0f / 20.0f), 1e-7f);
    EXPECT_NEAR(t[128], std::pow(10.0f, -30.0f / 20.0f), 1e-7f);
    EXPECT_EQ(t[0], 1.0f);
    EXPECT_EQ(t[1], 1.0f);

    // With the detector's code 16 entries 0 and 1 are 4 for every weighting, and the table past n/2
    // is cleared.
    for (int w = 0; w < 4; ++w)
    {
        std::vector<float> d(132, 7.0f);
        HFCFollower::fillFFTWeights(d.data(), 132, w, 256, 48000.0f, 16);
        EXPECT_EQ(d[0], 4.0f);
        EXPECT_EQ(d[1], 4.0f);
        for (int i = 129; i < 132; ++i)
            EXPECT_EQ(d[i], 0.0f);
    }

    // The loudness weighting is the inverse of the contour.
    std::vector<float> iso(129), loud(129);
    HFCFollower::fillFFTWeights(iso.data(), 129, HFCFollower::isoContour, 256, 44100.0f, 4);
    HFCFollower::fillFFTWeights(loud.data(), 129, HFCFollower::loudness, 256, 44100.0f, 4);
    for (int i = 2; i <= 128; ++i)
    {
        EXPECT_NEAR(iso[i] * loud[i], 1.0f, 1e-6f) << i;
        const float f = i * 44100.0f / 256;
        EXPECT_EQ(iso[i], expOfFloat(equalLoudnessContourISO226(80, f) * 0.115129255f)) << i;
    }

    // An unknown weighting number writes only the ends.
    std::vector<float> u(132, 7.0f);
    HFCFollower::fillFFTWeights(u.data(), 132, 9, 256, 44100.0f, 16);
    EXPECT_EQ(u[0], 4.0f);
    EXPECT_EQ(u[2], 7.0f);
    EXPECT_EQ(u[128], 7.0f);
    EXPECT_EQ(u[129], 0.0f);
}

std::vector<float> noise(int n, uint32_t seed, float amplitude)
{
    std::vector<float> x(static_cast<size_t>(n));
    testsupport::Lcg lcg(seed);
    for (auto& v : x)
        v = amplitude * lcg.bipolar();
    return x;
}

TEST(HFCFollower, SilenceSettlesJustAboveTheFloor)
{
    // The level formula at zero power, in float, lands one step above 20 log10(53 * 2^-24).
    const float atZero = 8.685889f * lnOfFloat(std::sqrt(0.0f) + 53.0f / 16777216.0f);
    EXPECT_EQ(atZero, std::nextafter(HFCFollower::kFloorDb, 0.0f));

    HFCFollower h;
    h.initialize(44100.0f, 512);
    h.updateWeighting(HFCFollower::loudness);
    std::vector<float> zeros(512, 0.0f), y(512);
    for (int b = 0; b < 100; ++b)
        h.nextBuffer(zeros.data(), y.data(), 512, 0.5f);
    // The float smoother stages stop moving once a step is below half an ulp.
    EXPECT_NEAR(y.back(), -110.0085f, 2e-3f);
    EXPECT_GE(y.back(), HFCFollower::kFloorDb);
}

TEST(HFCFollower, FirstLevelAfterNSamplesThenEverySixteenth)
{
    for (float rate : {44100.0f, 96000.0f})
    {
        HFCFollower h;
        h.initialize(rate, 64);
        h.updateWeighting(HFCFollower::flat);
        const int N = h.analysisSize();
        EXPECT_EQ(N, rate < 50000 ? 256 : 512);
        const std::vector<float> x = noise(N * 3, 7, 0.5f);
        std::vector<float> y(x.size());
        for (size_t j = 0; j < x.size(); ++j)
            h.nextBuffer(&x[j], &y[j], 1, 1.0f);
        // Until the first spectrum the smoother sees its own starting value.
        for (int j = 0; j < N - 1; ++j)
            ASSERT_EQ(y[j], -25.0f) << j;
        EXPECT_NE(y[N - 1], -25.0f);

        // Then a new level every N/16 samples, and only then.
        HFCFollower steps;
        steps.initialize(rate, 64);
        steps.updateWeighting(HFCFollower::flat);
        float previous = steps.heldLevel();
        EXPECT_EQ(previous, -25.0f);
        for (size_t j = 0; j < x.size(); ++j)
        {
            float yj;
            steps.nextBuffer(&x[j], &yj, 1, 1.0f);
            const bool due = j + 1 >= static_cast<size_t>(N) && (j + 1 - N) % (N / 16) == 0;
            ASSERT_EQ(steps.heldLevel() != previous, due) << j;
            previous = steps.heldLevel();
        }

        // Block sizes do not matter.
        HFCFollower probe;
        probe.initialize(rate, 64);
        probe.updateWeighting(HFCFollower::flat);
        std::vector<float> z(x.size());
        probe.nextBuffer(x.data(), z.data(), 64, 1.0f);
        for (size_t j = 64; j < x.size(); j += 64)
            probe.nextBuffer(&x[j], &z[j], static_cast<int>(std::min<size_t>(64, x.size() - j)), 1.0f);
        EXPECT_EQ(y, z);
        // Longer than it was prepared for: taken in pieces.
        HFCFollower whole;
        whole.initialize(rate, 64);
        whole.updateWeighting(HFCFollower::flat);
        std::vector<float> w(x.size());
        whole.nextBuffer(x.data(), w.data(), static_cast<int>(x.size()), 1.0f);
        EXPECT_EQ(y, w);
    }
}

TEST(HFCFollower, WeightingIsRecomputedOnlyWhenItChangesOrAfterInitialize)
{
    HFCFollower h;
    h.initialize(44100.0f, 512);
    EXPECT_EQ(h.currentWeighting(), -1);
    EXPECT_TRUE(h.updateWeighting(HFCFollower::loudness));
    EXPECT_FALSE(h.updateWeighting(HFCFollower::loudness));
    EXPECT_EQ(h.weightTableLength(), 132);
    std::vector<float> raw(132);
    HFCFollower::fillFFTWeights(raw.data(), 132, HFCFollower::loudness, 256, 44100.0f, 16);
    for (int i = 0; i <= 128; ++i)
        EXPECT_EQ(h.weightTable()[i], raw[i] * raw[i]) << i; // squared weights

    h.initialize(96000.0f, 512);
    EXPECT_EQ(h.analysisSize(), 512);
    EXPECT_EQ(h.currentWeighting(), -1);
    EXPECT_TRUE(h.updateWeighting(HFCFollower::loudness));
    EXPECT_EQ(h.weightTableLength(), 260);
    HFCFollower::fillFFTWeights(raw.data(), 132, HFCFollower::loudness, 512, 96000.0f, 16);
    EXPECT_EQ(h.weightTable()[100], raw[100] * raw[100]);
    EXPECT_EQ(h.weightTable()[257], 0.0f);
}

TEST(HFCFollower, LevelTracksLoudnessAndTheBassGain)
{
    auto settledLevel = [](float amplitude, float hz, float bassGain) {
        HFCFollower h;
        h.initialize(44100.0f, 441);
        h.updateWeighting(HFCFollower::flat);
        std::vector<float> x(441), y(441);
        int t = 0;
        for (int b = 0; b < 40; ++b)
        {
            for (auto& v : x)
                v = amplitude * static_cast<float>(std::sin(2 * kPi * hz * t++ / 44100.0));
            h.nextBuffer(x.data(), y.data(), 441, bassGain);
        }
        return y.back();
    };
    const float l1 = settledLevel(0.5f, 1000, 0.0f);
    const float l2 = settledLevel(0.05f, 1000, 0.0f);
    EXPECT_NEAR(l1 - l2, 20.0f, 0.5f);
    // A 30 Hz tone lies below the analysed bins; the bass band carries it.
    const float quiet = settledLevel(0.5f, 30, 0.0f);
    const float loud = settledLevel(0.5f, 30, 2.0f);
    EXPECT_GT(loud - quiet, 10.0f);
}

} // namespace
} // namespace orvale
