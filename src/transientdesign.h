#pragma once
// The transient gain computer: the detector level against an envelope that follows it with
// per-sample attack and release times; the difference, the transient part, becomes a gain.

#include "envelope.h"
#include "nemra/core/cpuid.h"
#include "orvale/dsp/iir.h"
#include "orvale/dsp/mathf.h"

namespace quiltra {

class TransientDesign
{
public:
    TransientDesign() noexcept = default;
    ~TransientDesign() noexcept;
    TransientDesign(const TransientDesign&) = delete;
    TransientDesign& operator=(const TransientDesign&) = delete;

    // Designs the 25 Hz gain low-pass for this rate and restarts every history; takes the kernel level
    // in force. Longer blocks than maxFrames go through in pieces.
    void initialize(float sampleRate, int maxFrames) noexcept;

    // Every history back to where initialize leaves it: the low-pass, the smoothing, the envelope
    // follower and the level's delay; the design stays. Audio thread; allocates nothing.
    void restart() noexcept;

    // One linear gain per sample. level in dB; alpha in dB of gain per 24 dB of transient; beta and
    // clip in dB; the three time arrays hold seconds per sample and are overwritten (they become
    // coefficients). Audio thread; allocates nothing.
    void nextBuffer(const float* level, float alpha, float* attackTimes, float* releaseTimes,
                    float* smoothingTimes, float beta, float clip, float* output, int frames) noexcept;

    // The same with the times already turned into coefficients (timesToCoefficients). At most
    // maxFrames frames.
    void nextBufferFromCoefficients(const float* level, float alpha, const float* attackCoefficients,
                                    const float* releaseCoefficients, const float* smoothingCoefficients, float beta,
                                    float clip, float* output, int frames) noexcept;

    const orvale::IIRFilter& gainLowPass() const noexcept { return _gainLowPass; }
    orvale::IIRFilter& gainLowPass() noexcept { return _gainLowPass; }
    float sampleRate() const noexcept { return _sampleRate; }

    // The steps of nextBuffer before the conversion to linear, one sample at a time, with the state
    // held in locals: load, run, store back.
    struct Running
    {
        EnvelopeBLAMP::Running follower;
        float d0, d1, d2; // the level three, two and one samples back
        float smoothing;

        explicit Running(const TransientDesign& t) noexcept
            : follower(t._follower), d0(t._levelDelay[0]), d1(t._levelDelay[1]), d2(t._levelDelay[2]),
              smoothing(t._smoothing)
        {
        }

        void storeTo(TransientDesign& t) const noexcept
        {
            follower.storeTo(t._follower);
            t._levelDelay[0] = d0;
            t._levelDelay[1] = d1;
            t._levelDelay[2] = d2;
            t._smoothing = smoothing;
        }

        // The envelope, the transient (the level three samples back against the envelope), the gain
        // in dB clamped, and its one-pole smoothing mixed in by 18 %: the gain in dB.
        float step(float level, float attackCoefficient, float releaseCoefficient, float smoothingCoefficient,
                   float alpha, float beta, float clip) noexcept
        {
            const float transient = d0 - follower.step(level, attackCoefficient, releaseCoefficient);
            d0 = d1;
            d1 = d2;
            d2 = level;
            float g = transient * 0.041666668f * alpha + beta;
            g = g < -clip ? -clip : g;
            g = g > clip ? clip : g;
            smoothing = smoothing + (g - smoothing) * smoothingCoefficient;
            return 0.82f * g + 0.18f * smoothing;
        }
    };

    // dB to linear gain, as nextBuffer converts.
    static __m128 toLinear4(__m128 db) noexcept
    {
        return orvale::expApprox4(_mm_mul_ps(db, _mm_set1_ps(0.115129255f)));
    }
    static float toLinear(float db) noexcept { return orvale::expApprox(db * 0.115129255f); }

private:
    // F: the float lanes of the conversion to linear (orvale/dsp/lanes.h).
    template <class F>
    void gainsFromCoefficients(const float* level, float alpha, const float* attackCoefficients,
                               const float* releaseCoefficients, const float* smoothingCoefficients, float beta,
                               float clip, float* output, int frames) noexcept;
    void gainsFromCoefficientsWide512(const float* level, float alpha, const float* attackCoefficients,
                                     const float* releaseCoefficients, const float* smoothingCoefficients,
                                     float beta, float clip, float* output, int frames) noexcept;
    void gainsFromCoefficientsWide(const float* level, float alpha, const float* attackCoefficients,
                                   const float* releaseCoefficients, const float* smoothingCoefficients, float beta,
                                   float clip, float* output, int frames) noexcept;

    orvale::IIRFilter _gainLowPass;  // second-order Bessel at 25 Hz
    float _smoothing = 0.0f;         // dB
    float _sampleRate = 0.0f;
    int _maxFrames = 1;
    EnvelopeBLAMP _follower;
    float _levelDelay[3] = {EnvelopeBLAMP::kStartDb, EnvelopeBLAMP::kStartDb, EnvelopeBLAMP::kStartDb}; // oldest first
    nemra::KernelLevel _kernels = nemra::KernelLevel::sse2; // the build of the kernels
};

} // namespace quiltra
