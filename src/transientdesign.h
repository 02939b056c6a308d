#pragma once
// The transient gain computer: the detector level against an envelope that follows it with
// per-sample attack and release times; the difference, the transient part, becomes a gain.

#include "envelope.h"
#include "orvale/dsp/iir.h"

namespace quiltra {

class TransientDesign
{
public:
    TransientDesign() noexcept = default;
    ~TransientDesign() noexcept;
    TransientDesign(const TransientDesign&) = delete;
    TransientDesign& operator=(const TransientDesign&) = delete;

    // Designs the 25 Hz gain low-pass for this rate and restarts every history. Longer blocks than
    // maxFrames go through in pieces.
    void initialize(float sampleRate, int maxFrames) noexcept;

    // One linear gain per sample. level in dB; alpha in dB of gain per 24 dB of transient; beta and
    // clip in dB; the three time arrays hold seconds per sample and are overwritten (they become
    // coefficients). Audio thread; allocates nothing.
    void nextBuffer(const float* level, float alpha, float* attackTimes, float* releaseTimes,
                    float* smoothingTimes, float beta, float clip, float* output, int frames) noexcept;

    const orvale::IIRFilter& gainLowPass() const noexcept { return _gainLowPass; }

private:
    orvale::IIRFilter _gainLowPass;  // second-order Bessel at 25 Hz
    float _smoothing = 0.0f;         // dB
    float _sampleRate = 0.0f;
    int _maxFrames = 1;
    EnvelopeBLAMP _follower;
    float _levelDelay[3] = {-45.0f, -45.0f, -45.0f}; // oldest first
};

} // namespace quiltra
