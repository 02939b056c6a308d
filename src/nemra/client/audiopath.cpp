/*
 * Helpers for a client's audio path. BypassLine keeps one ring per channel that delays dry input
 * by the plugin's latency: reset sizes and clears it, each block is written and then read back the
 * latency later, and reserve grows it for larger blocks while keeping the samples still to be
 * read. AppliedSettings remembers the last applied audio settings and reports when new ones
 * differ. ChannelScratch owns one zeroed, 64-byte-aligned block split into equal per-channel
 * strides.
 */
#include "nemra/client/audiopath.h"

#include <cstring>

#include "nemra/core/nogc.h"

namespace nemra {

namespace {

// Copies n samples out of a ring of `capacity` starting at `from`, wrapping once.
void copyOutOfRing(float* to, const float* ring, int capacity, int from, int n) noexcept
{
    // first is the run up to the ring's end, and any rest wraps to index 0; e.g. capacity 8, from
    // 6 and n 4 copy slots 6 and 7, then 0 and 1. n must not exceed capacity.
    const int first = capacity - from < n ? capacity - from : n;
    std::memcpy(to, ring + from, sizeof(float) * static_cast<size_t>(first));
    if (n > first)
        std::memcpy(to + first, ring, sizeof(float) * static_cast<size_t>(n - first));
}

void copyIntoRing(float* ring, int capacity, int at, const float* from, int n) noexcept
{
    // The same split as copyOutOfRing, writing instead; n must not exceed capacity, or the wrapped
    // part would run past the ring.
    const int first = capacity - at < n ? capacity - at : n;
    std::memcpy(ring + at, from, sizeof(float) * static_cast<size_t>(first));
    if (n > first)
        std::memcpy(ring, from + first, sizeof(float) * static_cast<size_t>(n - first));
}

void zeroRing(float* ring, int capacity, int at, int n) noexcept
{
    const int first = capacity - at < n ? capacity - at : n;
    std::memset(ring + at, 0, sizeof(float) * static_cast<size_t>(first));
    if (n > first)
        std::memset(ring, 0, sizeof(float) * static_cast<size_t>(n - first));
}

} // namespace

BypassLine::~BypassLine() noexcept
{
    release();
}

// Frees every line and the line array, then zeroes the sizes so that write does nothing until the
// next reset.
void BypassLine::release() noexcept
{
    for (Buffer<float>& line : _lines)
        resizeBuffer(line, 0);
    resizeBuffer(_lines, 0);
    _latency = 0;
    _capacity = 0;
    _writeAt = 0;
}

void BypassLine::reset(int channels, int latency, int maxFrames) noexcept
{
    if (channels < 0)
        channels = 0;
    latency = latency > 0 ? latency : 0;
    // Room for the latency plus one block; a block size of zero or less still leaves one slot.
    // E.g. latency 3 and maxFrames 5 give 8.
    const int capacity = latency + (maxFrames > 0 ? maxFrames : 1);
    // A reset at unchanged sizes keeps the lines and only clears them: nothing is allocated.
    if (channels != this->channels() || capacity != _capacity)
    {
        release();
        if (channels > 0)
        {
            resizeBuffer(_lines, static_cast<size_t>(channels));
            if (_lines.ptr == nullptr)
                onOutOfMemory();
            for (Buffer<float>& line : _lines)
            {
                // Each line starts empty before it is sized.
                line = Buffer<float>{};
                resizeBuffer(line, static_cast<size_t>(capacity));
                if (line.ptr == nullptr)
                    onOutOfMemory();
            }
        }
    }
    // Every reset, whether it reallocated or not, leaves every line silent and the write position
    // at 0, so the first latency's worth of samples read out are zeros.
    for (Buffer<float>& line : _lines)
        std::memset(line.ptr, 0, sizeof(float) * static_cast<size_t>(capacity));
    _latency = latency;
    _capacity = capacity;
    _writeAt = 0;
}

void BypassLine::reserve(int maxFrames) noexcept
{
    // Only grows: the room past the latency must hold the new block.
    if (maxFrames <= _capacity - _latency)
        return;
    // Only the last latency's worth of samples is ever read again: it moves to the start.
    const int capacity = _latency + maxFrames;
    // The start of the last latency samples written. E.g. capacity 8, latency 3 and writeAt 1 give
    // from 6, so slots 6, 7 and 0 move to 0, 1 and 2.
    const int from = (_writeAt - _latency + _capacity) % (_capacity > 0 ? _capacity : 1);
    for (Buffer<float>& line : _lines)
    {
        Buffer<float> grown;
        resizeBuffer(grown, static_cast<size_t>(capacity));
        if (grown.ptr == nullptr)
            onOutOfMemory();
        std::memset(grown.ptr, 0, sizeof(float) * static_cast<size_t>(capacity));
        copyOutOfRing(grown.ptr, line.ptr, _capacity, from, _latency);
        resizeBuffer(line, 0);
        line = grown;
    }
    _capacity = capacity;
    // Writing resumes just after the moved samples.
    _writeAt = _latency % capacity;
}

void BypassLine::write(const float* const* inputs, int numInputs, int frames) noexcept
{
    if (frames <= 0 || _capacity <= 0)
        return;
    // A block longer than the whole line leaves only its last samples in it.
    const int skip = frames > _capacity ? frames - _capacity : 0;
    const int n = frames - skip;
    for (int c = 0; c < channels(); ++c)
    {
        // A missing or null input writes silence, so that channel stays as far behind as the
        // others.
        const float* in = c < numInputs && inputs != nullptr ? inputs[c] : nullptr;
        float* ring = _lines[static_cast<size_t>(c)].ptr;
        if (in != nullptr)
            copyIntoRing(ring, _capacity, _writeAt, in + skip, n);
        else
            zeroRing(ring, _capacity, _writeAt, n);
    }
    _writeAt = (_writeAt + n) % _capacity;
}

void BypassLine::read(float* const* outputs, int numOutputs, int frames) noexcept
{
    if (frames <= 0 || outputs == nullptr)
        return;
    // The line holds the latency plus at most its block; anything older than that reads silence.
    const int room = _capacity - _latency;
    const int lost = frames > room ? frames - room : 0;
    const int n = frames - lost;
    // Reads the n frames just written, shifted back by the latency. E.g. capacity 8, latency 3,
    // then a reset and a write of 4: writeAt is 4, from is (4 - 4 - 3) mod 8 = 5, so out gets
    // slots 5, 6 and 7 (zeros) and then the first input sample.
    const int from = n > 0 ? ((_writeAt - n - _latency) % _capacity + _capacity) % _capacity : 0;
    for (int c = 0; c < numOutputs; ++c)
    {
        float* out = outputs[c];
        if (out == nullptr)
            continue;
        // Outputs past the line's channels get silence.
        if (c >= channels())
        {
            std::memset(out, 0, sizeof(float) * static_cast<size_t>(frames));
            continue;
        }
        std::memset(out, 0, sizeof(float) * static_cast<size_t>(lost));
        if (n > 0)
            copyOutOfRing(out + lost, _lines[static_cast<size_t>(c)].ptr, _capacity, from, n);
    }
}

bool AppliedSettings::update(const AudioSettings& now, bool forced) noexcept
{
    // forced reports a change even when every field matches.
    const bool changed = forced || !(now.sampleRate == _applied.sampleRate) || now.maxFrames != _applied.maxFrames ||
                         now.inputs != _applied.inputs || now.outputs != _applied.outputs;
    if (changed)
        _applied = now;
    return changed;
}

namespace {

constexpr size_t kScratchAlign = 64;
// 64 bytes hold 16 floats.
constexpr size_t kScratchAlignFloats = kScratchAlign / sizeof(float);

} // namespace

ChannelScratch::ChannelScratch(int channels, int frames) noexcept : _channels(channels > 0 ? channels : 0)
{
    reserve(frames);
}

ChannelScratch::~ChannelScratch() noexcept
{
    resizeBuffer(_block, 0, kScratchAlign);
}

void ChannelScratch::reserve(int frames) noexcept
{
    if (frames <= _frames)
        return;
    // Each channel's stride is rounded up to a multiple of 16 floats, so every channel starts
    // 64-byte aligned; e.g. 100 frames give a stride of 112.
    const size_t stride = (static_cast<size_t>(frames) + kScratchAlignFloats - 1) / kScratchAlignFloats * kScratchAlignFloats;
    const size_t channels = static_cast<size_t>(_channels);
    // With no channels nothing is allocated, but the stride and frame count are still recorded.
    if (channels != 0)
    {
        // Refuses a channel count times stride whose byte count would overflow size_t.
        if (stride > SIZE_MAX / sizeof(float) / channels)
            onOutOfMemory();
        resizeBuffer(_block, channels * stride, kScratchAlign);
        if (_block.ptr == nullptr)
            onOutOfMemory();
        // The whole block is zeroed after growing, so no earlier content survives.
        std::memset(_block.ptr, 0, sizeof(float) * _block.length);
    }
    _stride = stride;
    _frames = frames;
}

} // namespace nemra
