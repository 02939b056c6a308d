/*
 * Checks the GammaEnv envelope follower: the per-stage coefficients calcMults derives from a time
 * and a sample rate, exact holding of a constant input, a fall slower than the rise, and that
 * processSymmetric moves only the attack stages. Its state lives in the S and R stage arrays, Ta,
 * Tr and lastOutput. GammaEnvLanes is built from a GammaEnv, stepped in its place and written back
 * with storeTo. GammaEnvWidePair is built in turn from two lane sets and stored back into them.
 * Both must give the same bits and end state as stepping the plain object.
 */
#include "orvale/dsp/gammaenv.h"
#include "nemra/core/cpuid.h"
#include "random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace orvale {
namespace {

constexpr double kPi = 3.14159265358979323846;

TEST(GammaEnv, CalcMultsFollowsTheStageFormula)
{
    float lanes[4], scalar;
    // Fills four lane coefficients and one scalar coefficient for a 10 ms time at 44.1 kHz.
    GammaEnv::calcMults(0.01f, 44100.0, lanes, &scalar);
    const double c[5] = {0.4173268675804138, 0.17722190916538239, 0.32733213901519775, 0.3226667046546936,
                         0.09163803607225418};
    for (int i = 0; i < 5; ++i)
    {
        // The time goes through float, as the function receives it; the angle 2*pi/(rate*c*time)
        // is clamped to pi, and the coefficient is 1 - (m - sqrt(m*m - 1)) with m = 2 - cos w.
        const double w = std::min(2 * kPi / (44100.0 * c[i] * static_cast<double>(0.01f)), kPi);
        const double m = 2 - std::cos(w);
        const float expected = static_cast<float>(1 - (m - std::sqrt(m * m - 1)));
        EXPECT_EQ(i < 4 ? lanes[i] : scalar, expected) << i;
    }
    // A time of 0 limits the angle to pi: m = 3, coefficient 1 - (3 - sqrt 8).
    GammaEnv::calcMults(0.0f, 44100.0, lanes, &scalar);
    // With w = pi, cos w = -1 so m = 3, giving 1 - (3 - 2.828) ≈ 0.828 for every stage.
    EXPECT_EQ(lanes[0], static_cast<float>(1 - (3 - std::sqrt(8.0))));
    EXPECT_EQ(scalar, lanes[0]);
}

TEST(GammaEnv, ConstantInputStaysExactlyAndStepsSettle)
{
    GammaEnv g;
    g.initialize(0.002f, 0.05f, 48000.0, -25.0f);
    for (int i = 0; i < 100; ++i)
    {
        // Started at the value it is fed, neither path may drift by a single bit.
        ASSERT_EQ(g.process(-25.0f), -25.0f);
        ASSERT_EQ(g.processSymmetric(-25.0f), -25.0f);
    }

    // Rising: the attack cascade alone, release stages follow the output.
    GammaEnv up;
    up.initialize(0.002f, 0.05f, 48000.0, 0.0f);
    float y = 0;
    int reachedHalf = -1;
    for (int i = 0; i < 4800; ++i)
    {
        y = up.process(1.0f);
        if (reachedHalf < 0 && y >= 0.5f)
            reachedHalf = i;
    }
    EXPECT_NEAR(y, 1.0f, 1e-4f);
    // Half height after 10 to 200 samples brackets the 2 ms attack, which is 96 samples at 48 kHz.
    EXPECT_GT(reachedHalf, 10);
    EXPECT_LT(reachedHalf, 200);
    // While rising, the last release stage and Tr are set to the output, so a later fall starts
    // from where the attack left off.
    EXPECT_EQ(up.R[3][2], up.lastOutput);
    EXPECT_EQ(up.Tr, up.lastOutput);

    // Falling: the release cascade, 25 times slower here.
    int fellHalf = -1;
    for (int i = 0; i < 48000; ++i)
    {
        y = up.process(0.0f);
        if (fellHalf < 0 && y <= 0.5f)
            fellHalf = i;
    }
    EXPECT_NEAR(y, 0.0f, 1e-3f);
    // The 50 ms release is 25 times the attack, so falling half way takes over ten times as long
    // as rising half way.
    EXPECT_GT(fellHalf, 10 * reachedHalf);
}

TEST(GammaEnv, SymmetricProcessingLeavesTheReleaseSideAlone)
{
    GammaEnv a, b;
    a.initialize(0.001f, 0.01f, 44100.0, -25.0f);
    b.initialize(0.001f, 0.01f, 44100.0, -25.0f);
    for (int i = 0; i < 500; ++i)
    {
        // Alternates 50 samples at 0 with 50 samples at -60.
        const float x = (i / 50) % 2 ? -60.0f : 0.0f;
        ASSERT_EQ(a.processSymmetric(x), b.processSymmetric(x)); // deterministic
    }
    // After 500 symmetric steps the release side still holds the -25 it was initialized with.
    EXPECT_EQ(a.lastOutput, -25.0f);
    EXPECT_EQ(a.Tr, -25.0f);
    EXPECT_EQ(a.R[0][0], -25.0f);
    // The four attack stages are mixed as lane 0 + lane 1 + lane 2 - lane 3 - the scalar.
    GammaEnv c = a;
    const float l = c.processSymmetric(3.0f);
    EXPECT_EQ(l, c.S[3][0] + c.S[3][1] + c.S[3][2] - c.S[3][3] - c.Ta);
}

TEST(GammaEnvLanes, SameBitsAsTheLaneByLaneSteps)
{
    GammaEnv plain;
    plain.initialize(0.0013f, 0.021f, 44100.0, -25.0f);
    GammaEnv held = plain;
    GammaEnvLanes lanes(held);
    testsupport::Lcg lcg(99);
    for (int i = 0; i < 20000; ++i)
    {
        const uint32_t seed = lcg.next();
        // Jumps up and down, so that both the attack and the release cascades run.
        const float x = (i / 300) % 2 ? -80.0f + static_cast<float>(seed >> 24) : static_cast<float>(seed >> 26);
        const float a = plain.process(x);
        const float b = lanes.process(x);
        // Comparing bytes demands identical bits, not just equal values.
        ASSERT_EQ(std::memcmp(&a, &b, 4), 0) << i;
        const float c = plain.processSymmetric(-x);
        const float d = lanes.processSymmetric(-x);
        ASSERT_EQ(std::memcmp(&c, &d, 4), 0) << i;
    }
    // Writes the lane state back, so that the plain fields can be compared.
    lanes.storeTo(held);
    EXPECT_EQ(std::memcmp(held.S, plain.S, sizeof plain.S), 0);
    EXPECT_EQ(std::memcmp(held.R, plain.R, sizeof plain.R), 0);
    EXPECT_EQ(held.Ta, plain.Ta);
    EXPECT_EQ(held.Tr, plain.Tr);
    EXPECT_EQ(held.lastOutput, plain.lastOutput);
}

// n steps of a lead (process) and a follower (processSymmetric) through the eight-lane pair, its
// state stored back every 97 steps; outputs side by side in out.
NEMRA_WIDE_KERNEL void runWidePair(GammaEnv& lead, GammaEnv& follower, const float* x, int n, float* out)
{
    GammaEnvLanes l(lead);
    GammaEnvLanes f(follower);
    for (int start = 0; start < n; start += 97)
    {
        // A pair is built and stored back every 97 steps, so the loading and storing between
        // chunks is tested along with the stepping.
        GammaEnvWidePair pair(l, f);
        for (int i = start; i < n && i < start + 97; ++i)
            out[2 * i] = pair.step(F32x4{x[i], -x[i], 0.0f, 0.0f}, out[2 * i + 1]);
        pair.storeTo(l, f);
    }
    l.storeTo(lead);
    f.storeTo(follower);
}

TEST(GammaEnvWidePair, SameBitsAsTheLaneByLaneSteps)
{
    // The wide pair needs AVX2, so the test is skipped on machines below that level.
    if (nemra::kernelLevel() < nemra::KernelLevel::avx2)
        GTEST_SKIP() << "no AVX2";
    GammaEnv plainLead, plainFollower;
    plainLead.initialize(0.0013f, 0.021f, 44100.0, -25.0f);
    plainFollower.initialize(0.004f, 0.004f, 44100.0, -25.0f);
    GammaEnv lead = plainLead, follower = plainFollower;
    testsupport::Lcg lcg(7);
    constexpr int kN = 6000;
    // Static storage keeps these 18000 floats off the stack.
    static float x[kN], out[2 * kN];
    for (int i = 0; i < kN; ++i)
    {
        const uint32_t seed = lcg.next();
        // Jumps up and down, so that both the attack and the release cascades run.
        x[i] = (i / 300) % 2 ? -80.0f + static_cast<float>(seed >> 24) : static_cast<float>(seed >> 26);
    }
    runWidePair(lead, follower, x, kN, out);
    for (int i = 0; i < kN; ++i)
    {
        const float a = plainLead.process(x[i]);
        // The follower runs symmetric on the negated input, matching lane 1 in runWidePair.
        const float b = plainFollower.processSymmetric(-x[i]);
        ASSERT_EQ(std::memcmp(&a, &out[2 * i], 4), 0) << i;
        ASSERT_EQ(std::memcmp(&b, &out[2 * i + 1], 4), 0) << i;
    }
    EXPECT_EQ(std::memcmp(lead.S, plainLead.S, sizeof lead.S), 0);
    EXPECT_EQ(std::memcmp(lead.R, plainLead.R, sizeof lead.R), 0);
    EXPECT_EQ(std::memcmp(follower.S, plainFollower.S, sizeof follower.S), 0);
    EXPECT_EQ(lead.Ta, plainLead.Ta);
    EXPECT_EQ(lead.Tr, plainLead.Tr);
    EXPECT_EQ(lead.lastOutput, plainLead.lastOutput);
    EXPECT_EQ(follower.Ta, plainFollower.Ta);
}

} // namespace
} // namespace orvale
