#pragma once
// Our own declarations of the VST 2.4 binary interface as the plug-in side uses it: the effect
// record, the callbacks, the opcodes in both directions, the flags and the records that travel with
// the opcodes. Written from the published facts (numbers and layouts); the host tools keep their
// own, separate declarations so that a slip here is not mirrored on the other side.

#include <cstddef>
#include <cstdint>

#include "nemra/core/fourcc.h"

// The callbacks and the entry point use the C convention (caller pops) on 32-bit Windows; x86-64 has
// one convention per platform.
#if defined(_WIN32) && !defined(_WIN64)
#define NEMRA_VST2_API __cdecl
#else
#define NEMRA_VST2_API
#endif

namespace nemra::vst {

using VstInt32 = int32_t;
using VstIntPtr = intptr_t; // pointer-sized on every target, Win64 included

struct AEffect;

using audioMasterCallback = VstIntPtr(NEMRA_VST2_API*)(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                                      VstIntPtr value, void* ptr, float opt);
using AEffectDispatcherProc = VstIntPtr(NEMRA_VST2_API*)(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                                        VstIntPtr value, void* ptr, float opt);
using AEffectProcessProc = void(NEMRA_VST2_API*)(AEffect* effect, float** inputs, float** outputs,
                                                VstInt32 sampleFrames);
using AEffectProcessDoubleProc = void(NEMRA_VST2_API*)(AEffect* effect, double** inputs, double** outputs,
                                                      VstInt32 sampleFrames);
using AEffectSetParameterProc = void(NEMRA_VST2_API*)(AEffect* effect, VstInt32 index, float parameter);
using AEffectGetParameterProc = float(NEMRA_VST2_API*)(AEffect* effect, VstInt32 index);

inline constexpr VstInt32 kEffectMagic = VstInt32(fourCharCode("VstP"));
inline constexpr VstInt32 kVstVersion = 2400;
// The answer to effIdentify.
inline constexpr VstInt32 kIdentifyAnswer = VstInt32(fourCharCode("NvEf"));

// The sizes of the text buffers hosts pass to the dispatcher, terminator included.
inline constexpr size_t kProgramNameSize = 24;
inline constexpr size_t kParamLabelSize = 8;
inline constexpr size_t kParamDisplaySize = 8;
inline constexpr size_t kParamNameSize = 32;
inline constexpr size_t kEffectNameSize = 32;
inline constexpr size_t kVendorTextSize = 64;
inline constexpr size_t kProductTextSize = 64;

// The effect record. Hosts read nothing past processDoubleReplacing; the reserved tail stays zero.
struct AEffect
{
    VstInt32 magic;
    AEffectDispatcherProc dispatcher;
    AEffectProcessProc process; // accumulating
    AEffectSetParameterProc setParameter;
    AEffectGetParameterProc getParameter;
    VstInt32 numPrograms;
    VstInt32 numParams;
    VstInt32 numInputs;
    VstInt32 numOutputs;
    VstInt32 flags; // on x86-64 followed by four zero bytes of alignment
    VstIntPtr resvd1;
    VstIntPtr resvd2;
    VstInt32 initialDelay;
    VstInt32 reserved32[2];
    float ioRatio;
    void* object;
    void* user; // the host's
    VstInt32 uniqueID;
    VstInt32 version;
    AEffectProcessProc processReplacing;
    AEffectProcessDoubleProc processDoubleReplacing;
    char future[56];
};

#if defined(__x86_64__) || defined(_M_X64)
static_assert(offsetof(AEffect, magic) == 0);
static_assert(offsetof(AEffect, dispatcher) == 8);
static_assert(offsetof(AEffect, process) == 16);
static_assert(offsetof(AEffect, setParameter) == 24);
static_assert(offsetof(AEffect, getParameter) == 32);
static_assert(offsetof(AEffect, numPrograms) == 40);
static_assert(offsetof(AEffect, numParams) == 44);
static_assert(offsetof(AEffect, numInputs) == 48);
static_assert(offsetof(AEffect, numOutputs) == 52);
static_assert(offsetof(AEffect, flags) == 56);
static_assert(offsetof(AEffect, resvd1) == 64);
static_assert(offsetof(AEffect, resvd2) == 72);
static_assert(offsetof(AEffect, initialDelay) == 80);
static_assert(offsetof(AEffect, reserved32) == 84);
static_assert(offsetof(AEffect, ioRatio) == 92);
static_assert(offsetof(AEffect, object) == 96);
static_assert(offsetof(AEffect, user) == 104);
static_assert(offsetof(AEffect, uniqueID) == 112);
static_assert(offsetof(AEffect, version) == 116);
static_assert(offsetof(AEffect, processReplacing) == 120);
static_assert(offsetof(AEffect, processDoubleReplacing) == 128);
static_assert(offsetof(AEffect, future) == 136);
static_assert(sizeof(AEffect) == 192 && alignof(AEffect) == 8);
#elif defined(__i386__) || defined(_M_IX86)
static_assert(offsetof(AEffect, magic) == 0);
static_assert(offsetof(AEffect, dispatcher) == 4);
static_assert(offsetof(AEffect, process) == 8);
static_assert(offsetof(AEffect, setParameter) == 12);
static_assert(offsetof(AEffect, getParameter) == 16);
static_assert(offsetof(AEffect, numPrograms) == 20);
static_assert(offsetof(AEffect, numParams) == 24);
static_assert(offsetof(AEffect, numInputs) == 28);
static_assert(offsetof(AEffect, numOutputs) == 32);
static_assert(offsetof(AEffect, flags) == 36);
static_assert(offsetof(AEffect, resvd1) == 40);
static_assert(offsetof(AEffect, resvd2) == 44);
static_assert(offsetof(AEffect, initialDelay) == 48);
static_assert(offsetof(AEffect, reserved32) == 52);
static_assert(offsetof(AEffect, ioRatio) == 60);
static_assert(offsetof(AEffect, object) == 64);
static_assert(offsetof(AEffect, user) == 68);
static_assert(offsetof(AEffect, uniqueID) == 72);
static_assert(offsetof(AEffect, version) == 76);
static_assert(offsetof(AEffect, processReplacing) == 80);
static_assert(offsetof(AEffect, processDoubleReplacing) == 84);
static_assert(offsetof(AEffect, future) == 88);
static_assert(sizeof(AEffect) == 144 && alignof(AEffect) == 4);
#else
#error "the effect record's layout is checked for x86-64 and i686 only"
#endif

// Effect flags.
inline constexpr VstInt32 effFlagsHasEditor = 1 << 0;
inline constexpr VstInt32 effFlagsCanReplacing = 1 << 4;
inline constexpr VstInt32 effFlagsProgramChunks = 1 << 5;
inline constexpr VstInt32 effFlagsIsSynth = 1 << 8;
inline constexpr VstInt32 effFlagsCanDoubleReplacing = 1 << 12;

// Opcodes from the host to the plug-in (the dispatcher).
enum : VstInt32
{
    effOpen = 0,
    effClose = 1,
    effSetProgram = 2,
    effGetProgram = 3,
    effSetProgramName = 4,
    effGetProgramName = 5,
    effGetParamLabel = 6,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    effMainsChanged = 12,
    effEditGetRect = 13,
    effEditOpen = 14,
    effEditClose = 15,
    effIdentify = 22,
    effGetChunk = 23,
    effSetChunk = 24,
    effProcessEvents = 25,
    effCanBeAutomated = 26,
    effString2Parameter = 27,
    effGetNumProgramCategories = 28,
    effGetProgramNameIndexed = 29,
    effGetInputProperties = 33,
    effGetOutputProperties = 34,
    effGetPlugCategory = 35,
    effSetSpeakerArrangement = 42,
    effSetBypass = 44,
    effGetEffectName = 45,
    effGetVendorString = 47,
    effGetProductString = 48,
    effCanDo = 51,
    effGetTailSize = 52,
    effGetVstVersion = 58,
};

// Opcodes from the plug-in to the host (the host callback).
enum : VstInt32
{
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    audioMasterWantMidi = 6,
    audioMasterGetTime = 7,
    audioMasterSizeWindow = 15,
    audioMasterGetProductString = 33,
    audioMasterBeginEdit = 43,
    audioMasterEndEdit = 44,
};

inline constexpr VstInt32 kPlugCategEffect = 1;
inline constexpr VstInt32 kPlugCategSynth = 2;
inline constexpr VstInt32 kVstPinIsActive = 1;
inline constexpr VstInt32 kVstPinIsStereo = 2;
inline constexpr VstInt32 kVstMidiType = 1;
inline constexpr VstInt32 kVstTransportPlaying = 0x2;
inline constexpr VstInt32 kVstTempoValid = 0x400;

// The editor rectangle; its order differs from most rectangles (top, left, bottom, right).
struct ERect
{
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};
static_assert(sizeof(ERect) == 8 && offsetof(ERect, bottom) == 4);

// Common head of every event record.
struct VstEvent
{
    VstInt32 type;
    VstInt32 byteSize;
    VstInt32 deltaFrames;
    VstInt32 flags;
};
static_assert(sizeof(VstEvent) == 16);

struct VstMidiEvent
{
    VstInt32 type;
    VstInt32 byteSize;
    VstInt32 deltaFrames;
    VstInt32 flags;
    char reserved16[8];
    uint8_t midiData[4]; // status, data 1, data 2, unused
    char reserved28[4];
};
static_assert(sizeof(VstMidiEvent) == 32 && offsetof(VstMidiEvent, midiData) == 24);

// The head of the host's event list; the pointer array that follows holds numEvents entries, so the
// record's own size means nothing.
struct VstEvents
{
    VstInt32 numEvents;
    VstIntPtr reserved;
    VstEvent* events[2];
};
#if defined(__x86_64__) || defined(_M_X64)
static_assert(offsetof(VstEvents, reserved) == 8 && offsetof(VstEvents, events) == 16);
#else
static_assert(offsetof(VstEvents, reserved) == 4 && offsetof(VstEvents, events) == 8);
#endif

// The transport as the host reports it (the fields this plug-in reads, and those around them).
struct VstTimeInfo
{
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    VstInt32 timeSigNumerator;
    VstInt32 timeSigDenominator;
    VstInt32 reserved72[3];
    VstInt32 flags;
    VstInt32 smpteFrameRate;
    VstInt32 smpteOffset;
};
static_assert(sizeof(VstTimeInfo) == 96 && offsetof(VstTimeInfo, tempo) == 32 && offsetof(VstTimeInfo, flags) == 84);

struct VstPinProperties
{
    char label[64];
    VstInt32 flags;
    VstInt32 arrangementType;
    char shortLabel[8];
};
static_assert(offsetof(VstPinProperties, flags) == 64 && offsetof(VstPinProperties, shortLabel) == 72);

// Only the head is read: the speaker records that follow are of no use to this plug-in.
struct VstSpeakerArrangement
{
    VstInt32 type;
    VstInt32 numChannels;
};
static_assert(offsetof(VstSpeakerArrangement, numChannels) == 4);

} // namespace nemra::vst
