#pragma once
// The envelope follower of the transient gain computer: a one-pole follower whose coefficient may
// change at every sample, with a band-limited correction (BLAMP) of the kinks those changes cause.

#include <cstddef>

#include "orvale/dsp/mathf.h"

namespace quiltra {

// Times in seconds become one-pole coefficients in place: 1 - exp(-1 / (rate * t)), with the
// single-precision polynomial exponential. A time of 0 gives 1, an infinite time 0.
void timesToCoefficients(float* times, int frames, float sampleRate) noexcept;

// The same on four times.
inline __m128 timesToCoefficients4(__m128 times, __m128 sampleRate) noexcept
{
    const __m128 e = orvale::expApprox4(_mm_div_ps(_mm_set1_ps(-1.0f), _mm_mul_ps(sampleRate, times)));
    return _mm_sub_ps(_mm_set1_ps(1.0f), e);
}

// The same on N registers of float lanes V (orvale/dsp/lanes.h), in place, their chains side by side.
template <class V, int N>
inline void timesToCoefficientsLanes(V (&times)[N], V sampleRate) noexcept
{
#pragma GCC unroll 8
    for (int j = 0; j < N; ++j)
        times[j] = -1.0f / (sampleRate * times[j]);
    orvale::expApproxLanes(times);
#pragma GCC unroll 8
    for (int j = 0; j < N; ++j)
        times[j] = 1.0f - times[j];
}

struct EnvelopeBLAMP
{
    static constexpr float kStartDb = -45.0f; // where the envelope starts
    static constexpr float kStartCoefficient = 0.5f;

    float E[4] = {kStartDb, kStartDb, kStartDb, kStartDb}; // envelope history, E[0] the newest
    float v[4] = {};                                        // correction history, v[0] the newest
    float sampleRate = 0.0f;
    float previousCoefficient = kStartCoefficient;

    // Restarts the histories for this rate.
    void initialize(float rate) noexcept;
    // Restarts the histories. Allocates nothing.
    void restart() noexcept;

    // One envelope value per input sample, three samples late plus the correction. Both time arrays
    // are turned into coefficients in place. Audio thread.
    void nextBuffer(const float* input, float* output, float* attackTimes, float* releaseTimes, int frames) noexcept;

    // The follower held in locals for a loop over a buffer; load, run, store back.
    struct Running
    {
        float e0, e1, e2, e3;
        float v0, v1, v2, v3;
        float p;

        explicit Running(const EnvelopeBLAMP& f) noexcept
            : e0(f.E[0]), e1(f.E[1]), e2(f.E[2]), e3(f.E[3]), v0(f.v[0]), v1(f.v[1]), v2(f.v[2]), v3(f.v[3]),
              p(f.previousCoefficient)
        {
        }

        void storeTo(EnvelopeBLAMP& f) const noexcept
        {
            f.E[0] = e0;
            f.E[1] = e1;
            f.E[2] = e2;
            f.E[3] = e3;
            f.v[0] = v0;
            f.v[1] = v1;
            f.v[2] = v2;
            f.v[3] = v3;
            f.previousCoefficient = p;
        }

        // One sample with the attack and release coefficients of this sample.
        float step(float input, float attackCoefficient, float releaseCoefficient) noexcept
        {
            // The weights are 1/3840, 239/3840, 239/3840 and 1/3840 in single precision.
            const float w0 = 0.000260417f;
            const float w1 = 0.0622396f;
            const float d = input - e0;
            // Both candidates first, then the choice: the choice no longer stands between the
            // difference and the next envelope value.
            const float twoD = 2.0f * d;
            const float nextAttack = e0 + d * attackCoefficient;
            const float nextRelease = e0 + d * releaseCoefficient;
            const float wAttack = (attackCoefficient - p) * twoD;
            const float wRelease = (releaseCoefficient - p) * twoD;
            const bool rising = d > 0.0f;
            const float k = rising ? attackCoefficient : releaseCoefficient;
            const float w = rising ? wAttack : wRelease;
            const float next = rising ? nextAttack : nextRelease;
            v3 = v2;
            v2 = v1;
            v1 = v0;
            v0 = w;
            const float out = e2 + w0 * v0 + w1 * v1 + w1 * v2 + w0 * v3;
            e3 = e2;
            e2 = e1;
            e1 = e0;
            e0 = next;
            p = k;
            return out;
        }
    };
};

} // namespace quiltra
