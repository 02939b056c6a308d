#include "orvale/dsp/mathf.h"

#include <cmath>
#include <limits>

#include "nemra/core/fpcontrol.h"

namespace orvale {

namespace {

// ln 2 split so that k * kLn2Hi is exact for |k| < 2^11.
constexpr double kLn2Hi = 6.93147180369123816490e-01;
constexpr double kLn2Lo = 1.90821492927058770002e-10;
constexpr double kInvLn2 = 1.44269504088896338700e+00;

} // namespace

double expOfDouble(double x) noexcept
{
    if (x != x)
        return x;
    if (x > 709.8)
        return std::numeric_limits<double>::infinity();
    if (x < -745.2)
        return 0.0;
    const double k = std::floor(x * kInvLn2 + 0.5);
    const double r = (x - k * kLn2Hi) - k * kLn2Lo; // |r| <= 0.35
    // Taylor series to r^14: the first term left out is below 1e-18 relative.
    static const double inverseFactorials[] = {1.0 / 6227020800.0, 1.0 / 479001600.0, 1.0 / 39916800.0,
                                               1.0 / 3628800.0, 1.0 / 362880.0, 1.0 / 40320.0, 1.0 / 5040.0,
                                               1.0 / 720.0, 1.0 / 120.0, 1.0 / 24.0, 1.0 / 6.0, 0.5, 1.0, 1.0};
    double p = 1.0 / 87178291200.0;
    for (double c : inverseFactorials)
        p = p * r + c;
    return std::ldexp(p, static_cast<int>(k));
}

float expOfFloat(float x) noexcept
{
    return static_cast<float>(expOfDouble(x));
}

double lnOfDouble(double x) noexcept
{
    if (x != x || x < 0.0)
        return std::numeric_limits<double>::quiet_NaN();
    if (x == 0.0)
        return -std::numeric_limits<double>::infinity();
    if (x == std::numeric_limits<double>::infinity())
        return x;
    // x = m 2^e with m in [0.5, 1): from the bits for normal numbers, as frexp gives it.
    int e = 0;
    double m;
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const int biased = static_cast<int>(bits >> 52);
    if (biased > 0)
    {
        e = biased - 1022;
        bits = (bits & 0x000FFFFFFFFFFFFFull) | 0x3FE0000000000000ull;
        std::memcpy(&m, &bits, sizeof m);
    }
    else
        m = std::frexp(x, &e);
    if (m < 0.70710678118654752440)
    {
        m *= 2.0;
        e -= 1;
    }
    // ln m = 2 atanh(s), |s| <= 0.1716: the series to s^25 leaves less than 1e-20.
    const double s = (m - 1.0) / (m + 1.0);
    const double s2 = s * s;
    // 1/23, 1/21, ..., 1/1, rounded as the division rounds them.
    static constexpr double kInverseOdd[12] = {1.0 / 23, 1.0 / 21, 1.0 / 19, 1.0 / 17, 1.0 / 15, 1.0 / 13,
                                               1.0 / 11, 1.0 / 9,  1.0 / 7,  1.0 / 5,  1.0 / 3,  1.0 / 1};
    double p = 1.0 / 25.0;
    for (const double c : kInverseOdd)
        p = p * s2 + c;
    const double lnm = 2.0 * s * p;
    const double de = e;
    return de * kLn2Hi + (de * kLn2Lo + lnm);
}

float lnOfFloat(float x) noexcept
{
    return static_cast<float>(lnOfDouble(x));
}

ExtendedPrecisionScope::ExtendedPrecisionScope() noexcept
{
    if constexpr (std::numeric_limits<long double>::digits == 64)
    {
        _saved = nemra::getFPUControlState();
        if (_saved != nemra::kGuardFPUControl)
        {
            nemra::setFPUControlState(nemra::kGuardFPUControl);
            _changed = true;
        }
    }
}

ExtendedPrecisionScope::~ExtendedPrecisionScope() noexcept
{
    if (_changed)
        nemra::setFPUControlState(_saved);
}

} // namespace orvale
