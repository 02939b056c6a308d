/*
 * Holds the host transport's version 1 and 2 interfaces, each asked of the host unknown at
 * construction and released by the destructor. Each getter forwards to a fixed slot: 3 through 12
 * on the version 1 object, and 13 through 16 on the version 2 object, continuing the numbering.
 * The two fields are asked separately, so either may be null alone.
 */
#pragma once
// AAX_VTransport: the host's transport (tempo, play state, position), versions 1 and 2.

#include "nemra/aax/aax.h"
#include "nemra/aax/aax_uids.h"

namespace nemra::aax {

class AAX_VTransport
{
public:
    explicit AAX_VTransport(IACFUnknown* host) noexcept
    {
        // queryInto on a null host leaves both fields null, so every getter then fails.
        queryInto(host, IID_IAAXTransportV1, _v1);
        queryInto(host, IID_IAAXTransportV2, _v2);
    }
    ~AAX_VTransport() noexcept
    {
        releaseAndClear(_v2);
        releaseAndClear(_v1);
    }
    AAX_VTransport(const AAX_VTransport&) = delete;
    AAX_VTransport& operator=(const AAX_VTransport&) = delete;

    // Each getter writes through its pointer arguments and returns the host's result. When the
    // interface is missing, no call is made and the outputs are left untouched.
    AAX_Result GetCurrentTempo(double* bpm) const noexcept { return v1(3, bpm); }
    AAX_Result GetCurrentMeter(int32_t* numerator, int32_t* denominator) const noexcept { return v1(4, numerator, denominator); }
    AAX_Result IsTransportPlaying(bool* playing) const noexcept { return v1(5, playing); }
    AAX_Result GetCurrentTickPosition(int64_t* ticks) const noexcept { return v1(6, ticks); }
    AAX_Result GetCurrentLoopPosition(bool* looping, int64_t* start, int64_t* end) const noexcept { return v1(7, looping, start, end); }
    AAX_Result GetCurrentNativeSampleLocation(int64_t* location) const noexcept { return v1(8, location); }
    // sampleLocation is an input passed by value after the output pointer, in the operation's own
    // order.
    AAX_Result GetCustomTickPosition(int64_t* ticks, int64_t sampleLocation) const noexcept { return v1(9, ticks, sampleLocation); }
    AAX_Result GetBarBeatPosition(int32_t* bars, int32_t* beats, int64_t* displayTicks, int64_t sampleLocation) const noexcept
    {
        return v1(10, bars, beats, displayTicks, sampleLocation);
    }
    AAX_Result GetTicksPerQuarter(uint32_t* ticks) const noexcept { return v1(11, ticks); }
    AAX_Result GetCurrentTicksPerBeat(uint32_t* ticks) const noexcept { return v1(12, ticks); }
    AAX_Result GetTimelineSelectionStartPosition(int64_t* location) const noexcept { return v2(13, location); }
    AAX_Result GetTimeCodeInfo(int32_t* format, int32_t* offset) const noexcept { return v2(14, format, offset); }
    AAX_Result GetFeetFramesInfo(int32_t* format, int64_t* offset) const noexcept { return v2(15, format, offset); }
    AAX_Result IsMetronomeEnabled(int32_t* enabled) const noexcept { return v2(16, enabled); }

private:
    // Arguments keep the exact types of the wrapper's parameters, because callSlot builds the
    // called function type from them.
    template <class... A>
    AAX_Result v1(int slot, A... a) const noexcept
    {
        return _v1 != nullptr ? callSlot<AAX_Result>(_v1, slot, a...) : AAX_ERROR_NULL_OBJECT;
    }
    // A missing version 2 reports unimplemented, while a missing version 1 reports a null object.
    // This separates an older host from one without a transport.
    template <class... A>
    AAX_Result v2(int slot, A... a) const noexcept
    {
        return _v2 != nullptr ? callSlot<AAX_Result>(_v2, slot, a...) : AAX_ERROR_UNIMPLEMENTED;
    }

    IACFUnknown* _v1 = nullptr;
    IACFUnknown* _v2 = nullptr;
};

} // namespace nemra::aax
