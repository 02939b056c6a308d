#pragma once
// The envelope follower of the transient gain computer: a one-pole follower whose coefficient may
// change at every sample, with a band-limited correction (BLAMP) of the kinks those changes cause.

#include <cstddef>

namespace quiltra {

// Times in seconds become one-pole coefficients in place: 1 - exp(-1 / (rate * t)), with the
// single-precision polynomial exponential. A time of 0 gives 1, an infinite time 0.
void timesToCoefficients(float* times, int frames, float sampleRate) noexcept;

struct EnvelopeBLAMP
{
    float E[4] = {-45.0f, -45.0f, -45.0f, -45.0f}; // envelope history, E[0] the newest
    float v[4] = {};                                // correction history, v[0] the newest
    float sampleRate = 0.0f;
    float previousCoefficient = 0.5f;

    // Restarts the histories for this rate.
    void initialize(float rate) noexcept;

    // One envelope value per input sample, three samples late plus the correction. Both time arrays
    // are turned into coefficients in place. Audio thread.
    void nextBuffer(const float* input, float* output, float* attackTimes, float* releaseTimes, int frames) noexcept;
};

} // namespace quiltra
