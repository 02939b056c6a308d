#pragma once
// Float-to-integer conversions for pixel coordinates that saturate instead of overflowing (a plain
// conversion of a huge or non-finite float is undefined); NaN gives 0.

#include <cmath>
#include <cstdint>

namespace nemra {

// Truncation toward zero.
inline int32_t truncToInt(float v) noexcept
{
    if (!(v == v))
        return 0;
    if (v >= 2147483648.0f)
        return INT32_MAX;
    if (v <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

inline int32_t floorToInt(float v) noexcept { return truncToInt(std::floor(v)); }
inline int32_t ceilToInt(float v) noexcept { return truncToInt(std::ceil(v)); }

} // namespace nemra
