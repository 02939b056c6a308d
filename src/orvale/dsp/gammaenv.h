#pragma once
// A smoother whose step response rises along a gamma-like curve: a cascade of four one-pole stages
// on four lanes, mixed into one value, with separate attack and release cascades.

#include <emmintrin.h>

#include "orvale/dsp/lanes.h"

namespace orvale {

struct GammaEnv
{
    float attackTime = 0.0f;  // seconds
    float releaseTime = 0.0f; // seconds
    float S[4][4] = {};       // attack stages S1 .. S4, four lanes each
    float a[4] = {};          // attack coefficients, per lane
    float r[4] = {};          // release coefficients, per lane
    float R[4][4] = {};       // release stages R1 .. R4
    float Ta = 0.0f;          // attack scalar
    float ka = 0.0f;          // its coefficient
    float kr = 0.0f;          // release scalar's coefficient
    float Tr = 0.0f;          // release scalar
    float lastOutput = 0.0f;
    double sampleRate = 0.0;

    // The four lane coefficients and the scalar coefficient for a time constant at a sample rate.
    static void calcMults(float timeSeconds, double sampleRate, float lanes[4], float* scalar) noexcept;

    // Sets the times and the coefficients at this rate; every state, both scalars and the last
    // output take initialValue.
    void initialize(float attackSeconds, float releaseSeconds, double rate, float initialValue) noexcept;

    // Every state, both scalars and the last output back to value; times and coefficients stay.
    // Allocates nothing.
    void restart(float value) noexcept;

    // One sample through the attack cascade and, when falling, the release cascade. Audio thread.
    float process(float x) noexcept
    {
        const float l = attackStep(x);
        if (l >= lastOutput)
        {
            for (int s = 0; s < 4; ++s)
                for (int k = 0; k < 4; ++k)
                    R[s][k] = l;
            Tr = l;
            lastOutput = l;
            return l;
        }
        const float e = releaseStep(x);
        lastOutput = e;
        return e;
    }

    // One sample through the attack cascade alone; the release side is left untouched.
    float processSymmetric(float x) noexcept { return attackStep(x); }

private:
    static float cascade(float stages[4][4], const float coef[4], float& scalar, float k, float x) noexcept
    {
        // The input lanes: x, the scalar, and the last stage's lanes 1 and 0, as they stood before.
        const float in[4] = {x, scalar, stages[3][1], stages[3][0]};
        scalar = scalar + (stages[3][0] - scalar) * k;
        for (int l = 0; l < 4; ++l)
            stages[0][l] = stages[0][l] + (in[l] - stages[0][l]) * coef[l];
        for (int s = 1; s < 4; ++s)
            for (int l = 0; l < 4; ++l)
                stages[s][l] = stages[s][l] + (stages[s - 1][l] - stages[s][l]) * coef[l];
        return stages[3][0] + stages[3][1] + stages[3][2] - stages[3][3] - scalar;
    }

    float attackStep(float x) noexcept { return cascade(S, a, Ta, ka, x); }
    float releaseStep(float x) noexcept { return cascade(R, r, Tr, kr, x); }
};

// One step of a one-pole stage on four lanes: s + (target - s) c.
inline __m128 stageStep(__m128 s, __m128 target, __m128 c) noexcept
{
    return _mm_add_ps(s, _mm_mul_ps(_mm_sub_ps(target, s), c));
}

// A GammaEnv held in SSE registers for a loop over a buffer: the four lanes of a stage share one
// register. The same operations per lane as GammaEnv, in the same order; load, run, store back.
struct GammaEnvLanes
{
    __m128 S1, S2, S3, S4, a;
    __m128 R1, R2, R3, R4, r;
    __m128 Ta, ka, Tr, kr, last; // scalars in lane 0

    explicit GammaEnvLanes(const GammaEnv& g) noexcept
        : S1(_mm_loadu_ps(g.S[0])), S2(_mm_loadu_ps(g.S[1])), S3(_mm_loadu_ps(g.S[2])), S4(_mm_loadu_ps(g.S[3])),
          a(_mm_loadu_ps(g.a)), R1(_mm_loadu_ps(g.R[0])), R2(_mm_loadu_ps(g.R[1])), R3(_mm_loadu_ps(g.R[2])),
          R4(_mm_loadu_ps(g.R[3])), r(_mm_loadu_ps(g.r)), Ta(_mm_set_ss(g.Ta)), ka(_mm_set_ss(g.ka)),
          Tr(_mm_set_ss(g.Tr)), kr(_mm_set_ss(g.kr)), last(_mm_set_ss(g.lastOutput))
    {
    }

    void storeTo(GammaEnv& g) const noexcept
    {
        _mm_storeu_ps(g.S[0], S1);
        _mm_storeu_ps(g.S[1], S2);
        _mm_storeu_ps(g.S[2], S3);
        _mm_storeu_ps(g.S[3], S4);
        _mm_storeu_ps(g.R[0], R1);
        _mm_storeu_ps(g.R[1], R2);
        _mm_storeu_ps(g.R[2], R3);
        _mm_storeu_ps(g.R[3], R4);
        g.Ta = _mm_cvtss_f32(Ta);
        g.Tr = _mm_cvtss_f32(Tr);
        g.lastOutput = _mm_cvtss_f32(last);
    }

    // One sample through a cascade; returns lane0 + lane1 + lane2 - lane3 - scalar in lane 0.
    static __m128 cascade(__m128& s1, __m128& s2, __m128& s3, __m128& s4, __m128 coef, __m128& scalar, __m128 k,
                          __m128 x) noexcept
    {
        // {x, scalar, s4 lane 1, s4 lane 0}, all as they stood before this sample
        const __m128 low = _mm_unpacklo_ps(x, scalar);
        const __m128 swapped = _mm_shuffle_ps(s4, s4, _MM_SHUFFLE(3, 2, 0, 1));
        const __m128 in = _mm_movelh_ps(low, swapped);
        scalar = _mm_add_ss(scalar, _mm_mul_ss(_mm_sub_ss(s4, scalar), k));
        s1 = stageStep(s1, in, coef);
        s2 = stageStep(s2, s1, coef);
        s3 = stageStep(s3, s2, coef);
        s4 = stageStep(s4, s3, coef);
        const __m128 l1 = _mm_shuffle_ps(s4, s4, _MM_SHUFFLE(1, 1, 1, 1));
        const __m128 l2 = _mm_movehl_ps(s4, s4);
        const __m128 l3 = _mm_shuffle_ps(s4, s4, _MM_SHUFFLE(3, 3, 3, 3));
        return _mm_sub_ss(_mm_sub_ss(_mm_add_ss(_mm_add_ss(s4, l1), l2), l3), scalar);
    }

    // GammaEnv::processSymmetric.
    float processSymmetric(float x) noexcept
    {
        return _mm_cvtss_f32(cascade(S1, S2, S3, S4, a, Ta, ka, _mm_set_ss(x)));
    }

    // GammaEnv::process.
    float process(float x) noexcept
    {
        const __m128 xv = _mm_set_ss(x);
        return afterAttack(cascade(S1, S2, S3, S4, a, Ta, ka, xv), xv);
    }

    // The rest of process once the attack cascade gave l (lane 0) for input x (lane 0).
    float afterAttack(__m128 l, __m128 xv) noexcept
    {
        if (_mm_comige_ss(l, last))
        {
            const __m128 all = _mm_shuffle_ps(l, l, 0);
            R1 = R2 = R3 = R4 = all;
            Tr = l;
            last = l;
            return _mm_cvtss_f32(l);
        }
        last = cascade(R1, R2, R3, R4, r, Tr, kr, xv);
        return _mm_cvtss_f32(last);
    }
};

// The attack cascades of two GammaEnvLanes, a lead and a follower, run side by side: lanes 0 and 1 of
// every stage of both in one register, lanes 2 and 3 in another. Lanes 0 and 1 of a stage do not
// wait for its lanes 2 and 3, so one step no longer waits for all four stages of the step before;
// the operations per lane and their order are those of GammaEnvLanes::cascade.
struct GammaEnvAttackPair
{
    __m128 A1, A2, A3, A4, aA; // {lead 0, lead 1, follower 0, follower 1}
    __m128 B1, B2, B3, B4, aB; // {lead 2, lead 3, follower 2, follower 3}
    __m128 T, k;               // the scalars and their coefficients: {lead, follower, 0, 0}

    GammaEnvAttackPair(const GammaEnvLanes& lead, const GammaEnvLanes& follower) noexcept
        : A1(_mm_movelh_ps(lead.S1, follower.S1)), A2(_mm_movelh_ps(lead.S2, follower.S2)),
          A3(_mm_movelh_ps(lead.S3, follower.S3)), A4(_mm_movelh_ps(lead.S4, follower.S4)),
          aA(_mm_movelh_ps(lead.a, follower.a)), B1(_mm_movehl_ps(follower.S1, lead.S1)),
          B2(_mm_movehl_ps(follower.S2, lead.S2)), B3(_mm_movehl_ps(follower.S3, lead.S3)),
          B4(_mm_movehl_ps(follower.S4, lead.S4)), aB(_mm_movehl_ps(follower.a, lead.a)),
          T(_mm_unpacklo_ps(lead.Ta, follower.Ta)), k(_mm_unpacklo_ps(lead.ka, follower.ka))
    {
    }

    void storeTo(GammaEnvLanes& lead, GammaEnvLanes& follower) const noexcept
    {
        lead.S1 = _mm_movelh_ps(A1, B1);
        lead.S2 = _mm_movelh_ps(A2, B2);
        lead.S3 = _mm_movelh_ps(A3, B3);
        lead.S4 = _mm_movelh_ps(A4, B4);
        follower.S1 = _mm_movehl_ps(B1, A1);
        follower.S2 = _mm_movehl_ps(B2, A2);
        follower.S3 = _mm_movehl_ps(B3, A3);
        follower.S4 = _mm_movehl_ps(B4, A4);
        lead.Ta = _mm_move_ss(lead.Ta, T);
        follower.Ta = _mm_move_ss(follower.Ta, _mm_shuffle_ps(T, T, _MM_SHUFFLE(1, 1, 1, 1)));
    }

    // One step of both: inputs {lead, follower, -, -}; returns {lead's l, follower's l, -, -}.
    __m128 step(__m128 x) noexcept
    {
        // {x, scalar, x', scalar'} and {lead S4 1, lead S4 0, follower S4 1, follower S4 0}, as they
        // stood before this step
        const __m128 inA = _mm_unpacklo_ps(x, T);
        const __m128 inB = _mm_shuffle_ps(A4, A4, _MM_SHUFFLE(2, 3, 0, 1));
        const __m128 lane0 = _mm_shuffle_ps(A4, A4, _MM_SHUFFLE(2, 0, 2, 0));
        T = stageStep(T, lane0, k);
        A1 = stageStep(A1, inA, aA);
        B1 = stageStep(B1, inB, aB);
        A2 = stageStep(A2, A1, aA);
        B2 = stageStep(B2, B1, aB);
        A3 = stageStep(A3, A2, aA);
        B3 = stageStep(B3, B2, aB);
        A4 = stageStep(A4, A3, aA);
        B4 = stageStep(B4, B3, aB);
        // lane 0 + lane 1 + lane 2 - lane 3 - scalar, for both
        const __m128 s0 = _mm_shuffle_ps(A4, A4, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 s1 = _mm_shuffle_ps(A4, A4, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128 s2 = _mm_shuffle_ps(B4, B4, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 s3 = _mm_shuffle_ps(B4, B4, _MM_SHUFFLE(3, 1, 3, 1));
        return _mm_sub_ps(_mm_sub_ps(_mm_add_ps(_mm_add_ps(s0, s1), s2), s3), T);
    }
};

// GammaEnvAttackPair with the lead's release cascade in the upper halves of eight-lane registers
// (built only into functions for AVX2 and above): {lead 0, lead 1, follower 0, follower 1, release 0,
// 1, 0, 1} and {lead 2, lead 3, follower 2, follower 3, release 2, 3, 2, 3}. Split so, the release's
// lanes 0 and 1 do not wait for the last stage of the step before, as the attack's do not. The release
// runs at every step in the same operations as the attack; a rising step then sets it to the attack's value, as
// GammaEnvLanes::afterAttack does. The operations per lane and their order are those of
// GammaEnvLanes::cascade.
struct GammaEnvWidePair
{
    F32x8 X1, X2, X3, X4, cX;
    F32x8 Y1, Y2, Y3, Y4, cY;
    F32x4 T, k;   // {lead attack, follower attack, release, release} scalars and their coefficients
    float last;   // the lead's last output

    GammaEnvWidePair(const GammaEnvLanes& lead, const GammaEnvLanes& follower) noexcept
    {
        const GammaEnvAttackPair attack(lead, follower);
        X1 = join(attack.A1, halves01(lead.R1));
        X2 = join(attack.A2, halves01(lead.R2));
        X3 = join(attack.A3, halves01(lead.R3));
        X4 = join(attack.A4, halves01(lead.R4));
        cX = join(attack.aA, halves01(lead.r));
        Y1 = join(attack.B1, halves23(lead.R1));
        Y2 = join(attack.B2, halves23(lead.R2));
        Y3 = join(attack.B3, halves23(lead.R3));
        Y4 = join(attack.B4, halves23(lead.R4));
        cY = join(attack.aB, halves23(lead.r));
        T = F32x4{_mm_cvtss_f32(lead.Ta), _mm_cvtss_f32(follower.Ta), _mm_cvtss_f32(lead.Tr), _mm_cvtss_f32(lead.Tr)};
        k = F32x4{_mm_cvtss_f32(lead.ka), _mm_cvtss_f32(follower.ka), _mm_cvtss_f32(lead.kr), _mm_cvtss_f32(lead.kr)};
        last = _mm_cvtss_f32(lead.last);
    }

    void storeTo(GammaEnvLanes& lead, GammaEnvLanes& follower) const noexcept
    {
        GammaEnvAttackPair attack(lead, follower);
        attack.A1 = low(X1);
        attack.A2 = low(X2);
        attack.A3 = low(X3);
        attack.A4 = low(X4);
        attack.B1 = low(Y1);
        attack.B2 = low(Y2);
        attack.B3 = low(Y3);
        attack.B4 = low(Y4);
        attack.T = __m128(T);
        attack.storeTo(lead, follower);
        lead.R1 = __builtin_shufflevector(X1, Y1, 4, 5, 12, 13);
        lead.R2 = __builtin_shufflevector(X2, Y2, 4, 5, 12, 13);
        lead.R3 = __builtin_shufflevector(X3, Y3, 4, 5, 12, 13);
        lead.R4 = __builtin_shufflevector(X4, Y4, 4, 5, 12, 13);
        lead.Tr = _mm_set_ss(T[2]);
        lead.last = _mm_set_ss(last);
    }

    // One step of both: inputs {lead, follower, -, -}; returns the lead's GammaEnv::process result and
    // sets `follower` to the follower's processSymmetric result.
    float step(F32x4 x, float& followerLevel) noexcept
    {
        // {x, scalar, x', scalar', x, release scalar, x, release scalar} and {the last stage's lanes
        // 1 and 0 of each}, as they stood before this step
        const F32x8 inX = __builtin_shufflevector(x, T, 0, 4, 1, 5, 0, 6, 0, 6);
        const F32x8 inY = __builtin_shufflevector(X4, X4, 1, 0, 3, 2, 5, 4, 5, 4);
        T = stageStep(T, __builtin_shufflevector(X4, X4, 0, 2, 4, 4), k);
        X1 = stageStep(X1, inX, cX);
        Y1 = stageStep(Y1, inY, cY);
        X2 = stageStep(X2, X1, cX);
        Y2 = stageStep(Y2, Y1, cY);
        X3 = stageStep(X3, X2, cX);
        Y3 = stageStep(Y3, Y2, cY);
        X4 = stageStep(X4, X3, cX);
        Y4 = stageStep(Y4, Y3, cY);
        // lane 0 + lane 1 + lane 2 - lane 3 - scalar: {lead, follower, release, release}
        const F32x4 s0 = __builtin_shufflevector(X4, X4, 0, 2, 4, 4);
        const F32x4 s1 = __builtin_shufflevector(X4, X4, 1, 3, 5, 5);
        const F32x4 s2 = __builtin_shufflevector(Y4, Y4, 0, 2, 4, 4);
        const F32x4 s3 = __builtin_shufflevector(Y4, Y4, 1, 3, 5, 5);
        const F32x4 l = s0 + s1 + s2 - s3 - T;
        followerLevel = l[1];
        if (l[0] >= last)
        {
            // the release stages, its scalar and the last output all take the lead's value
            const F32x4 all = splat<F32x4>(l[0]);
            X1 = join(low(X1), all);
            X2 = join(low(X2), all);
            X3 = join(low(X3), all);
            X4 = join(low(X4), all);
            Y1 = join(low(Y1), all);
            Y2 = join(low(Y2), all);
            Y3 = join(low(Y3), all);
            Y4 = join(low(Y4), all);
            T = __builtin_shufflevector(T, all, 0, 1, 4, 4);
            last = l[0];
        }
        else
            last = l[2];
        return last;
    }

private:
    template <class V>
    static V stageStep(V s, V target, V c) noexcept
    {
        return s + (target - s) * c;
    }
    static F32x8 join(F32x4 lo, F32x4 hi) noexcept { return __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7); }
    static F32x4 low(F32x8 v) noexcept { return __builtin_shufflevector(v, v, 0, 1, 2, 3); }
    static F32x4 halves01(F32x4 v) noexcept { return __builtin_shufflevector(v, v, 0, 1, 0, 1); }
    static F32x4 halves23(F32x4 v) noexcept { return __builtin_shufflevector(v, v, 2, 3, 2, 3); }
};

} // namespace orvale
