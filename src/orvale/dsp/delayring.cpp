#include "orvale/dsp/delayring.h"

#include <cstring>

namespace orvale {

namespace {

constexpr size_t kAlign = 16; // SSE2 loads and stores

void copy(float* to, const float* from, int count) noexcept
{
    std::memcpy(to, from, sizeof(float) * static_cast<size_t>(count));
}

} // namespace

void DelayRing::initialize(int longestDelay, int frames, int delaySamples) noexcept
{
    // Room for the delay and a whole block: a block is written before it is read.
    int size = 1;
    while (size <= longestDelay + frames)
        size *= 2;
    nemra::resizeBuffer(data, static_cast<size_t>(size + frames), kAlign);
    mask = size - 1;
    maxFrames = frames;
    delay = delaySamples;
    clear();
}

void DelayRing::clear() noexcept
{
    if (data.ptr != nullptr)
        std::memset(data.ptr, 0, sizeof(float) * data.length);
    index = 0;
}

void DelayRing::release() noexcept
{
    nemra::resizeBuffer(data, 0, kAlign);
}

void DelayRing::write(const float* input, int frames) noexcept
{
    float* ring = data.ptr;
    const int size = mask + 1;
    const int w = (index + 1) & mask;
    const int first = frames < size - w ? frames : size - w;
    copy(ring + w, input, first);
    copy(ring, input + first, frames - first);
    // The repeated places: those of the first maxFrames that were written.
    if (w < maxFrames)
        copy(ring + size + w, input, (first < maxFrames - w ? first : maxFrames - w));
    if (frames > first)
        copy(ring + size, input + first, (frames - first < maxFrames ? frames - first : maxFrames));
}

void DelayRing::process(const float* input, float* output, int frames) noexcept
{
    write(input, frames);
    std::memcpy(output, read(delay), sizeof(float) * static_cast<size_t>(frames));
    advance(frames);
}

} // namespace orvale
