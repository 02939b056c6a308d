#pragma once
// The host's own declarations of the VST 2.4 interface, written apart from the plug-in's so that a
// slip on one side is not mirrored on the other: the effect record as the host reads it, the opcode
// numbers in both directions, and the records the host hands over.

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#define V2H_CDECL __cdecl
#else
#define V2H_CDECL
#endif

namespace v2h {

using i32 = int32_t;
using iptr = intptr_t;

struct Effect;
using HostCallback = iptr(V2H_CDECL*)(Effect*, i32 opcode, i32 index, iptr value, void* ptr, float opt);
using DispatchFn = iptr(V2H_CDECL*)(Effect*, i32 opcode, i32 index, iptr value, void* ptr, float opt);
using ProcessFn = void(V2H_CDECL*)(Effect*, float** in, float** out, i32 frames);
using ProcessDoubleFn = void(V2H_CDECL*)(Effect*, double** in, double** out, i32 frames);
using SetParamFn = void(V2H_CDECL*)(Effect*, i32 index, float value);
using GetParamFn = float(V2H_CDECL*)(Effect*, i32 index);
using EntryFn = Effect*(V2H_CDECL*)(HostCallback);

// The effect record up to its last field that hosts read.
struct Effect
{
    i32 magic;
    DispatchFn dispatcher;
    ProcessFn process;
    SetParamFn setParameter;
    GetParamFn getParameter;
    i32 numPrograms, numParams, numInputs, numOutputs;
    iptr flags; // a 32-bit value; on 64-bit targets the upper half reads zero
    iptr reserved1, reserved2;
    i32 initialDelay;
    i32 reservedQualities[2];
    float ioRatio;
    void* object;
    void* user;
    i32 uniqueID;
    i32 version;
    ProcessFn processReplacing;
    ProcessDoubleFn processDoubleReplacing;
};
static_assert(offsetof(Effect, processDoubleReplacing) == (sizeof(void*) == 8 ? 128 : 84));
static_assert(offsetof(Effect, uniqueID) == (sizeof(void*) == 8 ? 112 : 72));
static_assert(offsetof(Effect, initialDelay) == (sizeof(void*) == 8 ? 80 : 48));

constexpr i32 fourCC(const char (&s)[5])
{
    return i32((uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8)
               | uint32_t(uint8_t(s[3])));
}

namespace op { // host to plug-in
enum : i32
{
    open = 0, close = 1, setProgram = 2, getProgram = 3, setProgramName = 4, getProgramName = 5,
    getParamLabel = 6, getParamDisplay = 7, getParamName = 8, setSampleRate = 10, setBlockSize = 11,
    mainsChanged = 12, editGetRect = 13, editOpen = 14, editClose = 15, identify = 22, getChunk = 23,
    setChunk = 24, processEvents = 25, canBeAutomated = 26, string2Parameter = 27, numProgramCategories = 28,
    getProgramNameIndexed = 29, getInputProperties = 33, getOutputProperties = 34, getPlugCategory = 35,
    setSpeakerArrangement = 42, setBypass = 44, getEffectName = 45, getVendorString = 47,
    getProductString = 48, canDo = 51, getTailSize = 52, getVstVersion = 58,
};
} // namespace op

namespace master { // plug-in to host
enum : i32
{
    automate = 0, version = 1, wantMidi = 6, getTime = 7, sizeWindow = 15, getProductString = 33,
    beginEdit = 43, endEdit = 44,
};
} // namespace master

namespace flag {
enum : i32
{
    hasEditor = 1, canReplacing = 0x10, programChunks = 0x20, isSynth = 0x100, canDoubleReplacing = 0x1000,
};
} // namespace flag

struct Rect16
{
    int16_t top, left, bottom, right;
};

struct MidiEvent // 32 bytes
{
    i32 type; // 1
    i32 byteSize;
    i32 deltaFrames;
    i32 flags;
    i32 noteLength, noteOffset;
    uint8_t data[4];
    uint8_t detune, offVelocity, reserved1, reserved2;
};
static_assert(sizeof(MidiEvent) == 32 && offsetof(MidiEvent, data) == 24);

// The event list head; the pointers follow it in memory.
template <size_t N>
struct EventList
{
    i32 numEvents;
    iptr reserved;
    void* events[N];
};

// Handed out for getTime: zero-filled beyond the fields set.
struct TimeRecord
{
    double samplePos, sampleRate, nanoSeconds, ppqPos, tempo, barStartPos, cycleStartPos, cycleEndPos;
    i32 timeSigNumerator, timeSigDenominator, other[3], flags, smpteFrameRate, smpteOffset;
    uint8_t spare[64];
};
static_assert(offsetof(TimeRecord, tempo) == 32 && offsetof(TimeRecord, flags) == 84);

// A larger, zero-filled block for the pin properties (label at 0, flags at 64).
struct PinRecord
{
    char label[64];
    i32 flags;
    i32 arrangement;
    char shortLabel[8];
    uint8_t spare[128];
};

struct SpeakerRecord // type, channel count, then speaker records the plug-in does not read
{
    i32 type;
    i32 numChannels;
    uint8_t speakers[8 * 112];
};

} // namespace v2h
