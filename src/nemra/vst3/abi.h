/*
 * Declares the VST 3 binary types that cross the plug-in boundary: integer aliases, result codes,
 * 16-byte identifiers, fixed-layout records and interfaces as pure virtual method tables.
 * kComCompatible switches both the result-code values and the byte order makeUid gives the iid
 * constants. Uid::matches compares a received identifier with one of those constants. Interfaces
 * keep protected destructors, so lifetimes run only through addRef and release. The closing
 * static_asserts pin every size and offset for 8-byte and 4-byte pointers, so an edit that shifts
 * a field stops the build.
 */
#pragma once
// Our own declarations of the VST 3 (3.6.11) binary interface: basic types, result codes, interface
// identifiers in the platform's byte order, the structures the host and the plug-in exchange, and the
// interfaces as tables of virtual methods. No virtual destructors and no overloads anywhere, so the
// tables are laid out as MSVC-built hosts expect.

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(_WIN32) && !defined(_WIN64)
// Only 32-bit Windows names a convention. Every interface method carries this macro, so each table
// entry is called the way the host calls it.
#define NEMRA_VST3_API __stdcall
#else
#define NEMRA_VST3_API
#endif

namespace nemra::vst3 {

#if defined(_WIN32)
// Read by makeUid and by the result codes below. Changing it alters both the identifier bytes and
// the error values.
inline constexpr bool kComCompatible = true; // COM byte order of identifiers, COM result values
#else
inline constexpr bool kComCompatible = false;
#endif

using int8 = char;
using uint8 = uint8_t;
using int16 = int16_t;
using uint16 = uint16_t;
using int32 = int32_t;
using uint32 = uint32_t;
using int64 = int64_t;
using uint64 = uint64_t;
using tresult = int32_t;
using TBool = uint8_t;
using char8 = char;
using char16 = char16_t;
using TChar = char16_t;
// The fixed text fields the host and the plug-in exchange: 128 UTF-16 code units, terminator included.
inline constexpr size_t kString128Units = 128;
using String128 = TChar[kString128Units];
using CString = const char8*;
using FIDString = const char8*;
using TUID = int8[16];
using ParamID = uint32;
using ParamValue = double;
using SampleRate = double;
using TSamples = int64;
using TQuarterNotes = double;
using Sample32 = float;
using Sample64 = double;
using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;
using UnitID = int32;
using ProgramListID = int32;
using KnobMode = int32;
using SpeakerArrangement = uint64;

// Result codes; Windows uses the COM values.
inline constexpr tresult kResultOk = 0;
// kResultTrue and kResultOk are both 0, so a yes answer cannot be told apart from plain success.
inline constexpr tresult kResultTrue = 0;
inline constexpr tresult kResultFalse = 1;
// On Windows each unsigned constant converts to a negative int32, so every error compares below
// zero. Elsewhere the errors are small numbers, -1 for kNoInterface and 2 through 6 for the rest.
inline constexpr tresult kNoInterface = kComCompatible ? static_cast<tresult>(0x80004002u) : -1;
inline constexpr tresult kInvalidArgument = kComCompatible ? static_cast<tresult>(0x80070057u) : 2;
inline constexpr tresult kNotImplemented = kComCompatible ? static_cast<tresult>(0x80004001u) : 3;
inline constexpr tresult kInternalError = kComCompatible ? static_cast<tresult>(0x80004005u) : 4;
inline constexpr tresult kNotInitialized = kComCompatible ? static_cast<tresult>(0x8000FFFFu) : 5;
inline constexpr tresult kOutOfMemory = kComCompatible ? static_cast<tresult>(0x8007000Eu) : 6;

// One 16-byte identifier as it lies in memory.
struct Uid
{
    uint8_t bytes[16];

    // A null pointer gives false. Otherwise other must point at 16 readable bytes, which are
    // compared in memory order.
    bool matches(const void* other) const noexcept
    {
        return other != nullptr && std::memcmp(bytes, other, 16) == 0;
    }
    // Exposes the bytes as chars for parameters typed TUID or FIDString.
    const char* data() const noexcept { return reinterpret_cast<const char*>(bytes); }
};

// An identifier from its four published words: big-endian words everywhere but Windows, where the
// first three parts are stored little-endian as in a GUID.
constexpr Uid makeUid(uint32_t l1, uint32_t l2, uint32_t l3, uint32_t l4) noexcept
{
    // The zero-initialised start keeps makeUid usable in constant expressions.
    Uid u{};
    // be stores a word most significant byte first at offset at.
    auto be = [&u](int at, uint32_t w) {
        u.bytes[at] = uint8_t(w >> 24);
        u.bytes[at + 1] = uint8_t(w >> 16);
        u.bytes[at + 2] = uint8_t(w >> 8);
        u.bytes[at + 3] = uint8_t(w);
    };
    if (kComCompatible)
    {
        // The first word is stored little-endian: 0x11223344 gives bytes 44 33 22 11.
        u.bytes[0] = uint8_t(l1);
        u.bytes[1] = uint8_t(l1 >> 8);
        u.bytes[2] = uint8_t(l1 >> 16);
        u.bytes[3] = uint8_t(l1 >> 24);
        // The second word is stored as two little-endian halves, high half first: 0xAABBCCDD gives
        // bytes BB AA DD CC.
        u.bytes[4] = uint8_t(l2 >> 16);
        u.bytes[5] = uint8_t(l2 >> 24);
        u.bytes[6] = uint8_t(l2);
        u.bytes[7] = uint8_t(l2 >> 8);
    }
    else
    {
        // Off Windows, 0x11223344 gives bytes 11 22 33 44.
        be(0, l1);
        be(4, l2);
    }
    // The last two words are big-endian on every platform.
    be(8, l3);
    be(12, l4);
    return u;
}

// Each identifier is built at compile time, so its bytes already follow the platform's order and
// compare directly with what a host passes.
inline constexpr Uid iidFUnknown = makeUid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
inline constexpr Uid iidIPluginBase = makeUid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
inline constexpr Uid iidIPluginFactory = makeUid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
inline constexpr Uid iidIPluginFactory2 = makeUid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
inline constexpr Uid iidIPluginFactory3 = makeUid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
inline constexpr Uid iidIComponent = makeUid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
inline constexpr Uid iidIAudioProcessor = makeUid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
inline constexpr Uid iidIEditController = makeUid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
inline constexpr Uid iidIEditController2 = makeUid(0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038);
inline constexpr Uid iidIUnitInfo = makeUid(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);
inline constexpr Uid iidIPlugView = makeUid(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);
inline constexpr Uid iidIHostApplication = makeUid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);
inline constexpr Uid iidIComponentHandler = makeUid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
inline constexpr Uid iidIBStream = makeUid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
inline constexpr Uid iidIParameterChanges = makeUid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
inline constexpr Uid iidIParamValueQueue = makeUid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
inline constexpr Uid iidIEventList = makeUid(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);
inline constexpr Uid iidIPlugFrame = makeUid(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);

// Constants.
enum : int32 { kAudio = 0, kEvent = 1 };            // MediaType
enum : int32 { kInput = 0, kOutput = 1 };           // BusDirection
enum : int32 { kMain = 0, kAux = 1 };               // BusType
enum : uint32 { kDefaultActive = 1 };               // BusInfo flags
enum : int32 { kSample32 = 0, kSample64 = 1 };      // symbolic sample sizes
enum : int32 { kRealtime = 0, kPrefetch = 1, kOffline = 2 }; // process modes
// Values for the mode argument of IBStream::seek.
enum : int32 { kIBSeekSet = 0, kIBSeekCur = 1, kIBSeekEnd = 2 };
enum : int32 { kCircularMode = 0, kRelativCircularMode = 1, kLinearMode = 2 };
// Values compared with Event::type to pick the union member.
enum : int32 { kNoteOnEvent = 0, kNoteOffEvent = 1 };

// Single bits that combine with | into ParameterInfo::flags.
enum : int32 // ParameterInfo flags
{
    kCanAutomate = 0x1,
    kIsReadOnly = 0x2,
    kIsWrapAround = 0x4,
    kIsList = 0x8,
    kIsHidden = 0x10,
    kIsProgramChange = 0x8000,
    kIsBypass = 0x10000,
};

// Bits combined into the argument of IComponentHandler::restartComponent.
enum : int32 // restartComponent flags
{
    kReloadComponent = 0x1,
    kIoChanged = 0x2,
    kParamValuesChanged = 0x4,
    kLatencyChanged = 0x8,
    kParamTitlesChanged = 0x10,
};

// Bits tested with & against ProcessContext::state.
enum : uint32 // ProcessContext state
{
    kPlaying = 0x2,
    kCycleActive = 0x4,
    kRecording = 0x8,
    kSystemTimeValid = 0x100,
    kProjectTimeMusicValid = 0x200,
    kTempoValid = 0x400,
    kBarPositionValid = 0x800,
    kCycleValid = 0x1000,
    kTimeSigValid = 0x2000,
    kContTimeValid = 0x20000,
};

// Values for PFactoryInfo::flags.
enum : int32 { kNoFactoryFlags = 0, kClassesDiscardable = 1, kComponentNonDiscardable = 8, kUnicode = 16 };
enum : uint32 { kDistributable = 1, kSimpleModeSupported = 2 };
// The largest int32, used as a cardinality.
inline constexpr int32 kManyInstances = 0x7FFFFFFF;
inline constexpr UnitID kRootUnitId = 0;
// The parent identifier for a unit without a parent, such as kRootUnitId.
inline constexpr UnitID kNoParentUnitId = -1;
// An arrangement is an OR of speaker bits, so kStereo is 3.
inline constexpr SpeakerArrangement kSpeakerL = 1, kSpeakerR = 2, kSpeakerM = 0x80000;
inline constexpr SpeakerArrangement kStereo = kSpeakerL | kSpeakerR;
inline constexpr SpeakerArrangement kMono = kSpeakerM;

// Factory records: default packing (natural alignment).
struct PFactoryInfo
{
    // Fixed char arrays with no length field: text ends at the first zero byte or at the array's
    // end.
    char8 vendor[64];
    char8 url[256];
    char8 email[128];
    int32 flags;
};

struct PClassInfo
{
    // Raw identifier bytes in the same order as Uid.bytes.
    TUID cid;
    int32 cardinality;
    char8 category[32];
    char8 name[64];
};

struct PClassInfo2
{
    TUID cid;
    int32 cardinality;
    char8 category[32];
    char8 name[64];
    // The first four members repeat PClassInfo at the same offsets. classFlags starts at 116,
    // which is sizeof(PClassInfo).
    uint32 classFlags;
    char8 subCategories[128];
    char8 vendor[64];
    char8 version[64];
    char8 sdkVersion[64];
};

struct PClassInfoW
{
    TUID cid;
    int32 cardinality;
    char8 category[32];
    // UTF-16 text takes two bytes per unit, so the 64-unit name spans 128 bytes and moves
    // classFlags to 180.
    char16 name[64];
    uint32 classFlags;
    char8 subCategories[128];
    char16 vendor[64];
    char16 version[64];
    char16 sdkVersion[64];
};

// Component, processing and controller records. The published packing equals natural alignment on
// every target we build (x86-64 anywhere, i686 Windows, where doubles and 64-bit integers align to 8).
struct BusInfo
{
    // Three int32 fields put name at 12. Its 256 bytes end at 268, where busType starts.
    MediaType mediaType;
    BusDirection direction;
    int32 channelCount;
    String128 name;
    BusType busType;
    // Bits such as kDefaultActive.
    uint32 flags;
};

struct RoutingInfo
{
    MediaType mediaType;
    int32 busIndex;
    int32 channel;
};

struct ProcessSetup
{
    // Holds kRealtime, kPrefetch or kOffline. symbolicSampleSize holds kSample32 or kSample64.
    int32 processMode;
    int32 symbolicSampleSize;
    int32 maxSamplesPerBlock;
    // Three int32 fields end at 12, and the double aligns to 16, leaving 4 bytes of padding.
    SampleRate sampleRate;
};

struct AudioBusBuffers
{
    // Four bytes of padding follow, so the 64-bit silenceFlags starts at 8.
    int32 numChannels;
    uint64 silenceFlags;
    // A single pointer whose meaning follows the call's symbolicSampleSize: channelBuffers32 for
    // kSample32, channelBuffers64 for kSample64.
    union
    {
        Sample32** channelBuffers32;
        Sample64** channelBuffers64;
    };
};

struct Chord
{
    uint8 keyNote;
    uint8 rootNote;
    // Four bytes in all, so Chord starts at 88 in ProcessContext without padding.
    int16 chordMask;
};

struct FrameRate
{
    uint32 framesPerSecond;
    uint32 flags;
};

struct ProcessContext
{
    // Padding follows state, so the double sampleRate starts at 8.
    uint32 state;
    double sampleRate;
    TSamples projectTimeSamples;
    int64 systemTime;
    TSamples continousTimeSamples;
    TQuarterNotes projectTimeMusic;
    TQuarterNotes barPositionMusic;
    TQuarterNotes cycleStartMusic;
    TQuarterNotes cycleEndMusic;
    double tempo;
    int32 timeSigNumerator;
    int32 timeSigDenominator;
    Chord chord;
    int32 smpteOffsetSubframes;
    FrameRate frameRate;
    // The last int32 sits at 104, and the 8-byte alignment rounds the size up to 112.
    int32 samplesToNextClock;
};

struct IParameterChanges;
struct IEventList;

struct ProcessData
{
    int32 processMode;
    int32 symbolicSampleSize;
    // The five int32 fields end at 20. The first pointer then aligns to 24 with 8-byte pointers
    // and stays at 20 with 4-byte ones.
    int32 numSamples;
    int32 numInputs;
    int32 numOutputs;
    // numInputs and numOutputs give the element counts of these arrays.
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    // The host's transport record for the call, read with the state bits.
    ProcessContext* processContext;
};

struct ParameterInfo
{
    // The 4-byte id puts title at 4. Three 256-byte titles then end at 772.
    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    int32 stepCount;
    // stepCount ends at 776, already a multiple of 8, so the double needs no padding.
    ParamValue defaultNormalizedValue;
    UnitID unitId;
    int32 flags;
};

struct UnitInfo
{
    // kNoParentUnitId as parentUnitId marks a unit without a parent.
    UnitID id;
    UnitID parentUnitId;
    String128 name;
    ProgramListID programListId;
};

struct ProgramListInfo
{
    ProgramListID id;
    String128 name;
    int32 programCount;
};

struct ViewRect
{
    // Edges, not sizes: a rect of 0, 0, 400, 300 is 400 wide and 300 high.
    int32 left;
    int32 top;
    int32 right;
    int32 bottom;
};

struct NoteOnEvent
{
    // Two int16 fields put tuning at 4. noteId ends the 20 bytes at 16.
    int16 channel;
    int16 pitch;
    float tuning;
    float velocity;
    int32 length;
    int32 noteId;
};

struct NoteOffEvent
{
    // The member order differs from NoteOnEvent: velocity sits at 4 here and at 8 there. A
    // note-off must therefore be read through noteOff.
    int16 channel;
    int16 pitch;
    float velocity;
    int32 noteId;
    float tuning;
};

// Only note-on and note-off are read; the union keeps the published start and size of all members
// (24 bytes aligned to 8 on x86-64, 20 bytes aligned to 4 on i686 Windows), since getEvent copies a
// whole record into ours.
inline constexpr size_t kEventPayloadSize = sizeof(void*) == 8 ? 24 : 20;

struct Event
{
    // The header fills 20 bytes: two int32 fields, the double at 8, then flags at 16 and type at
    // 18.
    int32 busIndex;
    int32 sampleOffset;
    TQuarterNotes ppqPosition;
    uint16 flags;
    // kNoteOnEvent selects noteOn and kNoteOffEvent selects noteOff. Other values leave the
    // payload unread.
    uint16 type;
    union
    {
        NoteOnEvent noteOn;
        NoteOffEvent noteOff;
        // Gives the union pointer alignment, so it starts at 24 with 8-byte pointers and at 20
        // with 4-byte ones.
        void* alignAsPointer;
        // Sets the union's size to 24 or 20 bytes, beyond NoteOnEvent's 20, so that a whole record
        // copied in fits.
        unsigned char payload[kEventPayloadSize];
    };
};

// Interfaces.
struct FUnknown
{
    // iid is 16 raw bytes, to test with Uid::matches against the iid constants. obj receives the
    // interface pointer.
    virtual tresult NEMRA_VST3_API queryInterface(const TUID iid, void** obj) = 0;
    virtual uint32 NEMRA_VST3_API addRef() = 0;
    virtual uint32 NEMRA_VST3_API release() = 0;

protected:
    // Protected and non-virtual: deleting through an interface pointer does not compile, and the
    // table holds only the declared methods.
    ~FUnknown() = default;
};

// Derived interfaces append their methods after FUnknown's three entries. Declaration order is
// table order, so inserting or reordering a method shifts every later entry.
struct IPluginBase : FUnknown
{
    virtual tresult NEMRA_VST3_API initialize(FUnknown* context) = 0;
    virtual tresult NEMRA_VST3_API terminate() = 0;

protected:
    ~IPluginBase() = default;
};

struct IPluginFactory : FUnknown
{
    virtual tresult NEMRA_VST3_API getFactoryInfo(PFactoryInfo* info) = 0;
    virtual int32 NEMRA_VST3_API countClasses() = 0;
    virtual tresult NEMRA_VST3_API getClassInfo(int32 index, PClassInfo* info) = 0;
    // Each argument points at 16 identifier bytes typed as text.
    virtual tresult NEMRA_VST3_API createInstance(FIDString cid, FIDString iid, void** obj) = 0;

protected:
    ~IPluginFactory() = default;
};

struct IPluginFactory2 : IPluginFactory
{
    // IPluginFactory2 adds exactly one entry after IPluginFactory's methods.
    virtual tresult NEMRA_VST3_API getClassInfo2(int32 index, PClassInfo2* info) = 0;

protected:
    ~IPluginFactory2() = default;
};

struct IPluginFactory3 : IPluginFactory2
{
    virtual tresult NEMRA_VST3_API getClassInfoUnicode(int32 index, PClassInfoW* info) = 0;
    // Both entries follow getClassInfo2 in the inherited table.
    virtual tresult NEMRA_VST3_API setHostContext(FUnknown* context) = 0;

protected:
    ~IPluginFactory3() = default;
};

struct IBStream : FUnknown
{
    virtual tresult NEMRA_VST3_API read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;
    virtual tresult NEMRA_VST3_API write(void* buffer, int32 numBytes, int32* numBytesWritten) = 0;
    // mode takes kIBSeekSet, kIBSeekCur or kIBSeekEnd. result receives the new position.
    virtual tresult NEMRA_VST3_API seek(int64 pos, int32 mode, int64* result) = 0;
    virtual tresult NEMRA_VST3_API tell(int64* pos) = 0;

protected:
    ~IBStream() = default;
};

struct IComponent : IPluginBase
{
    virtual tresult NEMRA_VST3_API getControllerClassId(TUID classId) = 0;
    virtual tresult NEMRA_VST3_API setIoMode(IoMode mode) = 0;
    virtual int32 NEMRA_VST3_API getBusCount(MediaType type, BusDirection dir) = 0;
    // Fills a caller-provided BusInfo.
    virtual tresult NEMRA_VST3_API getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo* bus) = 0;
    virtual tresult NEMRA_VST3_API getRoutingInfo(RoutingInfo* inInfo, RoutingInfo* outInfo) = 0;
    virtual tresult NEMRA_VST3_API activateBus(MediaType type, BusDirection dir, int32 index, TBool state) = 0;
    virtual tresult NEMRA_VST3_API setActive(TBool state) = 0;
    virtual tresult NEMRA_VST3_API setState(IBStream* state) = 0;
    virtual tresult NEMRA_VST3_API getState(IBStream* state) = 0;

protected:
    ~IComponent() = default;
};

struct IAudioProcessor : FUnknown
{
    // Each array has as many elements as its count, one speaker bitmask per bus.
    virtual tresult NEMRA_VST3_API setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                      SpeakerArrangement* outputs, int32 numOuts) = 0;
    virtual tresult NEMRA_VST3_API getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement* arr) = 0;
    // Takes kSample32 or kSample64.
    virtual tresult NEMRA_VST3_API canProcessSampleSize(int32 symbolicSampleSize) = 0;
    virtual uint32 NEMRA_VST3_API getLatencySamples() = 0;
    virtual tresult NEMRA_VST3_API setupProcessing(ProcessSetup* setup) = 0;
    virtual tresult NEMRA_VST3_API setProcessing(TBool state) = 0;
    virtual tresult NEMRA_VST3_API process(ProcessData* data) = 0;
    virtual uint32 NEMRA_VST3_API getTailSamples() = 0;

protected:
    ~IAudioProcessor() = default;
};

struct IComponentHandler;
struct IPlugView;

struct IEditController : IPluginBase
{
    virtual tresult NEMRA_VST3_API setComponentState(IBStream* state) = 0;
    virtual tresult NEMRA_VST3_API setState(IBStream* state) = 0;
    virtual tresult NEMRA_VST3_API getState(IBStream* state) = 0;
    virtual int32 NEMRA_VST3_API getParameterCount() = 0;
    virtual tresult NEMRA_VST3_API getParameterInfo(int32 paramIndex, ParameterInfo* info) = 0;
    // string points at a String128.
    virtual tresult NEMRA_VST3_API getParamStringByValue(ParamID id, ParamValue valueNormalized, TChar* string) = 0;
    virtual tresult NEMRA_VST3_API getParamValueByString(ParamID id, TChar* string, ParamValue* valueNormalized) = 0;
    virtual ParamValue NEMRA_VST3_API normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
    virtual ParamValue NEMRA_VST3_API plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
    virtual ParamValue NEMRA_VST3_API getParamNormalized(ParamID id) = 0;
    virtual tresult NEMRA_VST3_API setParamNormalized(ParamID id, ParamValue value) = 0;
    virtual tresult NEMRA_VST3_API setComponentHandler(IComponentHandler* handler) = 0;
    // Returns a raw view pointer rather than a tresult.
    virtual IPlugView* NEMRA_VST3_API createView(FIDString name) = 0;

protected:
    ~IEditController() = default;
};

struct IEditController2 : FUnknown
{
    virtual tresult NEMRA_VST3_API setKnobMode(KnobMode mode) = 0;
    virtual tresult NEMRA_VST3_API openHelp(TBool onlyCheck) = 0;
    virtual tresult NEMRA_VST3_API openAboutBox(TBool onlyCheck) = 0;

protected:
    ~IEditController2() = default;
};

struct IUnitInfo : FUnknown
{
    virtual int32 NEMRA_VST3_API getUnitCount() = 0;
    virtual tresult NEMRA_VST3_API getUnitInfo(int32 unitIndex, UnitInfo* info) = 0;
    virtual int32 NEMRA_VST3_API getProgramListCount() = 0;
    virtual tresult NEMRA_VST3_API getProgramListInfo(int32 listIndex, ProgramListInfo* info) = 0;
    // name points at a String128.
    virtual tresult NEMRA_VST3_API getProgramName(ProgramListID listId, int32 programIndex, TChar* name) = 0;
    virtual tresult NEMRA_VST3_API getProgramInfo(ProgramListID listId, int32 programIndex, CString attributeId,
                                                  TChar* attributeValue) = 0;
    virtual tresult NEMRA_VST3_API hasProgramPitchNames(ProgramListID listId, int32 programIndex) = 0;
    virtual tresult NEMRA_VST3_API getProgramPitchName(ProgramListID listId, int32 programIndex, int16 midiPitch,
                                                       TChar* name) = 0;
    virtual UnitID NEMRA_VST3_API getSelectedUnit() = 0;
    virtual tresult NEMRA_VST3_API selectUnit(UnitID unitId) = 0;
    virtual tresult NEMRA_VST3_API getUnitByBus(MediaType type, BusDirection dir, int32 busIndex, int32 channel,
                                                UnitID* unitId) = 0;
    virtual tresult NEMRA_VST3_API setUnitProgramData(int32 listOrUnitId, int32 programIndex, IBStream* data) = 0;

protected:
    ~IUnitInfo() = default;
};

struct IPlugFrame;

struct IPlugView : FUnknown
{
    virtual tresult NEMRA_VST3_API isPlatformTypeSupported(FIDString type) = 0;
    // type names the platform window kind that parent points to.
    virtual tresult NEMRA_VST3_API attached(void* parent, FIDString type) = 0;
    virtual tresult NEMRA_VST3_API removed() = 0;
    virtual tresult NEMRA_VST3_API onWheel(float distance) = 0;
    virtual tresult NEMRA_VST3_API onKeyDown(char16 key, int16 keyCode, int16 modifiers) = 0;
    virtual tresult NEMRA_VST3_API onKeyUp(char16 key, int16 keyCode, int16 modifiers) = 0;
    // Writes into a caller-provided ViewRect.
    virtual tresult NEMRA_VST3_API getSize(ViewRect* size) = 0;
    virtual tresult NEMRA_VST3_API onSize(ViewRect* newSize) = 0;
    virtual tresult NEMRA_VST3_API onFocus(TBool state) = 0;
    virtual tresult NEMRA_VST3_API setFrame(IPlugFrame* frame) = 0;
    virtual tresult NEMRA_VST3_API canResize() = 0;
    virtual tresult NEMRA_VST3_API checkSizeConstraint(ViewRect* rect) = 0;

protected:
    ~IPlugView() = default;
};

// Host side.
struct IPlugFrame : FUnknown
{
    // A host-side interface, implemented by the host and called by the plug-in.
    virtual tresult NEMRA_VST3_API resizeView(IPlugView* view, ViewRect* newSize) = 0;

protected:
    ~IPlugFrame() = default;
};

struct IHostApplication : FUnknown
{
    virtual tresult NEMRA_VST3_API getName(TChar* name) = 0;
    // Both identifiers are 16 raw bytes.
    virtual tresult NEMRA_VST3_API createInstance(TUID cid, TUID iid, void** obj) = 0;

protected:
    ~IHostApplication() = default;
};

struct IComponentHandler : FUnknown
{
    virtual tresult NEMRA_VST3_API beginEdit(ParamID id) = 0;
    // valueNormalized is a normalized ParamValue, as getParamNormalized returns.
    virtual tresult NEMRA_VST3_API performEdit(ParamID id, ParamValue valueNormalized) = 0;
    virtual tresult NEMRA_VST3_API endEdit(ParamID id) = 0;
    virtual tresult NEMRA_VST3_API restartComponent(int32 flags) = 0;

protected:
    ~IComponentHandler() = default;
};

// The run loop of a Linux host's user-interface thread, which it lends to plug-ins (through its
// context, its component handler or the view's frame) so that they can do work on that thread
// between the host's own calls. The identifiers are the same on every platform.
using TimerInterval = uint64;
using FileDescriptor = int;
// These three identifiers also come from makeUid, so their bytes follow the same platform order as
// the others.
inline constexpr Uid iidIRunLoop = makeUid(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);
inline constexpr Uid iidITimerHandler = makeUid(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);
inline constexpr Uid iidIEventHandler = makeUid(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);

struct IEventHandler : FUnknown
{
    // fd is the descriptor given to registerEventHandler.
    virtual void NEMRA_VST3_API onFDIsSet(FileDescriptor fd) = 0;

protected:
    ~IEventHandler() = default;
};

struct ITimerHandler : FUnknown
{
    virtual void NEMRA_VST3_API onTimer() = 0;

protected:
    ~ITimerHandler() = default;
};

struct IRunLoop : FUnknown
{
    // Each register call pairs with the unregister call for the same handler. The timer interval
    // is in milliseconds.
    virtual tresult NEMRA_VST3_API registerEventHandler(IEventHandler* handler, FileDescriptor fd) = 0;
    virtual tresult NEMRA_VST3_API unregisterEventHandler(IEventHandler* handler) = 0;
    virtual tresult NEMRA_VST3_API registerTimer(ITimerHandler* handler, TimerInterval milliseconds) = 0;
    virtual tresult NEMRA_VST3_API unregisterTimer(ITimerHandler* handler) = 0;

protected:
    ~IRunLoop() = default;
};

struct IParamValueQueue : FUnknown
{
    virtual ParamID NEMRA_VST3_API getParameterId() = 0;
    virtual int32 NEMRA_VST3_API getPointCount() = 0;
    // index runs from 0 to getPointCount() - 1.
    virtual tresult NEMRA_VST3_API getPoint(int32 index, int32* sampleOffset, ParamValue* value) = 0;
    virtual tresult NEMRA_VST3_API addPoint(int32 sampleOffset, ParamValue value, int32* index) = 0;

protected:
    ~IParamValueQueue() = default;
};

struct IParameterChanges : FUnknown
{
    virtual int32 NEMRA_VST3_API getParameterCount() = 0;
    // index runs from 0 to getParameterCount() - 1.
    virtual IParamValueQueue* NEMRA_VST3_API getParameterData(int32 index) = 0;
    virtual IParamValueQueue* NEMRA_VST3_API addParameterData(const ParamID* id, int32* index) = 0;

protected:
    ~IParameterChanges() = default;
};

struct IEventList : FUnknown
{
    virtual int32 NEMRA_VST3_API getEventCount() = 0;
    // Copies a whole host record into e, so e needs the full Event size asserted below.
    virtual tresult NEMRA_VST3_API getEvent(int32 index, Event* e) = 0;
    virtual tresult NEMRA_VST3_API addEvent(Event* e) = 0;

protected:
    ~IEventList() = default;
};

// The published sizes and offsets; a slip here would be silent until a host read the wrong bytes.
inline constexpr bool kWide = sizeof(void*) == 8;
static_assert(sizeof(Uid) == 16 && sizeof(TUID) == 16);
static_assert(sizeof(TChar) == 2 && sizeof(String128) == 256);
// 64 + 256 + 128 bytes of text put flags at 448, and the size is 452.
static_assert(sizeof(PFactoryInfo) == 452 && offsetof(PFactoryInfo, url) == 64 && offsetof(PFactoryInfo, email) == 320
              && offsetof(PFactoryInfo, flags) == 448);
static_assert(sizeof(PClassInfo) == 116 && offsetof(PClassInfo, cardinality) == 16
              && offsetof(PClassInfo, category) == 20 && offsetof(PClassInfo, name) == 52);
// Text arrays of 128 and three of 64 bytes step from 120 to 248, 312, 376 and 440.
static_assert(sizeof(PClassInfo2) == 440 && offsetof(PClassInfo2, classFlags) == 116
              && offsetof(PClassInfo2, subCategories) == 120 && offsetof(PClassInfo2, vendor) == 248
              && offsetof(PClassInfo2, version) == 312 && offsetof(PClassInfo2, sdkVersion) == 376);
// The three 64-unit wide strings each take 128 bytes: 312, 440, 568, ending at 696.
static_assert(sizeof(PClassInfoW) == 696 && offsetof(PClassInfoW, name) == 52
              && offsetof(PClassInfoW, classFlags) == 180 && offsetof(PClassInfoW, subCategories) == 184
              && offsetof(PClassInfoW, vendor) == 312 && offsetof(PClassInfoW, version) == 440
              && offsetof(PClassInfoW, sdkVersion) == 568);
static_assert(sizeof(BusInfo) == 276 && offsetof(BusInfo, channelCount) == 8 && offsetof(BusInfo, name) == 12
              && offsetof(BusInfo, busType) == 268 && offsetof(BusInfo, flags) == 272);
static_assert(sizeof(RoutingInfo) == 12);
static_assert(sizeof(ProcessSetup) == 24 && alignof(ProcessSetup) == 8 && offsetof(ProcessSetup, maxSamplesPerBlock) == 8
              && offsetof(ProcessSetup, sampleRate) == 16);
static_assert(sizeof(AudioBusBuffers) == 24 && offsetof(AudioBusBuffers, silenceFlags) == 8
              && offsetof(AudioBusBuffers, channelBuffers32) == 16);
static_assert(sizeof(Chord) == 4 && sizeof(FrameRate) == 8);
static_assert(sizeof(ProcessContext) == 112 && offsetof(ProcessContext, sampleRate) == 8
              && offsetof(ProcessContext, projectTimeSamples) == 16 && offsetof(ProcessContext, systemTime) == 24
              && offsetof(ProcessContext, continousTimeSamples) == 32 && offsetof(ProcessContext, projectTimeMusic) == 40
              && offsetof(ProcessContext, cycleEndMusic) == 64 && offsetof(ProcessContext, tempo) == 72
              && offsetof(ProcessContext, timeSigNumerator) == 80 && offsetof(ProcessContext, chord) == 88
              && offsetof(ProcessContext, smpteOffsetSubframes) == 92 && offsetof(ProcessContext, frameRate) == 96
              && offsetof(ProcessContext, samplesToNextClock) == 104);
// With 8-byte pointers, seven pointers from 24 end at 80. With 4-byte pointers, seven from 20 end
// at 48.
static_assert(sizeof(ProcessData) == (kWide ? 80 : 48) && offsetof(ProcessData, numOutputs) == 16
              && offsetof(ProcessData, inputs) == (kWide ? 24 : 20) && offsetof(ProcessData, outputs) == (kWide ? 32 : 24)
              && offsetof(ProcessData, inputParameterChanges) == (kWide ? 40 : 28)
              && offsetof(ProcessData, outputParameterChanges) == (kWide ? 48 : 32)
              && offsetof(ProcessData, inputEvents) == (kWide ? 56 : 36)
              && offsetof(ProcessData, outputEvents) == (kWide ? 64 : 40)
              && offsetof(ProcessData, processContext) == (kWide ? 72 : 44));
// 4 + 3 × 256 = 772 for stepCount, then 776, 784 and 788, ending at 792.
static_assert(sizeof(ParameterInfo) == 792 && offsetof(ParameterInfo, title) == 4
              && offsetof(ParameterInfo, shortTitle) == 260 && offsetof(ParameterInfo, units) == 516
              && offsetof(ParameterInfo, stepCount) == 772 && offsetof(ParameterInfo, defaultNormalizedValue) == 776
              && offsetof(ParameterInfo, unitId) == 784 && offsetof(ParameterInfo, flags) == 788);
static_assert(sizeof(UnitInfo) == 268 && offsetof(UnitInfo, name) == 8 && offsetof(UnitInfo, programListId) == 264);
static_assert(sizeof(ProgramListInfo) == 264 && offsetof(ProgramListInfo, programCount) == 260);
static_assert(sizeof(ViewRect) == 16 && offsetof(ViewRect, top) == 4 && offsetof(ViewRect, bottom) == 12);
static_assert(sizeof(NoteOnEvent) == 20 && offsetof(NoteOnEvent, velocity) == 8 && offsetof(NoteOnEvent, noteId) == 16);
static_assert(sizeof(NoteOffEvent) == 16 && offsetof(NoteOffEvent, velocity) == 4 && offsetof(NoteOffEvent, tuning) == 12);
// A 20-byte header plus padding and a 24-byte union gives 48; with 4-byte pointers, 20 + 20 gives
// 40.
static_assert(sizeof(Event) == (kWide ? 48 : 40) && offsetof(Event, ppqPosition) == 8 && offsetof(Event, flags) == 16
              && offsetof(Event, type) == 18 && offsetof(Event, noteOn) == (kWide ? 24 : 20));
// An interface holds no data, so each object starts with exactly one table pointer.
static_assert(sizeof(FUnknown) == sizeof(void*) && sizeof(IAudioProcessor) == sizeof(void*)
              && sizeof(IEditController) == sizeof(void*), "an interface is one table pointer");

} // namespace nemra::vst3
