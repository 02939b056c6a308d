#include "transientdesign.h"

#include "nemra/core/cpuid.h"
#include "orvale/dsp/mathf.h"

namespace quiltra {

TransientDesign::~TransientDesign() noexcept = default;

void TransientDesign::initialize(float sampleRate, int maxFrames) noexcept
{
    orvale::designBesselLowPass2(_gainLowPass, 25.0f, sampleRate);
    _sampleRate = sampleRate;
    _maxFrames = maxFrames > 0 ? maxFrames : 1;
    _follower.initialize(sampleRate);
    _wide = nemra::kernelLevel() >= nemra::KernelLevel::avx2;
    restart();
}

void TransientDesign::restart() noexcept
{
    _gainLowPass.clearState();
    _smoothing = 0.0f;
    _follower.restart();
    for (float& d : _levelDelay)
        d = EnvelopeBLAMP::kStartDb;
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
    nextBufferFromCoefficients(level, alpha, attackTimes, releaseTimes, smoothingTimes, beta, clip, output, frames);
}

void TransientDesign::nextBufferFromCoefficients(const float* level, float alpha, const float* attackCoefficients,
                                                 const float* releaseCoefficients,
                                                 const float* smoothingCoefficients, float beta, float clip,
                                                 float* output, int frames) noexcept
{
    if (_wide)
        gainsFromCoefficientsWide(level, alpha, attackCoefficients, releaseCoefficients, smoothingCoefficients, beta,
                                  clip, output, frames);
    else
        gainsFromCoefficients(level, alpha, attackCoefficients, releaseCoefficients, smoothingCoefficients, beta, clip,
                              output, frames);
    _gainLowPass.nextBuffer(output, output, frames);
}

NEMRA_WIDE_KERNEL void TransientDesign::gainsFromCoefficientsWide(const float* level, float alpha,
                                                                  const float* attackCoefficients,
                                                                  const float* releaseCoefficients,
                                                                  const float* smoothingCoefficients, float beta,
                                                                  float clip, float* output, int frames) noexcept
{
    gainsFromCoefficients(level, alpha, attackCoefficients, releaseCoefficients, smoothingCoefficients, beta, clip,
                          output, frames);
}

// The gains in dB, then to linear.
inline void TransientDesign::gainsFromCoefficients(const float* level, float alpha, const float* attackCoefficients,
                                                   const float* releaseCoefficients,
                                                   const float* smoothingCoefficients, float beta, float clip,
                                                   float* output, int frames) noexcept
{
    Running r(*this);
    for (int i = 0; i < frames; ++i)
        output[i] = r.step(level[i], attackCoefficients[i], releaseCoefficients[i], smoothingCoefficients[i], alpha,
                           beta, clip);
    r.storeTo(*this);

    // To linear, sixteen at a time: their chains side by side.
    int i = 0;
    const __m128 toNeper = _mm_set1_ps(0.115129255f);
    for (; i + 16 <= frames; i += 16)
    {
        __m128 v[4];
#pragma GCC unroll 4
        for (int h = 0; h < 4; ++h)
            v[h] = _mm_mul_ps(_mm_loadu_ps(output + i + 4 * h), toNeper);
        orvale::expApprox4Lanes(v);
#pragma GCC unroll 4
        for (int h = 0; h < 4; ++h)
            _mm_storeu_ps(output + i + 4 * h, v[h]);
    }
    for (; i + 4 <= frames; i += 4)
        _mm_storeu_ps(output + i, toLinear4(_mm_loadu_ps(output + i)));
    for (; i < frames; ++i)
        output[i] = toLinear(output[i]);
}

} // namespace quiltra
