/*
 * Holds the Audio Unit client's rules that depend only on their arguments. It decides which
 * selectors the unit answers and builds the one stream format the render uses. It checks a host's
 * format against a bus and against the render, and picks a bus's layout tag. It also decodes one
 * scheduled parameter event from a host array at any alignment and turns a note parameter into a
 * MIDI byte.
 */
#include "nemra/au/helpers.h"

#include <cmath>

namespace nemra::au {

int32_t canDoSelector(int16_t s, bool takesMidi) noexcept
{
    // Each range is inclusive at both ends; a selector outside all four ranges answers 0.
    if ((s >= kAudioUnitInitializeSelect && s <= kAudioUnitSetParameterSelect) ||
        (s >= kAudioUnitResetSelect && s <= kAudioUnitRemovePropertyListenerSelect) ||
        (s >= kAudioUnitRenderSelect && s <= kAudioUnitScheduleParametersSelect))
        return 1;
    if (s >= kMusicDeviceMIDIEventSelect && s <= kMusicDeviceStopNoteSelect)
        return takesMidi ? 1 : 0;
    return 0;
}

AudioStreamBasicDescription renderStreamFormat(double sampleRate, uint32_t channels) noexcept
{
    constexpr uint32_t flags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved;
    // In field order: the rate, linear PCM, the flags, 4 bytes per packet, 1 frame per packet, 4
    // bytes per frame, the channels, 32 bits and a reserved 0. Because channels are
    // non-interleaved, the byte counts cover a single channel.
    return {sampleRate, kAudioFormatLinearPCM, flags, 4, 1, 4, channels, 32, 0};
}

// A negative busChannels refuses every format. A 2-channel format on a 1-channel bus fails, and so
// does a 0-channel format on any bus.
bool streamFormatFitsBus(const AudioStreamBasicDescription& f, int32_t busChannels) noexcept
{
    // The count is compared unsigned: a count past 2^31 must not read as a negative one.
    return f.formatID == kAudioFormatLinearPCM &&
           (f.formatFlags & (kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked)) != 0 && f.channelsPerFrame >= 1 &&
           busChannels >= 0 && f.channelsPerFrame <= static_cast<uint32_t>(busChannels) &&
           !(f.sampleRate > 0.0 && !std::isfinite(f.sampleRate));
}

bool streamFormatRenderable(const AudioStreamBasicDescription& f) noexcept
{
    // The render hands out one buffer per channel, so 32-bit float alone is not enough; the
    // channels must also be non-interleaved.
    return (f.formatFlags & kAudioFormatFlagIsFloat) != 0 && (f.formatFlags & kAudioFormatFlagIsNonInterleaved) != 0 &&
           f.bitsPerChannel == 32 && f.bytesPerFrame == 4;
}

uint32_t channelLayoutTag(int32_t channels) noexcept
{
    return channels == 1   ? kAudioChannelLayoutTag_Mono
           : channels == 2 ? kAudioChannelLayoutTag_Stereo
                           : kAudioChannelLayoutTag_Unknown;
}

ScheduledParameter readScheduledParameter(const uint8_t* events, uint32_t index) noexcept
{
    // The stride is the struct size, and each field is copied from its offsetof position, so an
    // unaligned array reads correctly.
    const uint8_t* e = events + sizeof(AudioUnitParameterEvent) * index;
    uint32_t type;
    ScheduledParameter p;
    std::memcpy(&p.parameter, e + offsetof(AudioUnitParameterEvent, parameter), sizeof p.parameter);
    std::memcpy(&type, e + offsetof(AudioUnitParameterEvent, eventType), sizeof type);
    std::memcpy(&p.value, e + offsetof(AudioUnitParameterEvent, value), sizeof p.value);
    // Any other event type, such as a ramp, gives immediate false.
    p.immediate = type == kParameterEvent_Immediate;
    return p;
}

uint8_t midiDataByte(float v) noexcept
{
    // The negated comparison also sends NaN to 0. For example, 64.7 gives 64, 200 gives 127 and -3
    // gives 0.
    if (!(v > 0.0f))
        return 0;
    return v >= 127.0f ? 127 : static_cast<uint8_t>(v);
}

} // namespace nemra::au
