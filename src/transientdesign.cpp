#include "transientdesign.h"

#include "orvale/dsp/mathf.h"

namespace quiltra {

TransientDesign::~TransientDesign() noexcept = default;

void TransientDesign::initialize(float sampleRate, int maxFrames) noexcept
{
    orvale::designBesselLowPass2(_gainLowPass, 25.0f, sampleRate);
    _smoothing = 0.0f;
    _sampleRate = sampleRate;
    _maxFrames = maxFrames > 0 ? maxFrames : 1;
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
    timesToCoefficients(attackTimes, frames, _sampleRate);
    timesToCoefficients(releaseTimes, frames, _sampleRate);
    timesToCoefficients(smoothingTimes, frames, _sampleRate);

    // The envelope, the transient (the level three samples back against the envelope), the gain in dB
    // clamped, and its one-pole smoothing with per-sample times mixed in by 18 %: one loop, so that the
    // two recursions run side by side.
    EnvelopeBLAMP::Running follower(_follower);
    float d0 = _levelDelay[0], d1 = _levelDelay[1], d2 = _levelDelay[2];
    float s = _smoothing;
    for (int i = 0; i < frames; ++i)
    {
        const float transient = d0 - follower.step(level[i], attackTimes[i], releaseTimes[i]);
        d0 = d1;
        d1 = d2;
        d2 = level[i];
        float g = transient * 0.041666668f * alpha + beta;
        g = g < -clip ? -clip : g;
        g = g > clip ? clip : g;
        s = s + (g - s) * smoothingTimes[i];
        output[i] = 0.82f * g + 0.18f * s;
    }
    follower.storeTo(_follower);
    _levelDelay[0] = d0;
    _levelDelay[1] = d1;
    _levelDelay[2] = d2;
    _smoothing = s;

    // dB to linear.
    int i = 0;
    for (; i + 4 <= frames; i += 4)
        _mm_storeu_ps(output + i, orvale::expApprox4(_mm_mul_ps(_mm_loadu_ps(output + i), _mm_set1_ps(0.115129255f))));
    for (; i < frames; ++i)
        output[i] = orvale::expApprox(output[i] * 0.115129255f);

    _gainLowPass.nextBuffer(output, output, frames);
}

} // namespace quiltra
