#pragma once
// A ring of a power of two of samples that gives back what went in some samples earlier. Blocks of
// up to maxFrames go in whole. The first maxFrames places are repeated past the end, so that any
// maxFrames samples of the ring can be read in one run where they lie.

#include "nemra/core/vec.h"

namespace orvale {

struct DelayRing
{
    nemra::Buffer<float> data;
    int mask = 0;
    int maxFrames = 0;
    int delay = 0; // of process
    int index = 0;

    DelayRing() noexcept = default;
    ~DelayRing() noexcept { release(); }
    DelayRing(const DelayRing&) = delete;
    DelayRing& operator=(const DelayRing&) = delete;

    // Room for delays up to longestDelay, zeroed. Allocates.
    void initialize(int longestDelay, int maxFrames, int delaySamples) noexcept;
    void release() noexcept;
    // Zeroed again, as initialize leaves it. Allocates nothing.
    void clear() noexcept;
    // Appends a block of at most maxFrames; sample i goes to index + 1 + i.
    void write(const float* input, int frames) noexcept;
    // The samples of the block just written, delaySamples earlier, in place. delaySamples is at most
    // the longest delay of initialize.
    const float* read(int delaySamples) const noexcept { return data.ptr + ((index + 1 - delaySamples) & mask); }
    // After the block's reads.
    void advance(int frames) noexcept { index = (index + frames) & mask; }
    // write, read (delay) into output, advance. output may be input.
    void process(const float* input, float* output, int frames) noexcept;
};

} // namespace orvale
