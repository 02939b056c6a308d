#pragma once
// AAX basic types, status numbers, stem formats and the records that cross between host and plug-in.

#include <cstddef>
#include <cstdint>

#include "nemra/aax/acf/acfbaseapi.h"
#include "nemra/core/fourcc.h"

namespace nemra::aax {

using AAX_Result = int32_t;
using AAX_CBoolean = uint8_t;
using AAX_CTypeID = uint32_t;
using AAX_CFieldIndex = uint32_t;
using AAX_CParamID = const char*;
using AAX_CSampleRate = float;
using AAX_CPropertyValue = int32_t;
using AAX_CSelector = uint32_t;
using AAX_EStemFormat = int32_t;

inline constexpr AAX_Result AAX_SUCCESS = 0;
inline constexpr AAX_Result AAX_ERROR_INVALID_PARAMETER_ID = -20001;
inline constexpr AAX_Result AAX_ERROR_INVALID_STRING_CONVERSION = -20002;
inline constexpr AAX_Result AAX_ERROR_NULL_OBJECT = -20004;
inline constexpr AAX_Result AAX_ERROR_INVALID_CHUNK_INDEX = -20006;
inline constexpr AAX_Result AAX_ERROR_INVALID_CHUNK_ID = -20007;
inline constexpr AAX_Result AAX_ERROR_UNIMPLEMENTED = -20009;
inline constexpr AAX_Result AAX_ERROR_INVALID_PARAMETER_INDEX = -20010;
inline constexpr AAX_Result AAX_ERROR_NOT_INITIALIZED = -20011;
inline constexpr AAX_Result AAX_ERROR_ARGUMENT_BUFFER_OVERFLOW = -20046;

// The plug-in category bits an effect descriptor is given (AddCategory).
enum AAX_EPlugInCategory : uint32_t
{
    AAX_ePlugInCategory_EQ = 0x0001,
    AAX_ePlugInCategory_Dynamics = 0x0002,
    AAX_ePlugInCategory_PitchShift = 0x0004,
    AAX_ePlugInCategory_Reverb = 0x0008,
    AAX_ePlugInCategory_Delay = 0x0010,
    AAX_ePlugInCategory_Modulation = 0x0020,
    AAX_ePlugInCategory_Harmonic = 0x0040,
    AAX_ePlugInCategory_SoundField = 0x0200,
    AAX_ePlugInCategory_SWGenerators = 0x0800,
    AAX_ePlugInCategory_Effect = 0x2000,
};

// The stem format of a channel count: the format number in the upper 16 bits, the count in the lower.
constexpr AAX_EStemFormat stemFormatFor(int channels) noexcept
{
    switch (channels)
    {
    case 1: return 0x1;
    case 2: return 0x10002;
    case 3: return 0x20003;
    case 4: return 0x40004;
    case 5: return 0x50005;
    case 6: return 0x60006;
    case 7: return 0x80007;
    case 8: return 0xC0008;
    default: return static_cast<AAX_EStemFormat>(0xFF9C0000u);
    }
}

// Property identifiers the description uses.
enum AAX_EProperty : int32_t
{
    AAX_eProperty_ManufacturerID = 11,
    AAX_eProperty_ProductID = 12,
    AAX_eProperty_PlugInID_Native = 13,
    AAX_eProperty_PlugInID_AudioSuite = 14,
    AAX_eProperty_PlugInID_TI = 15,
    AAX_eProperty_NativeProcessProc = 36,
    AAX_eProperty_NativeInstanceInitProc = 37,
    AAX_eProperty_NativeBackgroundProc = 38,
    AAX_eProperty_TIDLLFileName = 39,
    AAX_eProperty_TIProcessProcName = 40,
    AAX_eProperty_TIInstanceInitProcName = 41,
    AAX_eProperty_TIBackgroundProcName = 42,
    AAX_eProperty_InputStemFormat = 51,
    AAX_eProperty_OutputStemFormat = 52,
    AAX_eProperty_Constraint_NeverCache = 54,
    AAX_eProperty_LatencyContribution = 56,
    AAX_eProperty_CanBypass = 60,
    AAX_eProperty_UsesClientGUI = 118,
    AAX_eProperty_FirstScanned = 10,
    AAX_eProperty_LastScanned = 401,
};

// MIDI node kinds of the description.
enum AAX_EMIDINodeType : int32_t
{
    AAX_eMIDINodeType_LocalInput = 0,
    AAX_eMIDINodeType_Transport = 3,
};

// The host's size record: height first.
struct AAX_Point
{
    float vert;
    float horz;
};
static_assert(sizeof(AAX_Point) == 8);

// The host's chunk record: the size of the data, a header this object leaves alone, then the data.
struct AAX_SPlugInChunkHeader
{
    int32_t fSize;
    uint8_t header[52];
};
inline constexpr size_t kChunkDataOffset = 56;
static_assert(sizeof(AAX_SPlugInChunkHeader) == kChunkDataOffset);

// One MIDI packet as the host lays it out; the render reads the time stamp and the three bytes.
struct AAX_CMidiPacket
{
    uint32_t mTimestamp;
    uint32_t mLength;
    uint8_t mData[4];
    uint8_t mIsImmediate;
    uint8_t padding[3];
};
static_assert(sizeof(AAX_CMidiPacket) == 16 && offsetof(AAX_CMidiPacket, mData) == 8);

struct AAX_CMidiStream
{
    uint32_t mBufferSize;
    AAX_CMidiPacket* mBuffer;
};
static_assert(offsetof(AAX_CMidiStream, mBuffer) == 8);

// The context block of one instance: one pointer per field of the component description.
struct AAXRenderContext
{
    float* const* audioIn;      // field 0
    float* const* audioOut;     // field 1
    const int32_t* bufferLength; // field 2
    void* midiIn;               // field 3: the input MIDI node, or a placeholder
    void* placeholder4;         // field 4
    void* transportNode;        // field 5
    void* const* privateData;   // field 6: holds the instance's address
    void* placeholder7;         // field 7
};
static_assert(offsetof(AAXRenderContext, bufferLength) == 16);
static_assert(offsetof(AAXRenderContext, privateData) == 48);
static_assert(sizeof(AAXRenderContext) == 64);

// Context field indices.
enum : AAX_CFieldIndex
{
    kFieldAudioIn = 0,
    kFieldAudioOut = 1,
    kFieldBufferLength = 2,
    kFieldMidiIn = 3,
    kFieldPlaceholder4 = 4,
    kFieldTransport = 5,
    kFieldPrivateData = 6,
    kFieldPlaceholder7 = 7,
};

// The host's text object. It is not an unknown: slot 0 is its destructor, then the length, the
// maximum length, the text and the setter.
struct AAX_IString;

inline uint32_t stringLength(const AAX_IString* s) noexcept { return callSlot<uint32_t>(s, 1); }
inline const char* stringText(const AAX_IString* s) noexcept { return callSlot<const char*>(s, 3); }
// Hands a NUL-terminated text to the host; nothing for a null string object.
inline void setString(AAX_IString* s, const char* text) noexcept
{
    if (s != nullptr)
        callSlot<void>(s, 4, text);
}

// Procedures the description hands to the host.
using AAX_CProcessProc = void (*)(AAXRenderContext* const* first, const void* end);
using AAX_CInstanceInitProc = int32_t (*)(const void* context, int32_t action);
using AAX_CBackgroundProc = int32_t (*)();
using AAX_CCreateProc = IACFUnknown* (*)();

} // namespace nemra::aax
