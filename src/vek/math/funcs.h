#pragma once
// Small math functions.

#include <xmmintrin.h>

namespace vek {

// Approximate 1 / sqrt(x): the processor's reciprocal-square-root estimate, relative error at most
// 1.5 * 2^-12, without a refinement step. The last bits may differ between processor makers.
inline float inverseSqrt(float x) noexcept
{
    return _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x)));
}

} // namespace vek
