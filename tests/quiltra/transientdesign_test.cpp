/*
 * Checks the pieces under the gain computer: timesToCoefficients turning times in seconds into
 * one-pole coefficients in place, the scalar and four-lane expApprox, EnvelopeBLAMP's follower
 * with its four-tap correction after a coefficient change, and TransientDesign's gain from a level
 * curve. runGain feeds TransientDesign in blocks with constant attack, release and smoothing
 * times, so the level curve and block size are the only inputs that vary.
 */
#include "transientdesign.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "envelope.h"
#include "orvale/dsp/mathf.h"

namespace quiltra {
namespace {

TEST(TimesToCoefficients, ZeroJumpsInfinityHolds)
{
    float t[6] = {0.0f, std::numeric_limits<float>::infinity(), 0.001f, 0.1f, 1e-30f, 5.0f};
    // Each time t becomes 1 − exp(−1/(t·rate)) in place; 0.001 s at 44.1 kHz gives 1 −
    // exp(−1/44.1) ≈ 0.0224.
    timesToCoefficients(t, 6, 44100.0f);
    EXPECT_EQ(t[0], 1.0f);
    EXPECT_EQ(t[1], 0.0f);
    EXPECT_NEAR(t[2], 1.0f - std::exp(-1.0f / 44.1f), 2e-7f);
    EXPECT_NEAR(t[3], 1.0f - std::exp(-1.0f / 4410.0f), 2e-7f);
    EXPECT_EQ(t[4], 1.0f); // the exponent is clamped
    // 5 s at 44.1 kHz is 220500 samples, giving a coefficient close to zero.
    EXPECT_NEAR(t[5], 1.0f - std::exp(-1.0f / 220500.0f), 2e-7f);
}

TEST(ExpApprox, WithinTwoUlpsOfExpAndExactAtTheClamp)
{
    // Scalar sweep from -87 to 88 in steps of 0.0137, each result within two ulps of std::exp
    // measured at that value.
    for (float x = -87.0f; x < 88.0f; x += 0.0137f)
    {
        const float e = std::exp(x);
        ASSERT_LE(std::fabs(orvale::expApprox(x) - e), 2.0f * (std::nextafter(e, INFINITY) - e)) << x;
    }
    // The four-lane form gives the same bits, lane by lane.
    std::vector<float> xs = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), 88.3762626647949f, -88.3762626647949f, 0.0f, -0.0f};
    for (float x = -100.0f; x < 100.0f; x += 0.00731f)
        xs.push_back(x);
    while (xs.size() % 4)
        xs.push_back(1.0f);
    for (size_t i = 0; i < xs.size(); i += 4)
    {
        float lanes[4];
        _mm_storeu_ps(lanes, orvale::expApprox4(_mm_loadu_ps(&xs[i])));
        for (int k = 0; k < 4; ++k)
        {
            const float s = orvale::expApprox(xs[i + k]);
            // memcmp compares bit patterns, so NaN lanes must match too, which == could not check.
            ASSERT_EQ(std::memcmp(&lanes[k], &s, 4), 0) << xs[i + k];
        }
    }
    EXPECT_EQ(orvale::expApprox(-1000.0f), 0.0f);
    EXPECT_EQ(orvale::expApprox(-std::numeric_limits<float>::infinity()), 0.0f);
    EXPECT_EQ(orvale::expApprox(0.0f), 1.0f);
    EXPECT_TRUE(std::isfinite(orvale::expApprox(1000.0f)));
}

TEST(EnvelopeBLAMP, FirstSamplesByHandThenPlainEnvelopeWhileTheCoefficientHolds)
{
    EnvelopeBLAMP env;
    // At 1000 Hz, 0.002 s is 2 samples, so k = 1 − expApprox(−0.5) ≈ 0.393.
    env.initialize(1000.0f);
    const int n = 12;
    std::vector<float> in(n, -15.0f), out(n);
    // Attack and release times equal: k is the same at every sample (but not the initial 0.5).
    std::vector<float> at(n, 0.002f), rt(n, 0.002f);
    // nextBuffer writes the coefficients back into the attack array, read here as k.
    env.nextBuffer(in.data(), out.data(), at.data(), rt.data(), n);
    const float k = at[0];
    EXPECT_EQ(k, 1.0f - orvale::expApprox(-1.0f / (1000.0f * 0.002f)));

    // By hand: E starts at -45, v at 0, p at 0.5.
    float E[4] = {-45, -45, -45, -45}, v[4] = {0, 0, 0, 0}, p = 0.5f;
    // The hand model keeps four past envelope values and four corrections; each output is E[2]
    // plus a four-tap filter of the corrections, so once they are all zero it equals E[3] after
    // the shift.
    for (int i = 0; i < n; ++i)
    {
        const float d = in[i] - E[0];
        // The correction is non-zero only while k differs from the previous coefficient, here only
        // at sample 0 where p starts at 0.5.
        const float w = (k - p) * 2.0f * d;
        v[3] = v[2]; v[2] = v[1]; v[1] = v[0]; v[0] = w;
        const float y = E[2] + 0.000260417f * v[0] + 0.0622396f * v[1] + 0.0622396f * v[2] + 0.000260417f * v[3];
        ASSERT_EQ(out[i], y) << i;
        const float e = E[0] + d * k;
        E[3] = E[2]; E[2] = E[1]; E[1] = E[0]; E[0] = e;
        p = k;
        // Four samples after the change of coefficient the correction is gone.
        if (i >= 4)
        {
            ASSERT_EQ(out[i], E[3]) << i;
        }
    }
}

TEST(EnvelopeBLAMP, AttackOnRiseReleaseOnFall)
{
    EnvelopeBLAMP env;
    env.initialize(1000.0f);
    std::vector<float> in = {-10.0f, -10.0f, -80.0f, -80.0f};
    // Attack time 0 and infinite release map to coefficients 1 and 0.
    std::vector<float> out(4), at(4, 0.0f), rt(4, std::numeric_limits<float>::infinity());
    env.nextBuffer(in.data(), out.data(), at.data(), rt.data(), 4);
    // Attack coefficient 1: the envelope jumps up; release coefficient 0: it holds on the way down.
    for (float e : env.E)
        EXPECT_EQ(e, -10.0f);
    // previousCoefficient keeps the last sample's coefficient, the release 0 of the falling
    // sample.
    EXPECT_EQ(env.previousCoefficient, 0.0f);
}

// Runs the gain computer over a level curve with fixed times.
std::vector<float> runGain(TransientDesign& td, const std::vector<float>& level, float alpha, float beta, float clip,
                           float attack, float release, float smoothing, int block = 256)
{
    // The time arrays are refilled before every call, so whatever nextBuffer writes into them
    // never carries into the next block.
    std::vector<float> out(level.size());
    std::vector<float> at(block), rt(block), st(block);
    for (size_t i = 0; i < level.size(); i += static_cast<size_t>(block))
    {
        // The last block may be shorter than block.
        const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(block), level.size() - i));
        std::fill(at.begin(), at.end(), attack);
        std::fill(rt.begin(), rt.end(), release);
        std::fill(st.begin(), st.end(), smoothing);
        td.nextBuffer(&level[i], alpha, at.data(), rt.data(), st.data(), beta, clip, &out[i], n);
    }
    return out;
}

TEST(TransientDesign, ConstantLevelGivesTheOffsetGain)
{
    for (float beta : {0.0f, 3.0f, -6.0f})
    {
        TransientDesign td;
        td.initialize(44100.0f, 256);
        const std::vector<float> level(44100, -20.0f);
        const std::vector<float> g = runGain(td, level, 12.0f, beta, 1000.0f, 0.001f, 0.01f, 0.005f);
        // With a constant level only the offset is left: 10^(beta/20) gives 1, about 1.413 and
        // about 0.501.
        EXPECT_NEAR(g.back(), std::pow(10.0f, beta / 20.0f), 1e-4f) << beta;
    }
}

TEST(TransientDesign, StepGivesALatePositivePulseLimitedByTheClip)
{
    // 8820 frames, 0.2 s at 44.1 kHz, with a 30 dB step from -45 to -15 at frame 2000.
    const int n = 8820;
    std::vector<float> level(n, -45.0f);
    for (int i = 2000; i < n; ++i)
        level[i] = -15.0f;

    auto peakGain = [&](float alpha, float clip) {
        TransientDesign td;
        td.initialize(44100.0f, 256);
        const std::vector<float> g = runGain(td, level, alpha, 0.0f, clip, 0.0005f, 0.05f, 0.001f);
        float peak = 0;
        int at = 0;
        for (int i = 0; i < n; ++i)
            if (g[i] > peak)
            {
                peak = g[i];
                at = i;
            }
        // The peak must come after the step, not on or before it.
        EXPECT_GT(at, 2000);
        return peak;
    };
    // A transient of up to 30 dB with alpha 24 asks for up to +30 dB; clipped at 28 dB then.
    const float unclipped = peakGain(24.0f, 1000.0f);
    const float clipped = peakGain(24.0f, 28.0f);
    EXPECT_GT(unclipped, 1.0f);
    // 25.12 is about 10^(28/20), the linear form of the 28 dB clip.
    EXPECT_LE(clipped, 25.12f);
    EXPECT_LE(clipped, unclipped);
    // A negative alpha dips instead.
    TransientDesign td;
    td.initialize(44100.0f, 256);
    const std::vector<float> g = runGain(td, level, -24.0f, 0.0f, 1000.0f, 0.0005f, 0.05f, 0.001f);
    float low = 1.0f;
    for (float v : g)
        low = std::min(low, v);
    EXPECT_LT(low, 0.5f);
}

TEST(TransientDesign, BlockSizeDoesNotChangeTheBits)
{
    std::vector<float> level(5000);
    for (size_t i = 0; i < level.size(); ++i)
        level[i] = -40.0f + 30.0f * static_cast<float>((i / 700) % 2) + static_cast<float>(std::sin(i * 0.01));
    TransientDesign a, b, c;
    a.initialize(48000.0f, 256);
    b.initialize(48000.0f, 256);
    c.initialize(48000.0f, 256);
    const std::vector<float> ref = runGain(a, level, 10.0f, 1.0f, 28.0f, 0.001f, 0.004f, 0.002f, 256);
    // Blocks of 7 cut the hops and internal steps at odd places yet must give the same bits as
    // blocks of 256.
    EXPECT_EQ(ref, runGain(b, level, 10.0f, 1.0f, 28.0f, 0.001f, 0.004f, 0.002f, 7));
    // Longer than it was prepared for: taken in pieces.
    EXPECT_EQ(ref, runGain(c, level, 10.0f, 1.0f, 28.0f, 0.001f, 0.004f, 0.002f, 1000));
}

} // namespace
} // namespace quiltra
