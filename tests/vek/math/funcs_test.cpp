#include "vek/math/funcs.h"

#include <cmath>
#include <limits>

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

} // namespace
