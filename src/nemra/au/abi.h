#pragma once
// Our own declarations of the Audio Unit (version 2) binary interface on 64-bit macOS as the client
// uses it: the Component Manager and Audio Unit selectors, property IDs, scopes, status codes, render
// flags and the records hosts exchange with the unit, laid out as LP64 lays them out. Written from
// the published facts (numbers and layouts); the host tool keeps its own, separate declarations so
// that a slip here is not mirrored on the other side.

#include <cstddef>
#include <cstdint>

#include "dynbind/carbon/corefoundation.h"

namespace nemra::au {

// Component Manager selectors (negative) and the Audio Unit and MusicDevice selectors.
inline constexpr int16_t kComponentOpenSelect = -1;
inline constexpr int16_t kComponentCloseSelect = -2;
inline constexpr int16_t kComponentCanDoSelect = -3;
inline constexpr int16_t kComponentVersionSelect = -4;
inline constexpr int16_t kAudioUnitInitializeSelect = 1;
inline constexpr int16_t kAudioUnitUninitializeSelect = 2;
inline constexpr int16_t kAudioUnitGetPropertyInfoSelect = 3;
inline constexpr int16_t kAudioUnitGetPropertySelect = 4;
inline constexpr int16_t kAudioUnitSetPropertySelect = 5;
inline constexpr int16_t kAudioUnitGetParameterSelect = 6;
inline constexpr int16_t kAudioUnitSetParameterSelect = 7;
inline constexpr int16_t kAudioUnitResetSelect = 9;
inline constexpr int16_t kAudioUnitAddPropertyListenerSelect = 0x0A;
inline constexpr int16_t kAudioUnitRemovePropertyListenerSelect = 0x0B;
inline constexpr int16_t kAudioUnitRenderSelect = 0x0E;
inline constexpr int16_t kAudioUnitAddRenderNotifySelect = 0x0F;
inline constexpr int16_t kAudioUnitRemoveRenderNotifySelect = 0x10;
inline constexpr int16_t kAudioUnitScheduleParametersSelect = 0x11;
inline constexpr int16_t kAudioUnitRemovePropertyListenerWithUserDataSelect = 0x12;
inline constexpr int16_t kMusicDeviceMIDIEventSelect = 0x101;
inline constexpr int16_t kMusicDeviceSysExSelect = 0x102;
inline constexpr int16_t kMusicDevicePrepareInstrumentSelect = 0x103;
inline constexpr int16_t kMusicDeviceReleaseInstrumentSelect = 0x104;
inline constexpr int16_t kMusicDeviceStartNoteSelect = 0x105;
inline constexpr int16_t kMusicDeviceStopNoteSelect = 0x106;
inline constexpr int16_t kAudioUnitCarbonViewCreateSelect = 0x301;

// Status codes.
inline constexpr int32_t badComponentSelector = static_cast<int32_t>(0x80008002u);
inline constexpr int32_t coreFoundationUnknownErr = -4960;
inline constexpr int32_t kAudioUnitErr_InvalidProperty = -10879;
inline constexpr int32_t kAudioUnitErr_InvalidParameter = -10878;
inline constexpr int32_t kAudioUnitErr_InvalidElement = -10877;
inline constexpr int32_t kAudioUnitErr_TooManyFramesToProcess = -10874;
inline constexpr int32_t kAudioUnitErr_FormatNotSupported = -10868;
inline constexpr int32_t kAudioUnitErr_InvalidScope = -10866;
inline constexpr int32_t kAudioUnitErr_PropertyNotWritable = -10865;
inline constexpr int32_t kAudioUnitErr_InvalidPropertyValue = -10851;
inline constexpr int32_t kAudioUnitErr_PropertyNotInUse = -10850;

// Scopes.
inline constexpr uint32_t kAudioUnitScope_Global = 0;
inline constexpr uint32_t kAudioUnitScope_Input = 1;
inline constexpr uint32_t kAudioUnitScope_Output = 2;

// Property IDs.
inline constexpr uint32_t kAudioUnitProperty_ClassInfo = 0;
inline constexpr uint32_t kAudioUnitProperty_MakeConnection = 1;
inline constexpr uint32_t kAudioUnitProperty_SampleRate = 2;
inline constexpr uint32_t kAudioUnitProperty_ParameterList = 3;
inline constexpr uint32_t kAudioUnitProperty_ParameterInfo = 4;
inline constexpr uint32_t kAudioUnitProperty_FastDispatch = 5;
inline constexpr uint32_t kAudioUnitProperty_StreamFormat = 8;
inline constexpr uint32_t kAudioUnitProperty_ElementCount = 11;
inline constexpr uint32_t kAudioUnitProperty_Latency = 12;
inline constexpr uint32_t kAudioUnitProperty_SupportedNumChannels = 13;
inline constexpr uint32_t kAudioUnitProperty_MaximumFramesPerSlice = 14;
inline constexpr uint32_t kAudioUnitProperty_ParameterValueStrings = 16;
inline constexpr uint32_t kAudioUnitProperty_GetUIComponentList = 18;
inline constexpr uint32_t kAudioUnitProperty_TailTime = 20;
inline constexpr uint32_t kAudioUnitProperty_BypassEffect = 21;
inline constexpr uint32_t kAudioUnitProperty_LastRenderError = 22;
inline constexpr uint32_t kAudioUnitProperty_SetRenderCallback = 23;
inline constexpr uint32_t kAudioUnitProperty_FactoryPresets = 24;
inline constexpr uint32_t kAudioUnitProperty_HostCallbacks = 27;
inline constexpr uint32_t kAudioUnitProperty_CurrentPreset = 28;
inline constexpr uint32_t kAudioUnitProperty_ElementName = 30;
inline constexpr uint32_t kAudioUnitProperty_CocoaUI = 31;
inline constexpr uint32_t kAudioUnitProperty_SupportedChannelLayoutTags = 32;
inline constexpr uint32_t kAudioUnitProperty_ParameterStringFromValue = 33;
inline constexpr uint32_t kAudioUnitProperty_ParameterIDName = 34;
inline constexpr uint32_t kAudioUnitProperty_ParameterClumpName = 35;
inline constexpr uint32_t kAudioUnitProperty_PresentPreset = 36;
inline constexpr uint32_t kAudioUnitProperty_OfflineRender = 37;
inline constexpr uint32_t kAudioUnitProperty_ParameterValueFromString = 38;
inline constexpr uint32_t kAudioUnitProperty_AUHostIdentifier = 46;
inline constexpr uint32_t kMusicDeviceProperty_InstrumentCount = 1000;

// Render action flags.
inline constexpr uint32_t kAudioUnitRenderAction_PreRender = 1u << 2;
inline constexpr uint32_t kAudioUnitRenderAction_PostRender = 1u << 3;

// Time stamp flags.
inline constexpr uint32_t kAudioTimeStampSampleTimeValid = 1u << 0;

// Stream formats.
inline constexpr uint32_t kAudioFormatLinearPCM = 0x6C70636Du; // 'lpcm'
inline constexpr uint32_t kAudioFormatFlagIsFloat = 1u << 0;
inline constexpr uint32_t kAudioFormatFlagIsPacked = 1u << 3;
inline constexpr uint32_t kAudioFormatFlagIsNonInterleaved = 1u << 5;

// Channel layout tags: the layout in the high half, the channel count in the low half.
inline constexpr uint32_t kAudioChannelLayoutTag_Mono = (100u << 16) | 1u;
inline constexpr uint32_t kAudioChannelLayoutTag_Stereo = (101u << 16) | 2u;
inline constexpr uint32_t kAudioChannelLayoutTag_Unknown = 0xFFFF0000u;

// Parameter-info flags.
inline constexpr uint32_t kAudioUnitParameterFlag_CFNameRelease = 1u << 4;
inline constexpr uint32_t kAudioUnitParameterFlag_HasCFNameString = 1u << 27;
inline constexpr uint32_t kAudioUnitParameterFlag_IsReadable = 1u << 30;
inline constexpr uint32_t kAudioUnitParameterFlag_IsWritable = 1u << 31;

// Parameter event types: scheduled (AudioUnitParameterEvent) and notified (AudioUnitEvent).
inline constexpr uint32_t kParameterEvent_Immediate = 1;
inline constexpr uint32_t kAudioUnitEvent_ParameterValueChange = 0;
inline constexpr uint32_t kAudioUnitEvent_BeginParameterChangeGesture = 1;
inline constexpr uint32_t kAudioUnitEvent_EndParameterChangeGesture = 2;

// The view component type of GetUIComponentList.
inline constexpr uint32_t kAudioUnitCarbonViewComponentType = 0x61757677u; // 'auvw'

// The parameter block of a component call (ComponentParameters): the selector at byte 2; a 64-bit
// host puts the instance at byte 8 and then the parameters in order, one 8-byte word each.
inline constexpr size_t kComponentSelectorOffset = 2;
inline constexpr size_t kComponentInstanceOffset = 8;
inline constexpr size_t kComponentFirstParameterOffset = 16;

// The Carbon view's create block, as the view component reads it: Apple's 2-byte-packed glue record,
// the parameters in reverse order after the 4-byte head, with no padding and no instance word.
#pragma pack(push, 2)
struct AudioUnitCarbonViewCreateGluePB
{
    uint8_t flags;
    uint8_t paramSize;
    int16_t what;
    void** outControl;
    const void* inSize;
    const void* inLocation;
    void* inParentControl;
    void* inWindow;
    void* inAudioUnit;
    void* inView;
};
#pragma pack(pop)
static_assert(offsetof(AudioUnitCarbonViewCreateGluePB, outControl) == 4 &&
              offsetof(AudioUnitCarbonViewCreateGluePB, inSize) == 12 &&
              offsetof(AudioUnitCarbonViewCreateGluePB, inLocation) == 20 &&
              offsetof(AudioUnitCarbonViewCreateGluePB, inParentControl) == 28 &&
              offsetof(AudioUnitCarbonViewCreateGluePB, inWindow) == 36 &&
              offsetof(AudioUnitCarbonViewCreateGluePB, inAudioUnit) == 44 &&
              offsetof(AudioUnitCarbonViewCreateGluePB, inView) == 52 && sizeof(AudioUnitCarbonViewCreateGluePB) == 60);

struct AudioBuffer
{
    uint32_t numberChannels;
    uint32_t dataByteSize;
    void* data;
};
static_assert(sizeof(AudioBuffer) == 16 && offsetof(AudioBuffer, data) == 8);
struct AudioBufferList
{
    uint32_t numberBuffers;
    AudioBuffer buffers[1];
};
static_assert(sizeof(AudioBufferList) == 24 && offsetof(AudioBufferList, buffers) == 8);
struct AudioTimeStamp
{
    double sampleTime;
    uint64_t hostTime;
    double rateScalar;
    uint64_t wordClockTime;
    uint8_t smpte[24];
    uint32_t flags;
    uint32_t reserved;
};
static_assert(sizeof(AudioTimeStamp) == 64 && offsetof(AudioTimeStamp, flags) == 56);

using AURenderCallback = int32_t (*)(void*, uint32_t*, const AudioTimeStamp*, uint32_t, uint32_t, AudioBufferList*);
// The fast-dispatch render procedure: the component's storage in place of the callback's refCon.
using AudioUnitRenderProc = int32_t (*)(void*, uint32_t*, const AudioTimeStamp*, uint32_t, uint32_t, AudioBufferList*);
using AudioUnitPropertyListenerProc = void (*)(void*, void*, uint32_t, uint32_t, uint32_t);
using TransportStateProc = int32_t (*)(void*, uint8_t*, uint8_t*, double*, uint8_t*, double*, double*);
using BeatAndTempoProc = int32_t (*)(void*, double*, double*);

// The host's callback record in its longest form; hosts built on older systems pass the first 32 bytes.
struct HostCallbackInfo
{
    void* hostUserData = nullptr;
    BeatAndTempoProc beatAndTempoProc = nullptr;
    void* musicalTimeLocationProc = nullptr;
    TransportStateProc transportStateProc = nullptr;
    void* transportStateProc2 = nullptr;
};
static_assert(sizeof(HostCallbackInfo) == 40 && offsetof(HostCallbackInfo, transportStateProc) == 24);

struct AURenderCallbackStruct
{
    AURenderCallback inputProc;
    void* inputProcRefCon;
};
static_assert(sizeof(AURenderCallbackStruct) == 16);

struct AudioUnitParameterInfo
{
    char name[52];
    const void* unitName;
    uint32_t clumpID;
    const dynbind::CFString* cfNameString;
    uint32_t unit;
    float minValue, maxValue, defaultValue;
    uint32_t flags;
};
static_assert(sizeof(AudioUnitParameterInfo) == 104 && offsetof(AudioUnitParameterInfo, unitName) == 56 &&
              offsetof(AudioUnitParameterInfo, cfNameString) == 72 && offsetof(AudioUnitParameterInfo, unit) == 80 &&
              offsetof(AudioUnitParameterInfo, flags) == 96);

struct AudioStreamBasicDescription
{
    double sampleRate;
    uint32_t formatID, formatFlags, bytesPerPacket, framesPerPacket, bytesPerFrame, channelsPerFrame,
        bitsPerChannel, reserved;
};
static_assert(sizeof(AudioStreamBasicDescription) == 40 && offsetof(AudioStreamBasicDescription, channelsPerFrame) == 28);

struct AudioUnitConnection
{
    void* sourceUnit;
    uint32_t sourceOutputNumber;
    uint32_t destInputNumber;
};
static_assert(sizeof(AudioUnitConnection) == 16 && offsetof(AudioUnitConnection, destInputNumber) == 12);

struct AudioUnitParameterStringFromValue
{
    uint32_t paramID;
    const float* value;
    dynbind::CFStringRef outString;
};
static_assert(sizeof(AudioUnitParameterStringFromValue) == 24 && offsetof(AudioUnitParameterStringFromValue, outString) == 16);

struct AudioUnitParameterNameInfo
{
    uint32_t id;
    int32_t desiredLength;
    dynbind::CFStringRef outName;
};
static_assert(sizeof(AudioUnitParameterNameInfo) == 16 && offsetof(AudioUnitParameterNameInfo, outName) == 8);

struct AudioUnitParameterValueFromString
{
    uint32_t paramID;
    dynbind::CFStringRef string;
    float outValue;
};
static_assert(sizeof(AudioUnitParameterValueFromString) == 24 && offsetof(AudioUnitParameterValueFromString, outValue) == 16);

// Properties 28 and 36.
struct AUPreset
{
    int32_t presetNumber;
    dynbind::CFStringRef presetName;
};
static_assert(sizeof(AUPreset) == 16 && offsetof(AUPreset, presetName) == 8);

// Property 46.
struct AUHostVersionIdentifier
{
    dynbind::CFStringRef hostName;
    uint32_t hostVersion;
};
static_assert(sizeof(AUHostVersionIdentifier) == 16 && offsetof(AUHostVersionIdentifier, hostVersion) == 8);

// A parameter event as notified to listeners: the type, then the AudioUnitParameter.
struct AudioUnitEvent
{
    uint32_t eventType;
    void* unit;
    uint32_t parameterID;
    uint32_t scope;
    uint32_t element;
};
static_assert(sizeof(AudioUnitEvent) == 32 && offsetof(AudioUnitEvent, unit) == 8 &&
              offsetof(AudioUnitEvent, parameterID) == 16 && offsetof(AudioUnitEvent, element) == 24);

// A scheduled parameter event (ScheduleParameters); an immediate one has its frame offset and value
// at bytes 16 and 20, a ramp its own fields there.
struct AudioUnitParameterEvent
{
    uint32_t scope;
    uint32_t element;
    uint32_t parameter;
    uint32_t eventType;
    uint32_t bufferOffset;
    float value;
    uint32_t rampTail[2];
};
static_assert(sizeof(AudioUnitParameterEvent) == 32 && offsetof(AudioUnitParameterEvent, parameter) == 8 &&
              offsetof(AudioUnitParameterEvent, eventType) == 12 && offsetof(AudioUnitParameterEvent, value) == 20);

// The note parameters of StartNote: an argument count, then pitch and velocity.
struct MusicDeviceNoteParams
{
    uint32_t argCount;
    float pitch;
    float velocity;
};
static_assert(offsetof(MusicDeviceNoteParams, pitch) == 4 && offsetof(MusicDeviceNoteParams, velocity) == 8);

// The Cocoa view record of property 31: the bundle URL, then one class name.
struct AudioUnitCocoaViewInfo
{
    const void* bundleLocation;
    dynbind::CFStringRef className;
};
static_assert(sizeof(AudioUnitCocoaViewInfo) == 16);

} // namespace nemra::au
