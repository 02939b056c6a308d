#include "transientdesign.h"

#include <cstring>

#include "orvale/dsp/mathf.h"

namespace quiltra {

TransientDesign::~TransientDesign() noexcept
{
    nemra::resizeBuffer(_envelope, 0, 16);
}

void TransientDesign::initialize(float sampleRate, int maxFrames) noexcept
{
    orvale::designBesselLowPass2(_gainLowPass, 25.0f, sampleRate);
    _smoothing = 0.0f;
    _sampleRate = sampleRate;
    _maxFrames = maxFrames > 0 ? maxFrames : 1;
    const size_t frames = static_cast<size_t>(_maxFrames);
    nemra::resizeBuffer(_envelope, frames, 16);
    std::memset(_envelope.ptr, 0, frames * sizeof(float));
    _follower.initialize(sampleRate);
    for (float& d : _levelDelay)
        d = -45.0f;
}

void TransientDesign::nextBuffer(const float* level, float alpha, float* attackTimes, float* releaseTimes,
                                 float* smoothingTimes, float beta, float clip, float* output, int frames) noexcept
{
    // Longer blocks than initialize prepared for go through in pieces.
    while (frames > _maxFrames)
    {
        nextBuffer(level, alpha, attackTimes, releaseTimes, smoothingTimes, beta, clip, output, _maxFrames);
        level += _maxFrames;
        attackTimes += _maxFrames;
        releaseTimes += _maxFrames;
        smoothingTimes += _maxFrames;
        output += _maxFrames;
        frames -= _maxFrames;
    }
    float* envelope = _envelope.ptr;
    _follower.nextBuffer(level, envelope, attackTimes, releaseTimes, frames);

    // The transient: the level three samples back against the envelope (the attack array is free now).
    float* transient = attackTimes;
    float d0 = _levelDelay[0], d1 = _levelDelay[1], d2 = _levelDelay[2];
    for (int i = 0; i < frames; ++i)
    {
        transient[i] = d0 - envelope[i];
        d0 = d1;
        d1 = d2;
        d2 = level[i];
    }
    _levelDelay[0] = d0;
    _levelDelay[1] = d1;
    _levelDelay[2] = d2;

    // Gain in dB, clamped.
    for (int i = 0; i < frames; ++i)
    {
        float g = transient[i] * 0.041666668f * alpha + beta;
        g = g < -clip ? -clip : g;
        g = g > clip ? clip : g;
        output[i] = g;
    }

    // A one-pole smoothing of the gain with per-sample times, mixed in by 18 %.
    timesToCoefficients(smoothingTimes, frames, _sampleRate);
    float s = _smoothing;
    for (int i = 0; i < frames; ++i)
    {
        s = s + (output[i] - s) * smoothingTimes[i];
        smoothingTimes[i] = s;
    }
    _smoothing = s;

    int i = 0;
    for (; i + 4 <= frames; i += 4)
    {
        const __m128 g = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(0.82f), _mm_loadu_ps(output + i)),
                                    _mm_mul_ps(_mm_set1_ps(0.18f), _mm_loadu_ps(smoothingTimes + i)));
        _mm_storeu_ps(output + i, orvale::expApprox4(_mm_mul_ps(g, _mm_set1_ps(0.115129255f))));
    }
    for (; i < frames; ++i)
    {
        const float g = 0.82f * output[i] + 0.18f * smoothingTimes[i];
        output[i] = orvale::expApprox(g * 0.115129255f);
    }

    _gainLowPass.nextBuffer(output, output, frames);
}

} // namespace quiltra
