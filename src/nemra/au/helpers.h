#pragma once
// The Audio Unit client's logic that holds no object state: reading the host's parameter block, the
// stream-format checks, scheduled parameter events, note parameters as MIDI bytes, the selectors the
// unit answers and the reset word kept for a full queue. Kept apart from the client so that each rule
// can be tested on its own.

#include <cstdint>
#include <cstring>

#include "nemra/au/abi.h"
#include "nemra/core/fourcc.h"

namespace nemra::au {

// Parameter word i of a 64-bit host's block (the instance word not counted).
inline uint64_t blockWord(const uint8_t* block, int i) noexcept
{
    uint64_t w;
    std::memcpy(&w, block + kComponentFirstParameterOffset + 8 * i, sizeof w);
    return w;
}
template <class T>
T* blockPointer(const uint8_t* block, int i) noexcept
{
    return reinterpret_cast<T*>(static_cast<uintptr_t>(blockWord(block, i)));
}
// A narrow parameter sits at the start of its word: the low half on this little-endian target.
inline uint32_t blockU32(const uint8_t* block, int i) noexcept
{
    return static_cast<uint32_t>(blockWord(block, i));
}
inline float blockFloat(const uint8_t* block, int i) noexcept
{
    float f;
    std::memcpy(&f, block + kComponentFirstParameterOffset + 8 * i, sizeof f);
    return f;
}

// 1 when the unit answers the selector (CanDo), else 0; the MusicDevice ones only with MIDI input.
int32_t canDoSelector(int16_t selector, bool takesMidi) noexcept;

// The one stream form the render works on: linear PCM, 32-bit float, non-interleaved.
AudioStreamBasicDescription renderStreamFormat(double sampleRate, uint32_t channels) noexcept;

// A format a bus may take: linear PCM, float or packed, 1 to busChannels channels, and a rate that is
// finite or 0 or less (which leaves the rate as it is). The channel layout is checked apart.
bool streamFormatFitsBus(const AudioStreamBasicDescription& f, int32_t busChannels) noexcept;

// Whether the render can work on the format as it is: 32-bit float, non-interleaved channels.
bool streamFormatRenderable(const AudioStreamBasicDescription& f) noexcept;

// The layout tag of a bus of that many channels.
uint32_t channelLayoutTag(int32_t channels) noexcept;

// Event `index` of a host's ScheduleParameters array, which may lie at any alignment: its parameter
// and value, and whether it is immediate (ramps are not taken).
struct ScheduledParameter
{
    bool immediate;
    uint32_t parameter;
    float value;
};
ScheduledParameter readScheduledParameter(const uint8_t* events, uint32_t index) noexcept;

// A note parameter (pitch or velocity) as a MIDI data byte: truncated toward zero, clamped to 0 .. 127.
uint8_t midiDataByte(float v) noexcept;

// The most frames per slice the unit takes; a larger figure from the host is refused.
inline constexpr uint32_t kMaximumFramesLimit = 1u << 24;

} // namespace nemra::au
