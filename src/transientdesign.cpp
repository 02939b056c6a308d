/*
 * Runs the transient gain computer over blocks of samples. nextBuffer cuts blocks longer than
 * maxFrames into pieces and turns the three time arrays into coefficients in place.
 * nextBufferFromCoefficients then picks a kernel build by the level read in initialize. Every
 * build runs one template: it loads the filter and per-sample state into locals, computes gains in
 * dB, converts them to linear, low-passes them and stores the state back. initialize must run
 * before any buffer, since it sets the rate, the block limit and the kernel level.
 */
#include "transientdesign.h"

#include <cstring>

#include "nemra/core/cpuid.h"
#include "orvale/dsp/mathf.h"

namespace quiltra {

TransientDesign::~TransientDesign() noexcept = default;

void TransientDesign::initialize(float sampleRate, int maxFrames) noexcept
{
    orvale::designBesselLowPass2(_gainLowPass, 25.0f, sampleRate);
    _sampleRate = sampleRate;
    // A non-positive maxFrames becomes 1, so the splitting loop in nextBuffer always advances.
    _maxFrames = maxFrames > 0 ? maxFrames : 1;
    _follower.initialize(sampleRate);
    // Read once here; every later buffer uses this choice.
    _kernels = nemra::kernelLevel();
    restart();
}

void TransientDesign::restart() noexcept
{
    _gainLowPass.clearState();
    _smoothing = 0.0f;
    _follower.restart();
    // The three delayed levels go back to EnvelopeBLAMP::kStartDb, the value the member
    // initializer gives them.
    for (float& d : _levelDelay)
        d = EnvelopeBLAMP::kStartDb;
}

void TransientDesign::nextBuffer(const float* level, float alpha, float* attackTimes, float* releaseTimes,
                                 float* smoothingTimes, float beta, float clip, float* output, int frames) noexcept
{
    // Longer blocks than initialize prepared for go through in pieces.
    while (frames > _maxFrames)
    {
        // Each recursive call holds exactly _maxFrames frames, so it skips this loop. With
        // _maxFrames 256 and 600 frames, two pieces of 256 go this way and the last 88 go on
        // below.
        nextBuffer(level, alpha, attackTimes, releaseTimes, smoothingTimes, beta, clip, output, _maxFrames);
        level += _maxFrames;
        attackTimes += _maxFrames;
        releaseTimes += _maxFrames;
        smoothingTimes += _maxFrames;
        output += _maxFrames;
        frames -= _maxFrames;
    }
    // Overwrites the caller's arrays; each time becomes the coefficient the kernels read at the
    // same index.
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
    if (_kernels == nemra::KernelLevel::avx512)
        gainsFromCoefficientsWide512(level, alpha, attackCoefficients, releaseCoefficients, smoothingCoefficients,
                                    beta, clip, output, frames);
    else if (_kernels == nemra::KernelLevel::avx2)
        gainsFromCoefficientsWide(level, alpha, attackCoefficients, releaseCoefficients, smoothingCoefficients, beta,
                                  clip, output, frames);
    else
        gainsFromCoefficients<orvale::F32x4>(level, alpha, attackCoefficients, releaseCoefficients,
                                             smoothingCoefficients, beta, clip, output, frames);
}

NEMRA_AVX512_KERNEL void TransientDesign::gainsFromCoefficientsWide512(const float* level, float alpha,
                                                                      const float* attackCoefficients,
                                                                      const float* releaseCoefficients,
                                                                      const float* smoothingCoefficients, float beta,
                                                                      float clip, float* output, int frames) noexcept
{
    // Both wide builds instantiate the F32x8 template and differ only in the kernel attribute they
    // are compiled under.
    gainsFromCoefficients<orvale::F32x8>(level, alpha, attackCoefficients, releaseCoefficients, smoothingCoefficients,
                                         beta, clip, output, frames);
}

NEMRA_WIDE_KERNEL void TransientDesign::gainsFromCoefficientsWide(const float* level, float alpha,
                                                                  const float* attackCoefficients,
                                                                  const float* releaseCoefficients,
                                                                  const float* smoothingCoefficients, float beta,
                                                                  float clip, float* output, int frames) noexcept
{
    gainsFromCoefficients<orvale::F32x8>(level, alpha, attackCoefficients, releaseCoefficients, smoothingCoefficients,
                                         beta, clip, output, frames);
}

namespace {

// dB to linear gain in place, sixteen at a time in registers of float lanes F: their chains side by
// side.
template <class F>
inline void toLinearInPlace(float* output, int frames) noexcept
{
    // 16 / kW registers per group: two for F32x8, four for F32x4.
    constexpr int kW = orvale::kLanesOf<F>;
    int i = 0;
    for (; i + 16 <= frames; i += 16)
    {
        F v[16 / kW];
#pragma GCC unroll 4
        for (int h = 0; h < 16 / kW; ++h)
        {
            std::memcpy(&v[h], output + i + kW * h, sizeof(F));
            // 0.115129255 is ln(10) / 20, so exp(dB * it) = 10^(dB / 20). For example, -6 dB gives
            // about 0.501.
            v[h] = v[h] * 0.115129255f;
        }
        // All registers of the group go into one call so their exponential chains interleave.
        orvale::expApproxLanes(v);
#pragma GCC unroll 4
        for (int h = 0; h < 16 / kW; ++h)
            std::memcpy(output + i + kW * h, &v[h], sizeof(F));
    }
    // Leftovers go four at a time, then one at a time; 23 frames split as 16 + 4 + 3.
    for (; i + 4 <= frames; i += 4)
        _mm_storeu_ps(output + i, TransientDesign::toLinear4(_mm_loadu_ps(output + i)));
    for (; i < frames; ++i)
        output[i] = TransientDesign::toLinear(output[i]);
}

} // namespace

// The gains in dB, then to linear, then through the 25 Hz low-pass, in groups of kGroup samples: the
// low-pass of one group runs beside the gains of the next, so that their chains of dependent
// operations overlap.
template <class F>
inline void TransientDesign::gainsFromCoefficients(const float* level, float alpha, const float* attackCoefficients,
                                                   const float* releaseCoefficients,
                                                   const float* smoothingCoefficients, float beta, float clip,
                                                   float* output, int frames) noexcept
{
    constexpr int kGroup = 16;
    Running r(*this);
    // A local copy of the filter, written back to _gainLowPass only after every sample is done.
    orvale::IIRFilter lowPass = _gainLowPass;
    const auto gains = [&](int from, int to) noexcept {
        for (int i = from; i < to; ++i)
            output[i] = r.step(level[i], attackCoefficients[i], releaseCoefficients[i], smoothingCoefficients[i],
                               alpha, beta, clip);
    };
    const auto lowPassed = [&](int from, int to) noexcept {
        for (int i = from; i < to; ++i)
            output[i] = lowPass.nextSample(output[i]);
    };
    // The invariant: [previous, start) is already linear but not yet low-passed, and [start, end)
    // is the group being computed.
    int previous = 0; // the group waiting for its low-pass: [previous, start)
    int start = 0;
    while (start < frames)
    {
        // end is start + 16, or frames for a short last group.
        const int end = frames - start < kGroup ? frames : start + kGroup;
        if (end - start == kGroup && start - previous == kGroup)
        {
#pragma GCC unroll 2
            for (int j = 0; j < kGroup; ++j)
            {
                const int i = start + j;
                output[i] = r.step(level[i], attackCoefficients[i], releaseCoefficients[i], smoothingCoefficients[i],
                                   alpha, beta, clip);
                // These samples were converted to linear in the previous pass, so the low-pass
                // always filters linear gains.
                output[previous + j] = lowPass.nextSample(output[previous + j]);
            }
        }
        else
        {
            gains(start, end);
            lowPassed(previous, start);
        }
        // Converts only this group; its low-pass waits for the next pass or for the line after the
        // loop.
        toLinearInPlace<F>(output + start, end - start);
        previous = start;
        start = end;
    }
    // The last group is still pending when the loop ends and is filtered here.
    lowPassed(previous, start);
    // Running and the filter state must be stored back, or the next buffer would start from the
    // old histories.
    r.storeTo(*this);
    _gainLowPass = lowPass;
}

} // namespace quiltra
