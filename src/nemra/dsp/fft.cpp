#include "nemra/dsp/fft.h"

#include <emmintrin.h>

#include "nemra/core/cpuid.h"
#include "nemra/core/nogc.h"
#include "nemra/dsp/trig.h"

// The real transform of size n is a complex transform of size M = n/2 on z[t] = x[2t] + i x[2t+1],
// followed by one pass that separates the spectra of the even and odd samples and combines them.
// The complex transform is a Stockham autosort FFT (radix 4, one radix-2 pass when log2 M is odd)
// on split real/imaginary arrays, four butterflies per SSE2 instruction. It ping-pongs between the
// work buffer and the caller's output, which is as large as the input, so the plan needs only n
// floats of work. Sizes below 32 take a plain DFT.

namespace nemra {

namespace {

constexpr int kSmallestVectorSize = 32;

using v4 = __m128;

inline v4 ld(const float* p) noexcept { return _mm_loadu_ps(p); }
inline void st(float* p, v4 v) noexcept { _mm_storeu_ps(p, v); }
inline v4 add(v4 a, v4 b) noexcept { return _mm_add_ps(a, b); }
inline v4 sub(v4 a, v4 b) noexcept { return _mm_sub_ps(a, b); }
inline v4 mul(v4 a, v4 b) noexcept { return _mm_mul_ps(a, b); }

struct CV
{
    v4 r, i;
};

inline CV cadd(CV a, CV b) noexcept { return {add(a.r, b.r), add(a.i, b.i)}; }
inline CV csub(CV a, CV b) noexcept { return {sub(a.r, b.r), sub(a.i, b.i)}; }
inline CV cmul(CV a, v4 wr, v4 wi) noexcept
{
    return {sub(mul(a.r, wr), mul(a.i, wi)), add(mul(a.r, wi), mul(a.i, wr))};
}

// Forward radix-4 butterfly: y_u = sum_l x_l (-i)^(l u).
inline void butterfly4(CV a, CV b, CV c, CV d, CV& y0, CV& y1, CV& y2, CV& y3) noexcept
{
    const CV t0 = cadd(a, c);
    const CV t1 = csub(a, c);
    const CV t2 = cadd(b, d);
    const CV t3 = csub(b, d);
    y0 = cadd(t0, t2);
    y2 = csub(t0, t2);
    y1 = {add(t1.r, t3.i), sub(t1.i, t3.r)};
    y3 = {sub(t1.r, t3.i), add(t1.i, t3.r)};
}

// Four consecutive z values from interleaved real input.
inline CV loadPairs(const float* x) noexcept
{
    const v4 lo = ld(x);
    const v4 hi = ld(x + 4);
    return {_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)), _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1))};
}

// Four consecutive z values from interleaved real input.
struct PlainPairs
{
    const float* x;

    CV operator()(int t) const noexcept { return loadPairs(x + t); }
};

// The same from the input windowed on the way: x[t] = (input[t] * window[t]) * scale.
struct WindowedPairs
{
    const float* input;
    const float* window;
    v4 scale;

    CV operator()(int t) const noexcept
    {
        const v4 lo = mul(mul(ld(input + t), ld(window + t)), scale);
        const v4 hi = mul(mul(ld(input + t + 4), ld(window + t + 4)), scale);
        return {_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)), _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1))};
    }
};

// First pass (length M, stride 1), vectorised over p, reading z straight from the real input.
// Twiddles: per group of four p, w1 re, w1 im, w2 re, w2 im, w3 re, w3 im.
template <class Pairs>
void passFirst(Pairs pairs, float* yr, float* yi, int M, const float* tw) noexcept
{
    const int m = M / 4;
    for (int p = 0; p < m; p += 4, tw += 24)
    {
        const CV a = pairs(2 * p);
        const CV b = pairs(2 * (p + m));
        const CV c = pairs(2 * (p + 2 * m));
        const CV d = pairs(2 * (p + 3 * m));
        CV y0, y1, y2, y3;
        butterfly4(a, b, c, d, y0, y1, y2, y3);
        y1 = cmul(y1, _mm_load_ps(tw), _mm_load_ps(tw + 4));
        y2 = cmul(y2, _mm_load_ps(tw + 8), _mm_load_ps(tw + 12));
        y3 = cmul(y3, _mm_load_ps(tw + 16), _mm_load_ps(tw + 20));
        // Lane j of y_u goes to 4(p + j) + u.
        _MM_TRANSPOSE4_PS(y0.r, y1.r, y2.r, y3.r);
        _MM_TRANSPOSE4_PS(y0.i, y1.i, y2.i, y3.i);
        float* outR = yr + 4 * p;
        float* outI = yi + 4 * p;
        st(outR, y0.r);
        st(outR + 4, y1.r);
        st(outR + 8, y2.r);
        st(outR + 12, y3.r);
        st(outI, y0.i);
        st(outI + 4, y1.i);
        st(outI + 8, y2.i);
        st(outI + 12, y3.i);
    }
}

// One radix-4 butterfly on four q: reads x[q + s(p + l m)] from ar, ai (at q + s p) with sm = s m,
// writes y[q + s(4p + u)] to outR, outI (at q + 4 s p).
template <bool kTwiddled>
inline void butterflyColumn(const float* ar, const float* ai, float* outR, float* outI, int s, int sm,
                            const float* w) noexcept
{
    const CV a = {ld(ar), ld(ai)};
    const CV b = {ld(ar + sm), ld(ai + sm)};
    const CV c = {ld(ar + 2 * sm), ld(ai + 2 * sm)};
    const CV d = {ld(ar + 3 * sm), ld(ai + 3 * sm)};
    CV y0, y1, y2, y3;
    butterfly4(a, b, c, d, y0, y1, y2, y3);
    if constexpr (kTwiddled)
    {
        y1 = cmul(y1, _mm_load_ps(w), _mm_load_ps(w + 4));
        y2 = cmul(y2, _mm_load_ps(w + 8), _mm_load_ps(w + 12));
        y3 = cmul(y3, _mm_load_ps(w + 16), _mm_load_ps(w + 20));
    }
    st(outR, y0.r);
    st(outI, y0.i);
    st(outR + s, y1.r);
    st(outI + s, y1.i);
    st(outR + 2 * s, y2.r);
    st(outI + 2 * s, y2.i);
    st(outR + 3 * s, y3.r);
    st(outI + 3 * s, y3.i);
}

// A radix-4 pass of stride s >= 4, vectorised over q: reads x[q + s(p + l m)], writes y[q + s(4p + u)].
// Twiddles: per p, w1 re, w1 im, w2 re, w2 im, w3 re, w3 im, each broadcast to four lanes.
template <bool kTwiddled>
void passRadix4(const float* xr, const float* xi, float* yr, float* yi, int s, int m, const float* tw) noexcept
{
    const int sm = s * m;
    if (s == 4)
    {
        // One column of q per p.
        for (int p = 0; p < m; ++p)
            butterflyColumn<kTwiddled>(xr + 4 * p, xi + 4 * p, yr + 16 * p, yi + 16 * p, 4, sm, tw + 24 * p);
        return;
    }
    for (int p = 0; p < m; ++p)
    {
        const float* ar = xr + s * p;
        const float* ai = xi + s * p;
        float* outR = yr + 4 * s * p;
        float* outI = yi + 4 * s * p;
        for (int q = 0; q < s; q += 4)
            butterflyColumn<kTwiddled>(ar + q, ai + q, outR + q, outI + q, s, sm, tw + 24 * p);
    }
}

// The last pass when log2 M is odd: length 2, stride s = M/2, no twiddles.
void passRadix2(const float* xr, const float* xi, float* yr, float* yi, int s) noexcept
{
    for (int q = 0; q < s; q += 4)
    {
        const v4 ar = ld(xr + q), ai = ld(xi + q);
        const v4 br = ld(xr + s + q), bi = ld(xi + s + q);
        st(yr + q, add(ar, br));
        st(yi + q, add(ai, bi));
        st(yr + s + q, sub(ar, br));
        st(yi + s + q, sub(ai, bi));
    }
}

inline v4 reverse(v4 v) noexcept { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)); }

// (above[0], below[3], below[2], below[1]).
inline v4 mirror(v4 below, v4 above) noexcept
{
    const v4 t = _mm_move_ss(below, above);
    return _mm_shuffle_ps(t, t, _MM_SHUFFLE(1, 2, 3, 0));
}

// Where passReal puts the bins: as complex values.
struct StoreBins
{
    Complexf* bins;

    // Bins k .. k + 3.
    void put(int k, v4 re, v4 im) const noexcept
    {
        float* out = reinterpret_cast<float*>(bins + k);
        st(out, _mm_unpacklo_ps(re, im));
        st(out + 4, _mm_unpackhi_ps(re, im));
    }
    void putOne(int k, float re, float im) const noexcept
    {
        bins[k].re = re;
        bins[k].im = im;
    }
};

// ... or as weighted powers, weights[k] * (re^2 + im^2).
struct StorePowers
{
    const float* weights;
    float* powers;

    void put(int k, v4 re, v4 im) const noexcept
    {
        st(powers + k, mul(ld(weights + k), add(mul(re, re), mul(im, im))));
    }
    void putOne(int k, float re, float im) const noexcept { powers[k] = weights[k] * (re * re + im * im); }
};

// From Z = FFT_M(z) to the n/2 + 1 bins of the real input:
// X[k] = E + W^k O and X[M - k] = conj(E - W^k O), with E = (Z[k] + conj Z[M-k]) / 2,
// O = (Z[k] - conj Z[M-k]) / 2i and W = e^(-2 pi i / n). The halving of O is in the twiddles.
template <class Bins>
void passReal(const float* zr, const float* zi, Bins bins, int M, const float* tw) noexcept
{
    const v4 half = _mm_set1_ps(0.5f);
    // Z[M - k0 .. M - k0 + 3], with Z[M] = Z[0].
    v4 aboveR = ld(zr);
    v4 aboveI = ld(zi);
    for (int k0 = 0; k0 < M / 2; k0 += 4, tw += 8)
    {
        const v4 ar = ld(zr + k0);
        const v4 ai = ld(zi + k0);
        const v4 belowR = ld(zr + M - k0 - 4);
        const v4 belowI = ld(zi + M - k0 - 4);
        // Z[M - k] for k = k0 .. k0 + 3: (above[0], below[3], below[2], below[1]).
        const v4 br = mirror(belowR, aboveR);
        const v4 bi = mirror(belowI, aboveI);
        aboveR = belowR;
        aboveI = belowI;

        const v4 er = mul(half, add(ar, br));
        const v4 ei = mul(half, sub(ai, bi));
        const v4 oR = add(ai, bi);
        const v4 oI = sub(br, ar);
        const v4 wr = _mm_load_ps(tw);
        const v4 wi = _mm_load_ps(tw + 4);
        const v4 tr = sub(mul(wr, oR), mul(wi, oI));
        const v4 ti = add(mul(wr, oI), mul(wi, oR));

        bins.put(k0, add(er, tr), add(ei, ti));
        // X[M - k] for k = k0 + 3 down to k0, in ascending order of M - k.
        bins.put(M - k0 - 3, reverse(sub(er, tr)), reverse(sub(ti, ei)));
    }
    bins.putOne(M / 2, zr[M / 2], -zi[M / 2]);
}

// Sizes below kSmallestVectorSize: the plain DFT on a table of cos and sin of 2 pi j / n.
void smallDFT(const float* x, Complexf* bins, int n, const float* cosTable, const float* sinTable) noexcept
{
    for (int k = 0; k <= n / 2; ++k)
    {
        float re = 0.0f;
        float im = 0.0f;
        for (int t = 0; t < n; ++t)
        {
            const int j = (k * t) & (n - 1);
            re += x[t] * cosTable[j];
            im -= x[t] * sinTable[j];
        }
        bins[k].re = re;
        bins[k].im = im;
    }
    bins[0].im = 0.0f;
    bins[n / 2].im = 0.0f;
}

// W_len^e = e^(-2 pi i e / len), rounded to float.
void twiddle(int64_t e, int64_t len, float* re, float* im) noexcept
{
    double c, s;
    cosSinOfTurn(e, len, &c, &s);
    *re = static_cast<float>(c);
    *im = static_cast<float>(-s);
}

int passCount(int log2M) noexcept { return log2M / 2 + (log2M & 1); }

} // namespace

RFFT::~RFFT() noexcept { release(); }

void RFFT::release() noexcept
{
    resizeBuffer(_setup, 0, 64);
    resizeBuffer(_work, 0, 64);
    resizeBuffer(_scratch, 0, 64);
    _n = 0;
    _log2n = 0;
}

void RFFT::initialize(int n) noexcept
{
    int log2n = 0;
    while (log2n <= 26 && (1 << log2n) < n)
        ++log2n;
    if (n < 1 || log2n > 26 || (1 << log2n) != n)
        fatalStop("RFFT size must be a power of two from 1 to 2^26");
    _wide = kernelLevel() >= KernelLevel::avx2;
    if (n == _n)
        return;
    _n = n;
    _log2n = log2n;
    resizeBuffer(_work, static_cast<size_t>(n), 64);
    resizeBuffer(_scratch, static_cast<size_t>(n) + 2, 64);

    if (n < kSmallestVectorSize)
    {
        resizeBuffer(_setup, 2 * static_cast<size_t>(n), 64);
        for (int j = 0; j < n; ++j)
        {
            double c, s;
            cosSinOfTurn(j, n, &c, &s);
            _setup[j] = static_cast<float>(c);
            _setup[n + j] = static_cast<float>(s);
        }
        return;
    }

    const int M = n / 2;
    size_t count = 6 * static_cast<size_t>(M / 4) + static_cast<size_t>(M);
    for (int len = M / 4; len >= 8; len /= 4)
        count += 24 * static_cast<size_t>(len / 4);
    resizeBuffer(_setup, count, 64);

    float* tw = _setup.ptr;
    for (int p = 0; p < M / 4; p += 4, tw += 24)
        for (int j = 0; j < 4; ++j)
            for (int u = 1; u <= 3; ++u)
                twiddle(static_cast<int64_t>(u) * (p + j), M, &tw[8 * (u - 1) + j], &tw[8 * (u - 1) + 4 + j]);
    for (int len = M / 4; len >= 8; len /= 4)
        for (int p = 0; p < len / 4; ++p, tw += 24)
            for (int u = 1; u <= 3; ++u)
            {
                float re, im;
                twiddle(static_cast<int64_t>(u) * p, len, &re, &im);
                for (int j = 0; j < 4; ++j)
                {
                    tw[8 * (u - 1) + j] = re;
                    tw[8 * (u - 1) + 4 + j] = im;
                }
            }
    for (int k0 = 0; k0 < M / 2; k0 += 4, tw += 8)
        for (int j = 0; j < 4; ++j)
        {
            twiddle(k0 + j, n, &tw[j], &tw[4 + j]);
            tw[j] *= 0.5f;
            tw[4 + j] *= 0.5f;
        }
}

void RFFT::forwardTransform(const float* input, Complexf* output) noexcept
{
    if (_n < kSmallestVectorSize)
        smallDFT(input, output, _n, _setup.ptr, _setup.ptr + _n);
    else
        transform(PlainPairs{input}, StoreBins{output}, reinterpret_cast<float*>(output));
}

void RFFT::forwardTransformWindowed(const float* input, const float* window, float scale, Complexf* output) noexcept
{
    if (_n < kSmallestVectorSize)
    {
        float* x = _work.ptr;
        for (int t = 0; t < _n; ++t)
            x[t] = input[t] * window[t] * scale;
        smallDFT(x, output, _n, _setup.ptr, _setup.ptr + _n);
    }
    else
        transform(WindowedPairs{input, window, _mm_set1_ps(scale)}, StoreBins{output}, reinterpret_cast<float*>(output));
}

void RFFT::forwardPowers(const float* input, const float* weights, float* powers) noexcept
{
    if (_n < kSmallestVectorSize)
        smallPowers(input, weights, powers);
    else
        transform(PlainPairs{input}, StorePowers{weights, powers}, _scratch.ptr);
}

void RFFT::forwardPowersWindowed(const float* input, const float* window, float scale, const float* weights,
                                 float* powers) noexcept
{
    if (_n < kSmallestVectorSize)
    {
        float* x = _work.ptr;
        for (int t = 0; t < _n; ++t)
            x[t] = input[t] * window[t] * scale;
        smallPowers(x, weights, powers);
    }
    else
        transform(WindowedPairs{input, window, _mm_set1_ps(scale)}, StorePowers{weights, powers}, _scratch.ptr);
}

// Below the vector sizes: the bins into the scratch buffer, then their powers.
void RFFT::smallPowers(const float* input, const float* weights, float* powers) noexcept
{
    Complexf* bins = reinterpret_cast<Complexf*>(_scratch.ptr);
    smallDFT(input, bins, _n, _setup.ptr, _setup.ptr + _n);
    for (int k = 0; k <= _n / 2; ++k)
        StorePowers{weights, powers}.putOne(k, bins[k].re, bins[k].im);
}

namespace {

// The complex passes ping-pong between the work buffer and scratch (n floats each).
template <class Pairs, class Bins>
inline void runPasses(Pairs pairs, Bins bins, int n, int log2n, float* work, const float* setup, float* scratch) noexcept
{
    const int M = n / 2;
    const int passes = passCount(log2n - 1);
    // Pass j (from 1) writes where the last pass writes the work buffer, which passReal then reads.
    auto target = [&](int j) { return ((passes - j) & 1) == 0 ? work : scratch; };

    const float* tw = setup;
    float* dst = target(1);
    passFirst(pairs, dst, dst + M, M, tw);
    tw += 6 * (M / 4);
    const float* src = dst;
    int j = 2;
    int s = 4;
    int len = M / 4;
    for (; len >= 4; len /= 4, s *= 4, ++j)
    {
        dst = target(j);
        const int m = len / 4;
        if (m > 1)
        {
            passRadix4<true>(src, src + M, dst, dst + M, s, m, tw);
            tw += 24 * m;
        }
        else
            passRadix4<false>(src, src + M, dst, dst + M, s, m, tw);
        src = dst;
    }
    if (len == 2)
    {
        dst = target(j);
        passRadix2(src, src + M, dst, dst + M, M / 2);
        src = dst;
    }
    passReal(src, src + M, bins, M, tw);
}

} // namespace

template <class Pairs, class Bins>
void RFFT::transform(Pairs pairs, Bins bins, float* scratch) noexcept
{
    if (_wide)
        transformWide(pairs, bins, scratch);
    else
        runPasses(pairs, bins, _n, _log2n, _work.ptr, _setup.ptr, scratch);
}

template <class Pairs, class Bins>
NEMRA_WIDE_KERNEL void RFFT::transformWide(Pairs pairs, Bins bins, float* scratch) noexcept
{
    runPasses(pairs, bins, _n, _log2n, _work.ptr, _setup.ptr, scratch);
}

} // namespace nemra
