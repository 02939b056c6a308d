#pragma once
// Small math functions.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <xmmintrin.h>

namespace vek {

// Approximate 1 / sqrt(x): the processor's reciprocal-square-root estimate, relative error at most
// 1.5 * 2^-12, without a refinement step. The last bits may differ between processor makers.
inline float inverseSqrt(float x) noexcept
{
    return _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x)));
}

// The float nearest y, a double within a few units in its last place of some real value, when every number
// within 2^12 double steps of y (2^-41 to 2^-40 of y, relative to it) rounds to that same float: false where
// y lies too near a rounding boundary to tell. The double result of a libm function and the extended-precision one then round to the
// same float. Subnormal floats are built from their bits, so the answer does not depend on the
// flush-to-zero mode, as the extended-precision conversion does not.
inline bool roundedToFloatSurely(double y, float& out) noexcept
{
    const double a = std::fabs(y);
    const uint32_t sign = std::signbit(y) ? 0x80000000u : 0u;
    uint32_t bits;
    if (a < 0x1p-151)
        bits = sign; // below a quarter of the smallest subnormal: zero
    else if (a < 0x1p-126)
    {
        // A subnormal (or the smallest normal): the nearest whole number of 2^-149 steps.
        const double q = a * 0x1p149;
        const double whole = std::floor(q);
        const double fraction = q - whole;
        if (std::fabs(fraction - 0.5) <= 0x1p-16)
            return false;
        bits = sign | (static_cast<uint32_t>(whole) + (fraction > 0.5 ? 1u : 0u));
    }
    else if (a <= 0x1p127)
    {
        uint64_t b;
        std::memcpy(&b, &a, sizeof b);
        constexpr uint32_t kHalfway = 1u << 28;
        const uint32_t below = static_cast<uint32_t>(b & ((uint64_t(1) << 29) - 1));
        const uint32_t distance = below > kHalfway ? below - kHalfway : kHalfway - below;
        if (distance <= (1u << 12))
            return false;
        out = static_cast<float>(y);
        return true;
    }
    else
        return false; // too large for this test, infinite or NaN
    std::memcpy(&out, &bits, sizeof out);
    return true;
}

// float(powl(x, y)), the power in extended precision rounded to float, for the cost of a double power:
// the extended one runs only where the double result lies too near a rounding boundary to tell.
inline float powfOfExtended(float x, float y) noexcept
{
    float r;
    if (roundedToFloatSurely(std::pow(static_cast<double>(x), static_cast<double>(y)), r))
        return r;
    return static_cast<float>(std::pow(static_cast<long double>(x), static_cast<long double>(y)));
}

// float(atan2l(y, x)) likewise.
inline float atan2fOfExtended(float y, float x) noexcept
{
    float r;
    if (roundedToFloatSurely(std::atan2(static_cast<double>(y), static_cast<double>(x)), r))
        return r;
    return static_cast<float>(std::atan2(static_cast<long double>(y), static_cast<long double>(x)));
}

} // namespace vek
