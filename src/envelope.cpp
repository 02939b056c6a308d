#include "envelope.h"

#include "orvale/dsp/mathf.h"

namespace quiltra {

void timesToCoefficients(float* times, int frames, float sampleRate) noexcept
{
    int i = 0;
    const __m128 rate = _mm_set1_ps(sampleRate);
    const __m128 minusOne = _mm_set1_ps(-1.0f);
    const __m128 one = _mm_set1_ps(1.0f);
    for (; i + 4 <= frames; i += 4)
    {
        const __m128 t = _mm_loadu_ps(times + i);
        const __m128 e = orvale::expApprox4(_mm_div_ps(minusOne, _mm_mul_ps(rate, t)));
        _mm_storeu_ps(times + i, _mm_sub_ps(one, e));
    }
    for (; i < frames; ++i)
        times[i] = 1.0f - orvale::expApprox(-1.0f / (sampleRate * times[i]));
}

void EnvelopeBLAMP::initialize(float rate) noexcept
{
    for (int i = 0; i < 4; ++i)
    {
        E[i] = -45.0f;
        v[i] = 0.0f;
    }
    sampleRate = rate;
    previousCoefficient = 0.5f;
}

void EnvelopeBLAMP::nextBuffer(const float* input, float* output, float* attackTimes, float* releaseTimes,
                               int frames) noexcept
{
    timesToCoefficients(attackTimes, frames, sampleRate);
    timesToCoefficients(releaseTimes, frames, sampleRate);

    // The weights are 1/3840, 239/3840, 239/3840 and 1/3840 in single precision.
    const float w0 = 0.000260417f;
    const float w1 = 0.0622396f;
    float e0 = E[0], e1 = E[1], e2 = E[2], e3 = E[3];
    float v0 = v[0], v1 = v[1], v2 = v[2], v3 = v[3];
    float p = previousCoefficient;
    for (int i = 0; i < frames; ++i)
    {
        const float d = input[i] - e0;
        const float k = d > 0.0f ? attackTimes[i] : releaseTimes[i];
        const float w = (k - p) * (2.0f * d);
        v3 = v2;
        v2 = v1;
        v1 = v0;
        v0 = w;
        output[i] = e2 + w0 * v0 + w1 * v1 + w1 * v2 + w0 * v3;
        const float next = e0 + d * k;
        e3 = e2;
        e2 = e1;
        e1 = e0;
        e0 = next;
        p = k;
    }
    E[0] = e0; E[1] = e1; E[2] = e2; E[3] = e3;
    v[0] = v0; v[1] = v1; v[2] = v2; v[3] = v3;
    previousCoefficient = p;
}

} // namespace quiltra
