#pragma once
// The effect's 2x upsampling and decimation with two filters side by side in the two lanes of one
// SSE2 register (left and right, or a signal and its gain). Each lane does exactly the operations of
// the plain filter (IIRFilter::nextSample, IIRUpsampler2x, Decimator::next), in the same order, so
// the lanes give the plain filters' bits. Audio thread; header-only, so that an AVX2 build of the
// code that uses them inlines them too.

#include <emmintrin.h>
#include <immintrin.h>

#include <cstring>

#include "orvale/dsp/decimator.h"
#include "orvale/dsp/iir.h"
#include "orvale/dsp/lanes.h"

namespace orvale {

// The section arithmetic below is written once on the lanes of a register of doubles (F64x2, F64x4,
// lanes.h), so every width does per lane the operations of the plain filter in the same order.
// Lane k of a register from field f of lanes[k]; a null lane gives 0.
template <class V, class Plain>
V gatherLanes(const Plain* const* lanes, double Plain::*f) noexcept
{
    double v[kLanesOf<V>];
    for (int k = 0; k < kLanesOf<V>; ++k)
        v[k] = lanes[k] != nullptr ? lanes[k]->*f : 0.0;
    V r;
    std::memcpy(&r, v, sizeof r);
    return r;
}

// The lanes of v into field f of lanes[k]; null lanes are skipped.
template <class V, class Plain>
void scatterLanes(V v, Plain* const* lanes, double Plain::*f) noexcept
{
    double d[kLanesOf<V>];
    std::memcpy(d, &v, sizeof d);
    for (int k = 0; k < kLanesOf<V>; ++k)
        if (lanes[k] != nullptr)
            lanes[k]->*f = d[k];
}

// Second-order sections side by side, one in each lane, each lane with its own coefficients and
// history: exactly the operations of IIRFilter::nextSample per lane.
template <class V>
struct SectionLanesOf
{
    V b0, b1, b2, a1, a2, x1, x2, y1, y2;

    // One filter per lane (null: a lane of zeros).
    explicit SectionLanesOf(const IIRFilter* const* lanes) noexcept
        : b0(gatherLanes<V>(lanes, &IIRFilter::b0)), b1(gatherLanes<V>(lanes, &IIRFilter::b1)),
          b2(gatherLanes<V>(lanes, &IIRFilter::b2)), a1(gatherLanes<V>(lanes, &IIRFilter::a1)),
          a2(gatherLanes<V>(lanes, &IIRFilter::a2)), x1(gatherLanes<V>(lanes, &IIRFilter::x1)),
          x2(gatherLanes<V>(lanes, &IIRFilter::x2)), y1(gatherLanes<V>(lanes, &IIRFilter::y1)),
          y2(gatherLanes<V>(lanes, &IIRFilter::y2))
    {
    }

    // b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2, in that order.
    V next(V x) noexcept
    {
        const V y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    void store(IIRFilter* const* lanes) const noexcept { storeHistories(x1, x2, y1, y2, lanes); }

    // The lanes' histories back into plain filters (anything with x1, x2, y1 and y2).
    template <class Plain>
    static void storeHistories(V x1, V x2, V y1, V y2, Plain* const* lanes) noexcept
    {
        scatterLanes(x1, lanes, &Plain::x1);
        scatterLanes(x2, lanes, &Plain::x2);
        scatterLanes(y1, lanes, &Plain::y1);
        scatterLanes(y2, lanes, &Plain::y2);
    }
};

// Two sections in the two lanes of an SSE2 register.
struct SectionLanes : SectionLanesOf<F64x2>
{
    SectionLanes(const IIRFilter& lane0, const IIRFilter& lane1) noexcept : SectionLanesOf(pair(lane0, lane1).data) {}

    void store(IIRFilter& lane0, IIRFilter& lane1) const noexcept
    {
        IIRFilter* lanes[2] = {&lane0, &lane1};
        SectionLanesOf::store(lanes);
    }

    template <class Plain>
    static void storeHistories(__m128d x1, __m128d x2, __m128d y1, __m128d y2, Plain& lane0, Plain& lane1) noexcept
    {
        Plain* lanes[2] = {&lane0, &lane1};
        SectionLanesOf::storeHistories(x1, x2, y1, y2, lanes);
    }

private:
    struct Pair
    {
        const IIRFilter* data[2];
    };
    static Pair pair(const IIRFilter& lane0, const IIRFilter& lane1) noexcept { return {{&lane0, &lane1}}; }
};

// The first upsampling section, fed each input sample twice. The products of a held sample with b0,
// b1 and b2 are the same at both of its steps and at the two steps after it, so each is formed once;
// the sums and the recursion are those of SectionLanesOf::next, in the same order. Such a section only
// ever takes held samples, so its two input histories are equal (both zero after a reset): b2 x2 and
// b2 x1 are one product.
template <class V>
struct HeldSectionLanesOf
{
    V b0, b1, b2, a1, a2, y1, y2;
    V b1x1, b2x1; // b1 x1 and b2 x1 (= b2 x2) for the first step of the next sample

    explicit HeldSectionLanesOf(const SectionLanesOf<V>& s) noexcept
        : b0(s.b0), b1(s.b1), b2(s.b2), a1(s.a1), a2(s.a2), y1(s.y1), y2(s.y2), b1x1(s.b1 * s.x1), b2x1(s.b2 * s.x1)
    {
    }

    // The two steps of sample x.
    void next(V x, V& first, V& second) noexcept
    {
        const V b0x = b0 * x;
        const V b1x = b1 * x;
        const V b2x = b2 * x;
        first = b0x + b1x1 + b2x1 - a1 * y1 - a2 * y2;
        second = b0x + b1x + b2x1 - a1 * first - a2 * y1;
        y2 = first;
        y1 = second;
        b1x1 = b1x;
        b2x1 = b2x;
    }

    // Back into the section's history: both inputs were the last sample, last.
    void storeTo(SectionLanesOf<V>& s, V last) const noexcept
    {
        s.x1 = last;
        s.x2 = last;
        s.y1 = y1;
        s.y2 = y2;
    }
};

using HeldSectionLanes = HeldSectionLanesOf<F64x2>;

// A double rounded to float and widened again: what one float stage hands the next.
inline __m128d throughFloat(__m128d v) noexcept
{
    return _mm_cvtps_pd(_mm_cvtpd_ps(v));
}

// Two floats widened into the lanes of a double pair.
inline __m128d widenPair(float lane0, float lane1) noexcept
{
    return _mm_cvtps_pd(_mm_unpacklo_ps(_mm_set_ss(lane0), _mm_set_ss(lane1)));
}

// Floats widened to doubles and doubles rounded to floats, lane by lane (the generic conversions
// of the vector types compile to poor code for four lanes). The four-lane forms are inlined only into
// AVX2 kernels.
inline F64x2 widen(F32x2 x) noexcept
{
    return __builtin_convertvector(x, F64x2);
}
inline F32x2 narrow(F64x2 x) noexcept
{
    return __builtin_convertvector(x, F32x2);
}
__attribute__((target("avx2"))) inline F64x4 widen(F32x4 x) noexcept
{
    return _mm256_cvtps_pd(x);
}
__attribute__((target("avx2"))) inline F32x4 narrow(F64x4 x) noexcept
{
    return _mm256_cvtpd_ps(x);
}

// Several signals through both upsampling sections of their upsamplers, one in each lane of V (on
// four lanes: left, right and gain), one host sample at a time; its two steps at twice the rate come
// out as floats in the same lanes. Each lane does the operations of IIRUpsampler2x in the same order.
template <class V>
struct UpsamplingLanesOf
{
    using Floats = decltype(narrow(V{}));

    SectionLanesOf<V> first;
    HeldSectionLanesOf<V> s1;
    SectionLanesOf<V> s2;

    // One upsampler per lane (null: a lane of zeros).
    explicit UpsamplingLanesOf(IIRUpsampler2x* const* lanes) noexcept
        : first(stages(lanes, &IIRUpsampler2x::stage1).data), s1(first),
          s2(stages(lanes, &IIRUpsampler2x::stage2).data)
    {
    }

    void next(Floats x, Floats& firstStep, Floats& secondStep) noexcept
    {
        V u0, u1;
        s1.next(widen(x), u0, u1);
        firstStep = narrow(s2.next(widen(narrow(u0))));
        secondStep = narrow(s2.next(widen(narrow(u1))));
    }

    // last: the last samples taken.
    void storeTo(IIRUpsampler2x* const* lanes, Floats last) noexcept
    {
        s1.storeTo(first, widen(last));
        first.store(stages(lanes, &IIRUpsampler2x::stage1).data);
        s2.store(stages(lanes, &IIRUpsampler2x::stage2).data);
    }

private:
    struct Stages
    {
        IIRFilter* data[kLanesOf<V>];
    };
    static Stages stages(IIRUpsampler2x* const* lanes, IIRFilter IIRUpsampler2x::*stage) noexcept
    {
        Stages s;
        for (int k = 0; k < kLanesOf<V>; ++k)
            s.data[k] = lanes[k] != nullptr ? &(lanes[k]->*stage) : nullptr;
        return s;
    }
};

// Back to the host rate, one second-order low-pass over pairs of samples at twice the rate:
// c0 (x[2j] + 2 x[2j - 1] + x[2j - 2]) - e1 y[j - 1] - e2 y[j - 2], on two lanes.
struct DecimatorLanes
{
    __m128d h1, h2, o1, o2; // the last two inputs at twice the rate, the last two outputs

    DecimatorLanes(const Decimator& lane0, const Decimator& lane1) noexcept
        : h1(_mm_set_pd(lane1.x1, lane0.x1)), h2(_mm_set_pd(lane1.x2, lane0.x2)), o1(_mm_set_pd(lane1.y1, lane0.y1)),
          o2(_mm_set_pd(lane1.y2, lane0.y2))
    {
    }

    __m128d next(__m128d first, __m128d second) noexcept
    {
        const __m128d c0 = _mm_set1_pd(Decimator::kC0);
        const __m128d two = _mm_set1_pd(2.0);
        const __m128d e1 = _mm_set1_pd(Decimator::kE1);
        const __m128d e2 = _mm_set1_pd(Decimator::kE2);
        const __m128d y = _mm_sub_pd(
            _mm_sub_pd(_mm_mul_pd(c0, _mm_add_pd(_mm_add_pd(first, _mm_mul_pd(two, h1)), h2)), _mm_mul_pd(e1, o1)),
            _mm_mul_pd(e2, o2));
        h2 = first;
        h1 = second;
        o2 = o1;
        o1 = y;
        return y;
    }

    void store(Decimator& lane0, Decimator& lane1) const noexcept
    {
        SectionLanes::storeHistories(h1, h2, o1, o2, lane0, lane1);
    }

    void storeLane0(Decimator& lane0) const noexcept
    {
        Decimator unused;
        store(lane0, unused);
    }
};

// The gain's two upsampling sections in the two lanes of one register, the second one step behind
// the first: lane 0 runs the first section, lane 1 the second on what lane 0 gave at the step
// before. Each lane does exactly the operations of its section's own step.
struct SkewedGainUpsampling
{
    SectionLanes s; // lane 0 the first section, lane 1 the second

    // Before the first step of a block: the first section's first step of the block's first gain.
    SkewedGainUpsampling(IIRUpsampler2x& u, float firstGain) noexcept : s(u.stage1, u.stage2)
    {
        const SectionLanes before = s;
        s.next(widen(firstGain));
        keepLane1(before);
    }

    // One step: lane 0 takes gain, lane 1 the first section's output of the step before (lane 0 of
    // y1), through float. The result's lane 1 is the gain at twice the rate, one step behind lane 0.
    __m128d next(float gain) noexcept { return s.next(_mm_unpacklo_pd(widen(gain), throughFloat(s.y1))); }

    // The last step of a block: only the second section moves.
    __m128d last() noexcept
    {
        const SectionLanes before = s;
        const __m128d staged = throughFloat(s.y1);
        const __m128d y = s.next(_mm_unpacklo_pd(staged, staged));
        keepLane0(before);
        return y;
    }

    void storeTo(IIRUpsampler2x& u) const noexcept { s.store(u.stage1, u.stage2); }

private:
    static __m128d widen(float x) noexcept { return _mm_cvtps_pd(_mm_set_ss(x)); }

    void keepLane0(const SectionLanes& before) noexcept
    {
        s.x1 = _mm_move_sd(s.x1, before.x1);
        s.x2 = _mm_move_sd(s.x2, before.x2);
        s.y1 = _mm_move_sd(s.y1, before.y1);
        s.y2 = _mm_move_sd(s.y2, before.y2);
    }

    void keepLane1(const SectionLanes& before) noexcept
    {
        s.x1 = _mm_move_sd(before.x1, s.x1);
        s.x2 = _mm_move_sd(before.x2, s.x2);
        s.y1 = _mm_move_sd(before.y1, s.y1);
        s.y2 = _mm_move_sd(before.y2, s.y2);
    }
};

// The left and right signals through both upsampling sections, one host sample at a time; the two
// samples at twice the rate come out as {left, right, left, right}.
struct SignalUpsampling
{
    SectionLanes first;
    HeldSectionLanes s1;
    SectionLanes s2;

    SignalUpsampling(IIRUpsampler2x& left, IIRUpsampler2x& right) noexcept
        : first(left.stage1, right.stage1), s1(first), s2(left.stage2, right.stage2)
    {
    }

    __m128 next(float left, float right) noexcept
    {
        __m128 v0, v1;
        nextSteps(left, right, v0, v1);
        return _mm_movelh_ps(v0, v1);
    }

    // The same with each step apart: {left, right} in the low two lanes of first and second.
    void nextSteps(float left, float right, __m128& first, __m128& second) noexcept
    {
        __m128d u0, u1;
        s1.next(widenPair(left, right), u0, u1);
        first = _mm_cvtpd_ps(s2.next(throughFloat(u0)));
        second = _mm_cvtpd_ps(s2.next(throughFloat(u1)));
    }

    // lastLeft and lastRight: the last samples taken.
    void storeTo(IIRUpsampler2x& left, IIRUpsampler2x& right, float lastLeft, float lastRight) noexcept
    {
        s1.storeTo(first, widenPair(lastLeft, lastRight));
        first.store(left.stage1, right.stage1);
        s2.store(left.stage2, right.stage2);
    }
};

} // namespace orvale
