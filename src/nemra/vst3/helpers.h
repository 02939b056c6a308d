#pragma once
// The VST3 client's logic that holds no object state: text conversions, value mappings, bus and
// channel arithmetic, parameter queues and the component state stream. Kept apart from the client
// so that each rule can be tested on its own.

#include <cstddef>
#include <cstdint>

#include "nemra/core/vec.h"
#include "nemra/vst3/abi.h"

namespace nemra::vst3 {

// Widens single-byte text into UTF-16, one byte to one code unit, ending at the text's length or at
// a zero byte, cut to leave room for the terminator; the rest of the field is zero-filled.
void widenText(TChar* field, size_t fieldUnits, const char* text, size_t textLength) noexcept;

// Widens a fixed single-byte field (possibly without terminator) into a fixed UTF-16 field: cut to
// the field, zero-filled after the text.
void widenField(TChar* field, size_t fieldUnits, const char* text, size_t textSize) noexcept;

// Narrows UTF-16 to single bytes (each code unit keeps its low 8 bits), up to the first zero code unit
// or maxUnits units, cut to fit `size` bytes with a terminator. Returns the length written.
size_t narrowText(char* out, size_t size, const TChar* text, size_t maxUnits) noexcept;

// The host's name as single-byte text: code units above 126 read as '?', ending at the first zero code
// unit, cut to fit with a terminator, zero-filled after it.
void hostNameFromUtf16(char* out, size_t size, const TChar* name, size_t maxUnits) noexcept;

// Index of the preset that a normalised value selects among last + 1 presets:
// min(trunc((last + 1) * v), last); NaN and values at or below 0 give 0.
int32 presetIndexFromNormalized(double v, int32 last) noexcept;

// Channels of a speaker arrangement (its set bits).
int32 channelCountOf(SpeakerArrangement arrangement) noexcept;

// The arrangement of a bus of n channels as announced by the client: one bit per channel from bit 0.
SpeakerArrangement defaultArrangement(int32 channels) noexcept;

// Whether a new set-up rate asks for a latency restart: the rate is compared as it will be stored,
// narrowed to float, so a rate that float cannot hold exactly does not restart on every set-up.
bool latencyRestartNeeded(double newRate, float storedRate) noexcept;

// Tail in samples: (int)(rate * seconds + 0.5) in single precision; NaN, negative or out-of-range
// results give 0 or the largest count.
uint32 tailSamplesFor(float sampleRate, float seconds) noexcept;

// Channel count of the first bus of a process call's bus list; no bus, or a negative count, gives 0.
int32 firstBusChannelCount(const AudioBusBuffers* buses, int32 numBuses) noexcept;

// Channel c of the first bus (32-bit samples), or null when the host gave none.
Sample32* firstBusChannel(const AudioBusBuffers* buses, int32 numBuses, int32 c) noexcept;

// The first of a list of layouts whose counts equal (ins, outs), or -1.
template <class Layout>
int32 findLayout(const Layout* layouts, size_t count, int32 ins, int32 outs) noexcept
{
    for (size_t i = 0; i < count; ++i)
        if (layouts[i].inputCount == ins && layouts[i].outputCount == outs)
            return int32(i);
    return -1;
}

// The last point of a parameter queue: false for a null queue, a queue without points, or a point
// that cannot be read. Intermediate points are not used.
bool readLastPoint(IParamValueQueue* queue, ParamID* id, ParamValue* value) noexcept;

// Writes the component state: the version byte 0, the bypass byte, then the state chunk whole.
// kResultOk only when every byte was written.
tresult writeStateStream(IBStream* stream, bool bypass, const uint8_t* chunk, size_t chunkSize) noexcept;

// Reads the component state. bypassRead becomes 0 or 1 as soon as the bypass byte was read, -1
// before; the caller applies it only once the whole state has been taken. On kResultOk, chunk holds the rest of
// the stream (at least one byte, all of it read); the caller frees it with resizeBuffer(chunk, 0).
// A wrong version byte, a failed read, seek or tell, an empty rest or a short read give kResultFalse.
tresult readStateStream(IBStream* stream, int* bypassRead, Buffer<uint8_t>& chunk) noexcept;

} // namespace nemra::vst3
