// The batched real FFT, one segment per lane: every lane runs, value by value, the operations of the
// one-segment transform in fft.cpp in the same order (the same butterflies, the same twiddle products,
// even those by 1), so each lane's bins have the bits of that transform. Only the data layout differs:
// value e of the complex passes is a vector of L lanes at e * L in a real and an imaginary plane, so
// the lanes need no shuffles.
//
// Included by each kernel level's file inside its namespace of fftlanes.h, which defines kWidestLanes,
// after the instruction set has been chosen; defines that namespace's entries and includes nothing.

#ifndef NEMRA_FFTLANES_KERNELS_INSIDE
#error "fftlanes_kernels.h is included only by the fftlanes_<level>.cpp files"
#endif

#pragma GCC diagnostic push
// The vectors are passed only between functions inlined into one another.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

template <int L>
struct Lanes
{
    typedef float V __attribute__((vector_size(4 * L)));
};

template <int L>
using V = typename Lanes<L>::V;

template <int L>
inline V<L> load(const float* p) noexcept
{
    V<L> v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

template <int L>
inline void store(float* p, V<L> v) noexcept
{
    __builtin_memcpy(p, &v, sizeof v);
}

// s in every lane: s - 0 is s for every float, a negative zero included.
template <int L>
inline V<L> splat(float s) noexcept
{
    return s - V<L>{};
}

template <int L>
struct C
{
    V<L> r, i;
};

template <int L>
inline C<L> cadd(C<L> a, C<L> b) noexcept { return {a.r + b.r, a.i + b.i}; }
template <int L>
inline C<L> csub(C<L> a, C<L> b) noexcept { return {a.r - b.r, a.i - b.i}; }

// A twiddle factor in every lane, from its real part at tw and its imaginary part at tw + 4.
template <int L>
inline C<L> twiddle(const float* tw) noexcept
{
    return {splat<L>(tw[0]), splat<L>(tw[4])};
}

// a times the twiddle w, as fft.cpp's cmul.
template <int L>
inline C<L> cmul(C<L> a, C<L> w) noexcept
{
    return {a.r * w.r - a.i * w.i, a.r * w.i + a.i * w.r};
}

// Forward radix-4 butterfly: y_u = sum_l x_l (-i)^(l u).
template <int L>
inline void butterfly4(C<L> a, C<L> b, C<L> c, C<L> d, C<L>& y0, C<L>& y1, C<L>& y2, C<L>& y3) noexcept
{
    const C<L> t0 = cadd(a, c);
    const C<L> t1 = csub(a, c);
    const C<L> t2 = cadd(b, d);
    const C<L> t3 = csub(b, d);
    y0 = cadd(t0, t2);
    y2 = csub(t0, t2);
    y1 = {t1.r + t3.i, t1.i - t3.r};
    y3 = {t1.r - t3.i, t1.i + t3.r};
}

// A plane pair of M complex values of L lanes each.
template <int L>
struct Planes
{
    float* re;
    float* im;

    C<L> get(int e) const noexcept { return {load<L>(re + e * L), load<L>(im + e * L)}; }
    void put(int e, C<L> v) const noexcept
    {
        store<L>(re + e * L, v.r);
        store<L>(im + e * L, v.i);
    }
};

// First pass (length M, stride 1), reading z[t] = x[2t] + i x[2t+1] straight from the segments, each
// x[t] windowed as (input * window[t]) * scale. Twiddles as fft.cpp's passFirst lays them out: per group
// of four p, w1 re, w1 im, w2 re, w2 im, w3 re, w3 im, four lanes each.
// The segments' phases: x[t] of lane l is phases[(t % P) * stride + t / P + l]. P is even and divides
// M/2, so the four inputs of a butterfly share their phase and lie M/2 / P rows apart.
template <int L>
void passFirst(const Job& job, Planes<L> y, int M) noexcept
{
    const int P = job.period;
    const int m = M / 4;
    const int quarterRows = (M / 2) / P;
    const float* window = job.window;
    const V<L> scale = splat<L>(job.scale);
    auto x = [&](const float* at, int t) noexcept { return (load<L>(at) * splat<L>(window[t])) * scale; };
    int p = 0;
    for (int row = 0; row < quarterRows; ++row)
        for (int phase = 0; phase < P; phase += 2, ++p)
        {
            const float* evens = job.phases + static_cast<size_t>(phase) * job.phaseStride + row;
            const float* odds = evens + job.phaseStride;
            C<L> z[4];
            for (int u = 0; u < 4; ++u)
            {
                const int t = 2 * (p + u * m);
                z[u] = {x(evens + u * quarterRows, t), x(odds + u * quarterRows, t + 1)};
            }
            C<L> y0, y1, y2, y3;
            butterfly4(z[0], z[1], z[2], z[3], y0, y1, y2, y3);
            const float* tw = job.setup + 24 * (p / 4) + (p % 4);
            y1 = cmul(y1, twiddle<L>(tw));
            y2 = cmul(y2, twiddle<L>(tw + 8));
            y3 = cmul(y3, twiddle<L>(tw + 16));
            y.put(4 * p, y0);
            y.put(4 * p + 1, y1);
            y.put(4 * p + 2, y2);
            y.put(4 * p + 3, y3);
        }
}

// A radix-4 pass of stride s: reads x[q + s(p + l m)], writes y[q + s(4p + u)]. Twiddles: per p, w1 re,
// w1 im, w2 re, w2 im, w3 re, w3 im, four lanes each.
template <int L, bool kTwiddled>
void passRadix4(Planes<L> x, Planes<L> y, int s, int m, const float* tw) noexcept
{
    for (int p = 0; p < m; ++p, tw += 24)
    {
        const C<L> w1 = twiddle<L>(tw), w2 = twiddle<L>(tw + 8), w3 = twiddle<L>(tw + 16);
        for (int q = 0; q < s; ++q)
        {
            const int e = q + s * p;
            C<L> y0, y1, y2, y3;
            butterfly4(x.get(e), x.get(e + s * m), x.get(e + 2 * s * m), x.get(e + 3 * s * m), y0, y1, y2, y3);
            if constexpr (kTwiddled)
            {
                y1 = cmul(y1, w1);
                y2 = cmul(y2, w2);
                y3 = cmul(y3, w3);
            }
            const int f = q + 4 * s * p;
            y.put(f, y0);
            y.put(f + s, y1);
            y.put(f + 2 * s, y2);
            y.put(f + 3 * s, y3);
        }
    }
}

// The last pass when log2 M is odd: length 2, stride s = M/2, no twiddles.
template <int L>
void passRadix2(Planes<L> x, Planes<L> y, int s) noexcept
{
    for (int q = 0; q < s; ++q)
    {
        const C<L> a = x.get(q);
        const C<L> b = x.get(s + q);
        y.put(q, cadd(a, b));
        y.put(s + q, csub(a, b));
    }
}

// Where passReal puts the bins: as they are, or as weighted powers.
template <int L>
inline void put(const BinsOut& out, int k, V<L> re, V<L> im) noexcept
{
    store<L>(out.re + static_cast<size_t>(k) * out.stride, re);
    store<L>(out.im + static_cast<size_t>(k) * out.stride, im);
}

template <int L>
inline void put(const PowersOut& out, int k, V<L> re, V<L> im) noexcept
{
    store<L>(out.powers + static_cast<size_t>(k) * out.stride, splat<L>(out.weights[k]) * (re * re + im * im));
}

// From Z = FFT_M(z) to the n/2 + 1 bins: X[k] = E + W^k O and X[M - k] = conj(E - W^k O), as fft.cpp's
// passReal, its twiddles per group of four k: re, then im, four lanes each.
template <int L, class Out>
void passReal(Planes<L> z, const Out& out, int M, const float* tw) noexcept
{
    const V<L> half = splat<L>(0.5f);
    for (int k = 0; k < M / 2; ++k)
    {
        const C<L> a = z.get(k);
        const C<L> b = z.get(k == 0 ? 0 : M - k);
        const V<L> er = half * (a.r + b.r);
        const V<L> ei = half * (a.i - b.i);
        const V<L> oR = a.i + b.i;
        const V<L> oI = b.r - a.r;
        const float* w = tw + 8 * (k / 4) + (k % 4);
        const V<L> wr = splat<L>(w[0]);
        const V<L> wi = splat<L>(w[4]);
        const V<L> tr = wr * oR - wi * oI;
        const V<L> ti = wr * oI + wi * oR;
        put<L>(out, k, er + tr, ei + ti);
        put<L>(out, M - k, er - tr, ti - ei);
    }
    const C<L> mid = z.get(M / 2);
    put<L>(out, M / 2, mid.r, -mid.i);
}

// The passes of fft.cpp's runPasses, in its order, ping-ponging between the job's two buffers.
template <int L, class Out>
void run(const Job& job, const Out& out) noexcept
{
    const int M = job.n / 2;
    Planes<L> buffers[2] = {{job.bufferA, job.bufferA + static_cast<size_t>(M) * L},
                            {job.bufferB, job.bufferB + static_cast<size_t>(M) * L}};
    int current = 0;
    passFirst<L>(job, buffers[current], M);
    const float* tw = job.setup + 6 * (M / 4);
    int s = 4;
    int len = M / 4;
    for (; len >= 4; len /= 4, s *= 4)
    {
        const int m = len / 4;
        if (m > 1)
        {
            passRadix4<L, true>(buffers[current], buffers[1 - current], s, m, tw);
            tw += 24 * m;
        }
        else
            passRadix4<L, false>(buffers[current], buffers[1 - current], s, m, tw);
        current = 1 - current;
    }
    if (len == 2)
    {
        passRadix2<L>(buffers[current], buffers[1 - current], M / 2);
        current = 1 - current;
    }
    passReal<L>(buffers[current], out, M, tw);
}

// The batch of `lanes` segments, with the widest registers of the including file's instruction set
// holding kWidestLanes floats.
template <class Out>
void runLanes(const Job& job, int lanes, const Out& out) noexcept
{
    if constexpr (kWidestLanes >= 16)
        if (lanes == 16)
            return run<16>(job, out);
    if constexpr (kWidestLanes >= 8)
        if (lanes == 8)
            return run<8>(job, out);
    run<4>(job, out);
}

} // namespace

void lanes(const Job& job, int lanes, const BinsOut& out) noexcept { runLanes(job, lanes, out); }
void lanes(const Job& job, int lanes, const PowersOut& out) noexcept { runLanes(job, lanes, out); }

#pragma GCC diagnostic pop
