#pragma once
// Small math helpers of the audio code whose results must be the same bits on every build: they use
// only IEEE basic operations (no C library elementary functions, whose last bits differ between
// platforms), and an extended-precision guard for the filter design.

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace orvale {

// The single-precision polynomial exponential of the gain computer (Cephes' expf on four lanes): the
// input is clamped to [-88.3762626647949, 88.3762626647949], which makes the lowest end exactly 0.
// Within two ulps of expf. Written lane-wise so the compiler can vectorise loops of it.
inline float expApprox(float x) noexcept
{
    const float hi = 88.3762626647949f;
    const float lo = -88.3762626647949f;
    x = x < hi ? x : hi;
    x = x > lo ? x : lo;
    float fx = x * 1.44269504088896341f;
    fx = fx + 0.5f;
    // floor through truncation, as the vector code does it
    const int32_t truncated = static_cast<int32_t>(fx);
    float t = static_cast<float>(truncated);
    const float mask = t > fx ? 1.0f : 0.0f;
    fx = t - mask;
    t = fx * 0.693359375f;
    float z = fx * -2.12194440e-4f;
    x = x - t;
    x = x - z;
    z = x * x;
    float y = 1.9875691500e-4f;
    y = y * x + 1.3981999507e-3f;
    y = y * x + 8.3334519073e-3f;
    y = y * x + 4.1665795894e-2f;
    y = y * x + 1.6666665459e-1f;
    y = y * x + 5.0000001201e-1f;
    y = y * z;
    y = y + x;
    y = y + 1.0f;
    const int32_t n = static_cast<int32_t>(fx);
    const uint32_t bits = static_cast<uint32_t>(n + 0x7f) << 23;
    float pow2n;
    std::memcpy(&pow2n, &bits, sizeof pow2n);
    return y * pow2n;
}

// expApprox on four lanes of each of N registers, in place: the same operations in the same order,
// so the same bits. Each step runs on all N before the next, so their chains go side by side.
template <int N>
inline void expApprox4Lanes(__m128 (&v)[N]) noexcept
{
    __m128 x[N], fx[N], y[N], z[N];
    __m128i n[N];
#pragma GCC unroll 8
    for (int j = 0; j < N; ++j)
    {
        x[j] = _mm_min_ps(v[j], _mm_set1_ps(88.3762626647949f));
        x[j] = _mm_max_ps(x[j], _mm_set1_ps(-88.3762626647949f));
        fx[j] = _mm_mul_ps(x[j], _mm_set1_ps(1.44269504088896341f));
        fx[j] = _mm_add_ps(fx[j], _mm_set1_ps(0.5f));
        const __m128 t = _mm_cvtepi32_ps(_mm_cvttps_epi32(fx[j]));
        const __m128 mask = _mm_and_ps(_mm_cmpgt_ps(t, fx[j]), _mm_set1_ps(1.0f));
        fx[j] = _mm_sub_ps(t, mask);
    }
#pragma GCC unroll 8
    for (int j = 0; j < N; ++j)
    {
        const __m128 t = _mm_mul_ps(fx[j], _mm_set1_ps(0.693359375f));
        z[j] = _mm_mul_ps(fx[j], _mm_set1_ps(-2.12194440e-4f));
        x[j] = _mm_sub_ps(x[j], t);
        x[j] = _mm_sub_ps(x[j], z[j]);
        z[j] = _mm_mul_ps(x[j], x[j]);
        y[j] = _mm_set1_ps(1.9875691500e-4f);
    }
    const auto horner = [&](__m128 c) noexcept {
#pragma GCC unroll 8
        for (int j = 0; j < N; ++j)
            y[j] = _mm_add_ps(_mm_mul_ps(y[j], x[j]), c);
    };
    horner(_mm_set1_ps(1.3981999507e-3f));
    horner(_mm_set1_ps(8.3334519073e-3f));
    horner(_mm_set1_ps(4.1665795894e-2f));
    horner(_mm_set1_ps(1.6666665459e-1f));
    horner(_mm_set1_ps(5.0000001201e-1f));
#pragma GCC unroll 8
    for (int j = 0; j < N; ++j)
    {
        y[j] = _mm_mul_ps(y[j], z[j]);
        y[j] = _mm_add_ps(y[j], x[j]);
        y[j] = _mm_add_ps(y[j], _mm_set1_ps(1.0f));
        n[j] = _mm_add_epi32(_mm_cvttps_epi32(fx[j]), _mm_set1_epi32(0x7f));
        v[j] = _mm_mul_ps(y[j], _mm_castsi128_ps(_mm_slli_epi32(n[j], 23)));
    }
}

// expApprox on four lanes: the same operations in the same order, so the same bits.
inline __m128 expApprox4(__m128 x) noexcept
{
    __m128 v[1] = {x};
    expApprox4Lanes(v);
    return v[0];
}

// exp of a float, evaluated in double and rounded once: the correctly rounded expf in all but the
// rarest cases, and the same bits everywhere.
float expOfFloat(float x) noexcept;

// exp in double within an ulp or two, from basic operations only.
double expOfDouble(double x) noexcept;

// Natural logarithm of a float, evaluated in double and rounded once. 0 gives -inf, negatives NaN.
float lnOfFloat(float x) noexcept;

// Natural logarithm in double, within an ulp or two, from basic operations only.
double lnOfDouble(double x) noexcept;

// Runs the enclosed extended-precision (long double) arithmetic with a 64-bit x87 mantissa and
// rounding to nearest, whatever the host left set (Windows hosts often run the x87 unit at 53 bits),
// and gives the caller its control word back. A no-op where long double is not the x87 format.
class ExtendedPrecisionScope
{
public:
    ExtendedPrecisionScope() noexcept;
    ~ExtendedPrecisionScope() noexcept;
    ExtendedPrecisionScope(const ExtendedPrecisionScope&) = delete;
    ExtendedPrecisionScope& operator=(const ExtendedPrecisionScope&) = delete;

private:
    uint16_t _saved = 0;
    bool _changed = false;
};

} // namespace orvale
