#pragma once
// What the audio entries of every format share: the floating-point guard around each audio call, the
// bypass delay line, which keeps a bypassed plug-in in time with the latency it reports, the record of
// the settings the client was last reset with, and the channel scratch buffers.

#include <cstdint>

#include "nemra/core/fpcontrol.h"
#include "nemra/core/vec.h"

namespace nemra {

// Guard around the body of an audio entry (process, render): flush-to-zero and denormals-are-zero on,
// all exceptions masked, rounding to nearest, whatever the host left in the processor, so every
// format renders the same bits and denormals never slow the audio thread. The caller's words come
// back when the scope ends. No CPU identification: a set-up entry has done it.
class AudioEntryScope
{
public:
    AudioEntryScope() noexcept : _guard(withoutCpuid) {}
    AudioEntryScope(const AudioEntryScope&) = delete;
    AudioEntryScope& operator=(const AudioEntryScope&) = delete;

private:
    HostEntryScope _guard;
};

// The inputs delayed by the effect's latency, per channel. Every block's inputs go in, bypassed or
// not, so that switching bypass on plays the input from exactly one latency ago; while bypassed the
// outputs read the line, and the effect goes on running on the same inputs with its output
// discarded, so switching bypass off continues the effect's own output without a seam. The reported
// latency therefore never changes with bypass.
//
// Storage is made by reset (and by reserve for a longer block); write and read never allocate.
class BypassLine
{
public:
    BypassLine() noexcept = default;
    ~BypassLine() noexcept;
    BypassLine(const BypassLine&) = delete;
    BypassLine& operator=(const BypassLine&) = delete;

    // Audio thread, at the effect's reset; allocates only when the channel count or the line's length
    // changes. Forgets what the line held: it reads silence until the latency has passed, as the reset
    // effect does.
    void reset(int channels, int latency, int maxFrames) noexcept;

    // Audio thread, for a block longer than reset announced (allocates only when it must grow). What
    // the line holds is kept.
    void reserve(int maxFrames) noexcept;

    // Audio thread. Takes the block's inputs: call before the block's outputs are written, as hosts
    // may hand the same buffer for both. A null pointer, or a channel at or past numInputs, is silence.
    // frames must not exceed the frames reset or reserve made room for.
    void write(const float* const* inputs, int numInputs, int frames) noexcept;

    // Audio thread. Writes the inputs of the block just written, delayed by the latency, to the
    // outputs; outputs past the line's channels are silent, null ones are skipped.
    void read(float* const* outputs, int numOutputs, int frames) noexcept;

    int channels() const noexcept { return static_cast<int>(_lines.length); }
    int latency() const noexcept { return _latency; }
    int maxFrames() const noexcept { return _capacity - _latency; }

private:
    void release() noexcept;

    Buffer<Buffer<float>> _lines;
    int _latency = 0;
    int _capacity = 0; // samples per channel: latency + the longest block
    int _writeAt = 0;  // where the next sample goes
};

// The settings a client is reset with. A NaN rate never equals anything, so it always asks for a reset.
struct AudioSettings
{
    float sampleRate = __builtin_nanf("");
    int32_t maxFrames = -1;
    int32_t inputs = -1;
    int32_t outputs = -1;
};

// What the client was last reset with: an audio entry resets the client only when the rate, the
// maximum block or a channel count changed, or a reset was asked for.
class AppliedSettings
{
public:
    // Audio thread. True when a reset is due (forced, or now differs from what was applied); now is
    // then recorded as applied.
    bool update(const AudioSettings& now, bool forced) noexcept;
    const AudioSettings& applied() const noexcept { return _applied; }

private:
    AudioSettings _applied; // nothing yet: the first update resets
};

// Per-channel sample buffers that only grow: each channel starts on a 64-byte boundary, new storage
// is zero-filled, and running out of memory stops with the out-of-memory handler rather than leaving
// a null buffer. Growing allocates: a format grows its scratch at set-up or where it resets.
class ChannelScratch
{
public:
    ChannelScratch() noexcept = default;
    ~ChannelScratch() noexcept;
    ChannelScratch(const ChannelScratch&) = delete;
    ChannelScratch& operator=(const ChannelScratch&) = delete;

    // Set-up. Makes room for channels buffers of frames samples each (allocates).
    ChannelScratch(int channels, int frames) noexcept;

    // Makes every channel hold at least frames samples; allocates only to grow, and what the buffers
    // held is then not kept (they read zero).
    void reserve(int frames) noexcept;

    float* channel(int c) const noexcept { return _block.ptr + static_cast<size_t>(c) * _stride; }
    int channels() const noexcept { return _channels; }
    int frames() const noexcept { return _frames; }

private:
    Buffer<float> _block;
    size_t _stride = 0; // samples from one channel to the next
    int _channels = 0;
    int _frames = 0;
};

} // namespace nemra
