#pragma once
// Small math helpers of the audio code whose results must be the same bits on every build: they use
// only IEEE basic operations (no C library elementary functions, whose last bits differ between
// platforms), and an extended-precision guard for the filter design.

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "orvale/dsp/lanes.h"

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

// The integer lanes as wide as the float lanes V.
template <class V>
struct IntLanes;
template <>
struct IntLanes<F32x4>
{
    using type = I32x4;
};
template <>
struct IntLanes<F32x8>
{
    using type = I32x8;
};

// expApprox on every lane of each of N registers of float lanes V (F32x4, F32x8), in place: the same
// operations in the same order, so the same bits. Each step runs on all N before the next, so their
// chains go side by side.
template <class V, int N>
inline void expApproxLanes(V (&v)[N]) noexcept
{
    using I = typename IntLanes<V>::type;
    const V hi = splat<V>(88.3762626647949f);
    const V lo = splat<V>(-88.3762626647949f);
    const V one = splat<V>(1.0f);
    V x[N], fx[N], y[N], z[N];
#pragma GCC unroll 8
    for (int j = 0; j < N; ++j)
    {
        x[j] = v[j] < hi ? v[j] : hi; // as minps and maxps do it: a NaN gives the bound
        x[j] = x[j] > lo ? x[j] : lo;
        fx[j] = x[j] * 1.44269504088896341f;
        fx[j] = fx[j] + 0.5f;
        // floor through truncation
        const V t = __builtin_convertvector(__builtin_convertvector(fx[j], I), V);
        const V mask = t > fx[j] ? one : V{};
        fx[j] = t - mask;
    }
#pragma GCC unroll 8
    for (int j = 0; j < N; ++j)
    {
        const V t = fx[j] * 0.693359375f;
        z[j] = fx[j] * -2.12194440e-4f;
        x[j] = x[j] - t;
        x[j] = x[j] - z[j];
        z[j] = x[j] * x[j];
        y[j] = splat<V>(1.9875691500e-4f);
    }
    const auto horner = [&](float c) noexcept {
#pragma GCC unroll 8
        for (int j = 0; j < N; ++j)
            y[j] = y[j] * x[j] + c;
    };
    horner(1.3981999507e-3f);
    horner(8.3334519073e-3f);
    horner(4.1665795894e-2f);
    horner(1.6666665459e-1f);
    horner(5.0000001201e-1f);
#pragma GCC unroll 8
    for (int j = 0; j < N; ++j)
    {
        y[j] = y[j] * z[j];
        y[j] = y[j] + x[j];
        y[j] = y[j] + 1.0f;
        const I n = __builtin_convertvector(fx[j], I) + 0x7f;
        v[j] = y[j] * reinterpret_cast<V>(n << 23);
    }
}

// expApproxLanes on N SSE registers.
template <int N>
inline void expApprox4Lanes(__m128 (&v)[N]) noexcept
{
    F32x4 lanes[N];
#pragma GCC unroll 8
    for (int j = 0; j < N; ++j)
        lanes[j] = v[j];
    expApproxLanes(lanes);
#pragma GCC unroll 8
    for (int j = 0; j < N; ++j)
        v[j] = lanes[j];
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
