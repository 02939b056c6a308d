/*
 * Forwards each controller query or setting to one of three host interface versions through
 * callSlot. Version 1 calls return AAX_ERROR_NULL_OBJECT when that version is missing, while
 * version 2 and 3 calls return AAX_ERROR_UNIMPLEMENTED. A caller can therefore tell an absent
 * controller from an older host, or check hasVersion beforehand.
 */
#pragma once
// AAX_VController: the plug-in's way to the host's controller (sample rate, stem formats, latency,
// meters, notifications). Asks the host for each controller version it knows and answers a fixed
// status where the host lacks one. A plain object owned by whoever made it.

#include "nemra/aax/aax.h"
#include "nemra/aax/aax_uids.h"

namespace nemra::aax {

class AAX_VController
{
public:
    // The host unknown may be null: then every version stays null.
    explicit AAX_VController(IACFUnknown* host) noexcept;
    ~AAX_VController() noexcept;
    AAX_VController(const AAX_VController&) = delete;
    AAX_VController& operator=(const AAX_VController&) = delete;

    AAX_Result GetEffectID(void* effectID) const noexcept { return v1(3, effectID); }
    AAX_Result GetSampleRate(AAX_CSampleRate* rate) const noexcept { return v1(4, rate); }
    AAX_Result GetInputStemFormat(AAX_EStemFormat* format) const noexcept { return v1(5, format); }
    AAX_Result GetOutputStemFormat(AAX_EStemFormat* format) const noexcept { return v1(6, format); }
    AAX_Result GetSignalLatency(int32_t* samples) const noexcept { return v1(7, samples); }
    AAX_Result GetCycleCount(int32_t field, int32_t* count) const noexcept { return v1(8, field, count); }
    AAX_Result GetTODLocation(int64_t* location) const noexcept { return v1(9, location); }
    AAX_Result SetSignalLatency(int32_t samples) const noexcept { return v1(10, samples); }
    AAX_Result SetCycleCount(int32_t* selectors, int32_t* counts, int32_t number) const noexcept { return v1(11, selectors, counts, number); }
    AAX_Result PostPacket(AAX_CFieldIndex field, const void* payload, uint32_t size) const noexcept { return v1(12, field, payload, size); }
    AAX_Result SendNotification(AAX_CTypeID type, const void* data, uint32_t size) const noexcept { return v2(20, type, data, size); }
    // The payload-free form uses the same slot with a null pointer and size 0, cast so the
    // argument types match the three-argument call.
    AAX_Result SendNotification(AAX_CTypeID type) const noexcept { return v2(20, type, static_cast<const void*>(nullptr), uint32_t(0)); }
    AAX_Result GetCurrentMeterValue(AAX_CTypeID meter, float* value) const noexcept { return v1(13, meter, value); }
    AAX_Result GetMeterPeakValue(AAX_CTypeID meter, float* value) const noexcept { return v1(14, meter, value); }
    AAX_Result ClearMeterPeakValue(AAX_CTypeID meter) const noexcept { return v1(15, meter); }
    // Slot numbers don't follow declaration order: GetMeterCount uses 18, while GetMeterClipped
    // and ClearMeterClipped use 16 and 17. Each slot must stay with its method when lines move.
    AAX_Result GetMeterCount(uint32_t* count) const noexcept { return v1(18, count); }
    AAX_Result GetMeterClipped(AAX_CTypeID meter, AAX_CBoolean* clipped) const noexcept { return v1(16, meter, clipped); }
    AAX_Result ClearMeterClipped(AAX_CTypeID meter) const noexcept { return v1(17, meter); }
    AAX_Result GetNextMIDIPacket(AAX_CFieldIndex* port, void* packet) const noexcept { return v1(19, port, packet); }
    AAX_Result GetHybridSignalLatency(int32_t* samples) const noexcept { return v2(21, samples); }
    // Unlike the other version 2 calls, this one also writes 0 to a non-null timestamp when
    // version 2 is missing, so a caller that ignores the status still reads a defined value.
    AAX_Result GetCurrentAutomationTimestamp(uint32_t* timestamp) const noexcept
    {
        if (_v2 == nullptr)
        {
            if (timestamp != nullptr)
                *timestamp = 0;
            return AAX_ERROR_UNIMPLEMENTED;
        }
        return callSlot<AAX_Result>(_v2, 22, timestamp);
    }
    AAX_Result GetHostName(void* name) const noexcept { return v2(23, name); }
    // The target platform and AudioSuite queries need version 3; older hosts return
    // AAX_ERROR_UNIMPLEMENTED.
    AAX_Result GetPlugInTargetPlatform(int32_t* platform) const noexcept { return v3(24, platform); }
    AAX_Result GetIsAudioSuite(AAX_CBoolean* audioSuite) const noexcept { return v3(25, audioSuite); }

    // Any number other than 1 or 2 checks version 3, so hasVersion(0) and hasVersion(4) both
    // report on version 3.
    bool hasVersion(int version) const noexcept { return (version == 1 ? _v1 : version == 2 ? _v2 : _v3) != nullptr; }
    // Returns the held factory pointer without adding a reference; it stays null unless the
    // constructor set it.
    IACFUnknown* componentFactory() const noexcept { return _factory; }

private:
    template <class... A>
    AAX_Result v1(int slot, A... a) const noexcept
    {
        return _v1 != nullptr ? callSlot<AAX_Result>(_v1, slot, a...) : AAX_ERROR_NULL_OBJECT;
    }
    template <class... A>
    AAX_Result v2(int slot, A... a) const noexcept
    {
        return _v2 != nullptr ? callSlot<AAX_Result>(_v2, slot, a...) : AAX_ERROR_UNIMPLEMENTED;
    }
    template <class... A>
    AAX_Result v3(int slot, A... a) const noexcept
    {
        return _v3 != nullptr ? callSlot<AAX_Result>(_v3, slot, a...) : AAX_ERROR_UNIMPLEMENTED;
    }

    IACFUnknown* _v1 = nullptr;
    IACFUnknown* _v2 = nullptr;
    IACFUnknown* _v3 = nullptr;
    IACFUnknown* _factory = nullptr;
};

} // namespace nemra::aax
