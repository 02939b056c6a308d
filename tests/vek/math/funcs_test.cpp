#include "vek/math/funcs.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>
#include <xmmintrin.h>

#include <gtest/gtest.h>

namespace {

constexpr double kMaxRelativeError = 1.5 / 4096.0;

TEST(InverseSqrt, WithinTheEstimateBoundOverManyMagnitudes)
{
    const float samples[] = {4.0f, 1.0f, 2.0f, 0.25f, 3.0f, 1e-30f, 1e-3f, 0.5f, 7.0f, 123456.0f, 1e30f,
                             std::numeric_limits<float>::min()};
    for (float x : samples)
    {
        const double exact = 1.0 / std::sqrt(static_cast<double>(x));
        const double got = vek::inverseSqrt(x);
        EXPECT_LE(std::fabs(got - exact) / exact, kMaxRelativeError) << "x = " << x;
    }
    // A sweep through one octave and beyond covers every mantissa region of the estimate table.
    for (float x = 0.5f; x < 8.0f; x *= 1.0009765625f)
    {
        const double exact = 1.0 / std::sqrt(static_cast<double>(x));
        ASSERT_LE(std::fabs(vek::inverseSqrt(x) - exact) / exact, kMaxRelativeError) << "x = " << x;
    }
}

TEST(InverseSqrt, SpecialValues)
{
    EXPECT_EQ(vek::inverseSqrt(0.0f), std::numeric_limits<float>::infinity());
    EXPECT_EQ(vek::inverseSqrt(std::numeric_limits<float>::infinity()), 0.0f);
    EXPECT_TRUE(std::isnan(vek::inverseSqrt(-1.0f)));
}

uint32_t bitsOf(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

float extendedPow(float x, float y)
{
    return static_cast<float>(std::pow(static_cast<long double>(x), static_cast<long double>(y)));
}

// The exponents the lighting uses (one per roughness byte) and the soft disc's curvature.
std::vector<float> powerExponents()
{
    std::vector<float> e;
    for (int i = 0; i < 256; ++i)
        e.push_back(0.8f * std::exp(5.5f * (1.0f - static_cast<float>(i) / 255.0f)));
    e.push_back(1.2f);
    return e;
}

TEST(ExtendedRounding, PowerGivesTheExtendedFloatAcrossBasesAndExponents)
{
    // Bases from below the specular threshold to just past 1, spaced by a fixed factor, and the last
    // floats below 1 one by one: every kind of result from 1 down through the subnormals to zero.
    std::vector<float> bases;
    for (float x = 0.0009f; x < 1.0002f; x *= 1.0009f)
        bases.push_back(x);
    float below = 1.0f;
    for (int k = 0; k < 512; ++k)
        bases.push_back(below = std::nextafter(below, 0.0f));
    for (float e : powerExponents())
        for (float x : bases)
            ASSERT_EQ(bitsOf(vek::powfOfExtended(x, e)), bitsOf(extendedPow(x, e))) << x << " ^ " << e;
}

TEST(ExtendedRounding, NearBoundariesAndInTheSubnormalsEvenWhenFlushingToZero)
{
    // The double results that cannot be told fall back to the extended power; subnormal results are
    // built from their bits and do not depend on the flush-to-zero and denormals-are-zero modes.
    const unsigned saved = _mm_getcsr();
    int undecided = 0, subnormal = 0;
    for (bool flushing : {false, true})
    {
        _mm_setcsr(flushing ? (saved | 0x8040u) : saved);
        for (float e : powerExponents())
            for (float x = 0.3f; x < 0.9995f; x *= 1.00037f)
            {
                float r;
                if (!vek::roundedToFloatSurely(std::pow(static_cast<double>(x), static_cast<double>(e)), r))
                    ++undecided;
                const float got = vek::powfOfExtended(x, e);
                if (got != 0.0f && std::fabs(got) < FLT_MIN)
                    ++subnormal;
                ASSERT_EQ(bitsOf(got), bitsOf(extendedPow(x, e))) << x << " ^ " << e << (flushing ? " flushing" : "");
            }
    }
    _mm_setcsr(saved);
    EXPECT_GT(undecided, 0);
    EXPECT_GT(subnormal, 0);

    float r = 1.0f;
    EXPECT_FALSE(vek::roundedToFloatSurely(std::numeric_limits<double>::quiet_NaN(), r));
    EXPECT_FALSE(vek::roundedToFloatSurely(std::numeric_limits<double>::infinity(), r));
    EXPECT_FALSE(vek::roundedToFloatSurely(1.0 + 0x1p-24, r)); // halfway between two floats
    ASSERT_TRUE(vek::roundedToFloatSurely(-0x1p-160, r));
    EXPECT_EQ(bitsOf(r), 0x80000000u);
    ASSERT_TRUE(vek::roundedToFloatSurely(0x1p-149 * 2.75, r)); // nearest subnormal: three steps
    EXPECT_EQ(bitsOf(r), 3u);
    ASSERT_TRUE(vek::roundedToFloatSurely(0x1p-126 - 0x1p-152, r)); // rounds up to the smallest normal
    EXPECT_EQ(r, FLT_MIN);
}

TEST(ExtendedRounding, AngleGivesTheExtendedFloatAtEveryRingPixel)
{
    // The angle of pixel (px, py) seen from a centre at a whole or half pixel, as a ring of up to
    // 128 pixels' radius sees it: every such offset, in every quadrant and on both axes.
    for (float fy : {0.0f, 0.5f})
        for (float fx : {0.0f, 0.5f})
            for (int py = -128; py <= 128; ++py)
                for (int px = -128; px <= 128; ++px)
                {
                    const float dy = static_cast<float>(py) - fy, dx = static_cast<float>(px) - fx;
                    const float expected =
                        static_cast<float>(std::atan2(static_cast<long double>(dy), static_cast<long double>(dx)));
                    ASSERT_EQ(bitsOf(vek::atan2fOfExtended(dy, dx)), bitsOf(expected)) << dy << ", " << dx;
                }
    for (float dy : {0.0f, -0.0f, 1e-30f, -3.7f, 1e30f})
        for (float dx : {0.0f, -0.0f, 1.0f, -1.0f, 1e-30f, -1e30f})
        {
            const float expected = static_cast<float>(std::atan2(static_cast<long double>(dy), static_cast<long double>(dx)));
            EXPECT_EQ(bitsOf(vek::atan2fOfExtended(dy, dx)), bitsOf(expected)) << dy << ", " << dx;
        }
}

} // namespace
