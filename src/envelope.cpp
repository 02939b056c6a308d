/*
 * Turns per-sample attack and release times into one-pole coefficients, four at a time with a
 * scalar tail, then runs the EnvelopeBLAMP follower over the buffer: its histories are copied into
 * a Running of locals, stepped once per sample and written back.
 */
#include "envelope.h"

#include "orvale/dsp/mathf.h"

namespace quiltra {

void timesToCoefficients(float* times, int frames, float sampleRate) noexcept
{
    int i = 0;
    const __m128 rate = _mm_set1_ps(sampleRate);
    for (; i + 4 <= frames; i += 4)
        _mm_storeu_ps(times + i, timesToCoefficients4(_mm_loadu_ps(times + i), rate));
    // Frames left over by the four-wide loop, from 0 to 3; with 10 frames, frames 8 and 9.
    for (; i < frames; ++i)
        times[i] = 1.0f - orvale::expApprox(-1.0f / (sampleRate * times[i]));
}

void EnvelopeBLAMP::initialize(float rate) noexcept
{
    sampleRate = rate;
    restart();
}

void EnvelopeBLAMP::restart() noexcept
{
    for (int i = 0; i < 4; ++i)
    {
        E[i] = kStartDb;
        v[i] = 0.0f;
    }
    previousCoefficient = kStartCoefficient;
}

void EnvelopeBLAMP::nextBuffer(const float* input, float* output, float* attackTimes, float* releaseTimes,
                               int frames) noexcept
{
    timesToCoefficients(attackTimes, frames, sampleRate);
    timesToCoefficients(releaseTimes, frames, sampleRate);

    Running r(*this);
    for (int i = 0; i < frames; ++i)
        output[i] = r.step(input[i], attackTimes[i], releaseTimes[i]);
    r.storeTo(*this);
}

} // namespace quiltra
