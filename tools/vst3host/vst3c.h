/*
 * Describes the VST 3 binary interface in plain structs, constant tables and function-pointer
 * tables, so the host can load a plug-in and drive it without that plug-in's own headers. Each
 * interface identifier is written once in big-endian form and converted at compile time to the
 * running platform's byte order by platformIid. Each record is checked by static_assert against
 * fixed sizes and offsets, so a layout change stops the build. A call goes through the object's
 * table and passes the object back as its first argument, as in `f->vtbl->countClasses(f)`. The
 * constants at the end give the flag bits and modes that fill these records.
 */
#pragma once
// The host's own view of the VST 3 binary interface, declared apart from the plug-in's headers:
// objects are a pointer to an explicit table of function pointers (the COM binding in C), and the
// identifiers are spelt out byte by byte. A slip in the plug-in's declarations therefore shows up as a
// failing host test instead of being mirrored on both sides.

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(_WIN32) && !defined(_WIN64)
// On 32-bit Windows every slot must be __stdcall, where the callee clears its own arguments from
// the stack. Elsewhere the default convention already matches.
#define VH_CALL __stdcall
#else
#define VH_CALL
#endif

namespace vh {

using tresult = int32_t;
using ParamID = uint32_t;
using u16char = char16_t;

#if defined(_WIN32)
// These two definitions are compile-time constants, so the Windows branches in result and
// platformIid fold away.
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

namespace result {
constexpr tresult ok = 0;
constexpr tresult isFalse = 1;
// On Windows these are the familiar HRESULT codes, and the unsigned literal becomes a negative
// tresult. On other platforms they are small values instead.
constexpr tresult noInterface = kWindows ? tresult(0x80004002u) : -1;
constexpr tresult invalidArgument = kWindows ? tresult(0x80070057u) : 2;
constexpr tresult notImplemented = kWindows ? tresult(0x80004001u) : 3;
} // namespace result

// Identifiers as the published tables give them for Linux and macOS (all four words big-endian);
// Windows keeps the first eight bytes in GUID order (4, 2 and 2 bytes reversed).
struct Iid
{
    // Only these sixteen bytes: sameIid compares them raw and iidPtr hands out their address, so
    // adding a field would break both.
    uint8_t b[16];
};

// Worked example on Windows: input bytes 0..7 arrive as 3,2,1,0, 5,4, 7,6, and bytes 8..15 stay in
// place. Elsewhere the argument is returned untouched.
constexpr Iid platformIid(Iid bigEndian)
{
    if (!kWindows)
        return bigEndian;
    Iid w = bigEndian;
    const uint8_t* s = bigEndian.b;
    w.b[0] = s[3]; w.b[1] = s[2]; w.b[2] = s[1]; w.b[3] = s[0];
    w.b[4] = s[5]; w.b[5] = s[4];
    w.b[6] = s[7]; w.b[7] = s[6];
    return w;
}

namespace iid {
// Each entry passes through platformIid, so the stored bytes are already in the order a plug-in on
// this platform compares against.
constexpr Iid FUnknown = platformIid({{0x00,0x00,0x00,0x00, 0x00,0x00,0x00,0x00, 0xC0,0x00,0x00,0x00, 0x00,0x00,0x00,0x46}});
constexpr Iid IPluginBase = platformIid({{0x22,0x88,0x8D,0xDB, 0x15,0x6E,0x45,0xAE, 0x83,0x58,0xB3,0x48, 0x08,0x19,0x06,0x25}});
constexpr Iid IPluginFactory = platformIid({{0x7A,0x4D,0x81,0x1C, 0x52,0x11,0x4A,0x1F, 0xAE,0xD9,0xD2,0xEE, 0x0B,0x43,0xBF,0x9F}});
constexpr Iid IPluginFactory2 = platformIid({{0x00,0x07,0xB6,0x50, 0xF2,0x4B,0x4C,0x0B, 0xA4,0x64,0xED,0xB9, 0xF0,0x0B,0x2A,0xBB}});
constexpr Iid IPluginFactory3 = platformIid({{0x45,0x55,0xA2,0xAB, 0xC1,0x23,0x4E,0x57, 0x9B,0x12,0x29,0x10, 0x36,0x87,0x89,0x31}});
constexpr Iid IComponent = platformIid({{0xE8,0x31,0xFF,0x31, 0xF2,0xD5,0x43,0x01, 0x92,0x8E,0xBB,0xEE, 0x25,0x69,0x78,0x02}});
constexpr Iid IAudioProcessor = platformIid({{0x42,0x04,0x3F,0x99, 0xB7,0xDA,0x45,0x3C, 0xA5,0x69,0xE7,0x9D, 0x9A,0xAE,0xC3,0x3D}});
constexpr Iid IEditController = platformIid({{0xDC,0xD7,0xBB,0xE3, 0x77,0x42,0x44,0x8D, 0xA8,0x74,0xAA,0xCC, 0x97,0x9C,0x75,0x9E}});
constexpr Iid IEditController2 = platformIid({{0x7F,0x4E,0xFE,0x59, 0xF3,0x20,0x49,0x67, 0xAC,0x27,0xA3,0xAE, 0xAF,0xB6,0x30,0x38}});
constexpr Iid IUnitInfo = platformIid({{0x3D,0x4B,0xD6,0xB5, 0x91,0x3A,0x4F,0xD2, 0xA8,0x86,0xE7,0x68, 0xA5,0xEB,0x92,0xC1}});
constexpr Iid IPlugView = platformIid({{0x5B,0xC3,0x25,0x07, 0xD0,0x60,0x49,0xEA, 0xA6,0x15,0x1B,0x52, 0x2B,0x75,0x5B,0x29}});
constexpr Iid IHostApplication = platformIid({{0x58,0xE5,0x95,0xCC, 0xDB,0x2D,0x49,0x69, 0x8B,0x6A,0xAF,0x8C, 0x36,0xA6,0x64,0xE5}});
constexpr Iid IComponentHandler = platformIid({{0x93,0xA0,0xBE,0xA3, 0x0B,0xD0,0x45,0xDB, 0x8E,0x89,0x0B,0x0C, 0xC1,0xE4,0x6A,0xC6}});
constexpr Iid IBStream = platformIid({{0xC3,0xBF,0x6E,0xA2, 0x30,0x99,0x47,0x52, 0x9B,0x6B,0xF9,0x90, 0x1E,0xE3,0x3E,0x9B}});
constexpr Iid IParameterChanges = platformIid({{0xA4,0x77,0x96,0x63, 0x0B,0xB6,0x4A,0x56, 0xB4,0x43,0x84,0xA8, 0x46,0x6F,0xEB,0x9D}});
constexpr Iid IParamValueQueue = platformIid({{0x01,0x26,0x3A,0x18, 0xED,0x07,0x4F,0x6F, 0x98,0xC9,0xD3,0x56, 0x46,0x86,0xF9,0xBA}});
constexpr Iid IEventList = platformIid({{0x3A,0x2C,0x42,0x14, 0x34,0x63,0x49,0xFE, 0xB2,0xC4,0xF3,0x97, 0xB9,0x69,0x5A,0x44}});
// Linux only: the run loop a host lends and the timer object a plug-in registers with it.
constexpr Iid IRunLoop = platformIid({{0x18,0xC3,0x53,0x66, 0x97,0x76,0x4F,0x1A, 0x9C,0x5B,0x83,0x85, 0x7A,0x87,0x13,0x89}});
constexpr Iid ITimerHandler = platformIid({{0x10,0xBD,0xD9,0x4F, 0x41,0x42,0x47,0x74, 0x82,0x1F,0xAD,0x8F, 0xEC,0xA7,0x2C,0xA9}});
} // namespace iid

// A null pointer yields false before memcmp runs. Otherwise exactly 16 bytes are read from a, so a
// must point to at least that many.
inline bool sameIid(const void* a, const Iid& b) { return a != nullptr && std::memcmp(a, b.b, 16) == 0; }
// Returns a pointer into i itself, which is the char* form the table slots take for identifiers.
// It is only valid while i lives; the iid constants last for the whole program.
inline const char* iidPtr(const Iid& i) { return reinterpret_cast<const char*>(i.b); }

// Records, laid out by hand with explicit padding where the published layout has it.
struct FactoryInfo
{
    // The fields are 64 + 256 + 128 + 4 = 452 bytes. No padding is needed, which the static_assert
    // below confirms.
    char vendor[64];
    char url[256];
    char email[128];
    int32_t flags;
};

struct ClassInfo2
{
    // cid (16) + cardinality (4) + category (32) + name (64) put classFlags at 116 and
    // subCategories at 120. Adding 128 + 3 × 64 gives 440.
    uint8_t cid[16];
    int32_t cardinality;
    char category[32];
    char name[64];
    uint32_t classFlags;
    char subCategories[128];
    char vendor[64];
    char version[64];
    char sdkVersion[64];
};

struct ClassInfoW
{
    // The name is 64 UTF-16 units, or 128 bytes, so it ends at 180 and classFlags ends at 184. The
    // subCategories field then runs to 312, and the three wide strings start at 312, 440 and 568,
    // for 696 in total.
    uint8_t cid[16];
    int32_t cardinality;
    char category[32];
    u16char name[64];
    uint32_t classFlags;
    char subCategories[128];
    u16char vendor[64];
    u16char version[64];
    u16char sdkVersion[64];
};

struct BusInfo
{
    // Three ints (12 bytes) plus a 256-byte name put busType at 268 and the size at 276. Every
    // member is 4-byte aligned, so there is no tail padding.
    int32_t mediaType;
    int32_t direction;
    int32_t channelCount;
    u16char name[128];
    int32_t busType;
    uint32_t flags;
};

struct ProcessSetup
{
    int32_t processMode;
    int32_t symbolicSampleSize;
    int32_t maxSamplesPerBlock;
    // Makes the 4-byte gap explicit, so sampleRate sits at 16 whatever the compiler's alignment
    // choice, and the total is 24.
    int32_t pad0;
    double sampleRate;
};

struct AudioBusBuffers
{
    // Layout: numChannels 0, pad0 4, silenceFlags 8, channelBuffers32 16. A 64-bit pointer ends at
    // 24.
    int32_t numChannels;
    int32_t pad0;
    uint64_t silenceFlags;
    float** channelBuffers32;
#if !defined(_WIN64) && defined(_WIN32)
    // _WIN32 is also defined on 64-bit Windows, so this applies only to 32-bit Windows. There the
    // 4-byte pointer ends at 20, and pad1 brings the size to the asserted 24.
    int32_t pad1;
#endif
};

struct ProcessContext
{
    // The state field takes the kPlaying and kTempoValid bits below. The doubles and 64-bit
    // counters from offset 8 to 80 include tempo at 72. The small fields then run to
    // samplesToNextClock at 104, and pad1 rounds the size up to 112.
    uint32_t state;
    int32_t pad0;
    double sampleRate;
    int64_t projectTimeSamples;
    int64_t systemTime;
    int64_t continousTimeSamples;
    double projectTimeMusic;
    double barPositionMusic;
    double cycleStartMusic;
    double cycleEndMusic;
    double tempo;
    int32_t timeSigNumerator;
    int32_t timeSigDenominator;
    uint8_t chordKeyNote;
    uint8_t chordRootNote;
    int16_t chordMask;
    int32_t smpteOffsetSubframes;
    uint32_t framesPerSecond;
    uint32_t frameRateFlags;
    int32_t samplesToNextClock;
    int32_t pad1;
};

struct ProcessData
{
    // The five ints take 20 bytes.
    int32_t processMode;
    int32_t symbolicSampleSize;
    int32_t numSamples;
    int32_t numInputs;
    int32_t numOutputs;
#if defined(_WIN64) || !defined(_WIN32)
    // With 8-byte pointers the seven pointers must start at 24, giving 24 + 7 × 8 = 80. On 32-bit
    // Windows they follow directly at 20, giving 20 + 7 × 4 = 48.
    int32_t pad0;
#endif
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    // The parameter-change and event lists are passed as untyped pointers to objects. Their tables
    // are ParameterChangesVtbl and EventListVtbl.
    void* inputParameterChanges;
    void* outputParameterChanges;
    void* inputEvents;
    void* outputEvents;
    ProcessContext* processContext;
};

struct ParameterInfo
{
    // The three 128-unit strings run from 4 to 772 and stepCount ends at 776. That offset is
    // already a multiple of 8, so defaultNormalizedValue needs no pad. The unitId field follows at
    // 784 and flags at 788, for a total of 792.
    ParamID id;
    u16char title[128];
    u16char shortTitle[128];
    u16char units[128];
    int32_t stepCount;
    double defaultNormalizedValue;
    int32_t unitId;
    int32_t flags;
};

struct UnitInfo
{
    // Layout: 4 + 4 + 256 + 4 = 268. ProgramListInfo below drops parentUnitId and comes to 264.
    int32_t id;
    int32_t parentUnitId;
    u16char name[128];
    int32_t programListId;
};

struct ProgramListInfo
{
    int32_t id;
    u16char name[128];
    int32_t programCount;
};

// Only ProcessData's size and offsets depend on pointer width, so only its assert branches on this
// value.
constexpr bool k64 = sizeof(void*) == 8;
// Each number here is the sum of the field sizes and explicit pads above. A compiler that pads
// differently fails the build instead of reading fields at the wrong offsets.
static_assert(sizeof(FactoryInfo) == 452 && sizeof(ClassInfo2) == 440 && sizeof(ClassInfoW) == 696);
static_assert(offsetof(ClassInfo2, subCategories) == 120 && offsetof(ClassInfoW, sdkVersion) == 568);
static_assert(sizeof(BusInfo) == 276 && offsetof(BusInfo, busType) == 268);
static_assert(sizeof(ProcessSetup) == 24 && offsetof(ProcessSetup, sampleRate) == 16);
static_assert(sizeof(AudioBusBuffers) == 24 && offsetof(AudioBusBuffers, channelBuffers32) == 16);
static_assert(sizeof(ProcessContext) == 112 && offsetof(ProcessContext, projectTimeSamples) == 16
              && offsetof(ProcessContext, tempo) == 72 && offsetof(ProcessContext, samplesToNextClock) == 104);
static_assert(sizeof(ProcessData) == (k64 ? 80 : 48) && offsetof(ProcessData, inputs) == (k64 ? 24 : 20)
              && offsetof(ProcessData, processContext) == (k64 ? 72 : 44));
static_assert(sizeof(ParameterInfo) == 792 && offsetof(ParameterInfo, defaultNormalizedValue) == 776
              && offsetof(ParameterInfo, flags) == 788);
static_assert(sizeof(UnitInfo) == 268 && sizeof(ProgramListInfo) == 264);

// Function tables, every slot in published order. The first argument of every entry is the object.
#define VH_UNKNOWN_SLOTS                                                   \
    tresult(VH_CALL* queryInterface)(void* self, const char* iid, void** obj); \
    uint32_t(VH_CALL* addRef)(void* self);                                  \
    uint32_t(VH_CALL* release)(void* self);

struct UnknownVtbl
{
    // The same three slots head every table, so any Obj can be read as Unknown to call
    // queryInterface or release. Reordering or removing a slot shifts every later one.
    VH_UNKNOWN_SLOTS
};

struct FactoryVtbl
{
    // The last three slots exist only on objects that answer queryInterface for IPluginFactory2 or
    // IPluginFactory3. The getClassInfo slot takes an untyped record because no ClassInfo struct
    // is declared here.
    VH_UNKNOWN_SLOTS
    tresult(VH_CALL* getFactoryInfo)(void* self, FactoryInfo* info);
    int32_t(VH_CALL* countClasses)(void* self);
    tresult(VH_CALL* getClassInfo)(void* self, int32_t index, void* info);
    tresult(VH_CALL* createInstance)(void* self, const char* cid, const char* iid, void** obj);
    tresult(VH_CALL* getClassInfo2)(void* self, int32_t index, ClassInfo2* info);
    tresult(VH_CALL* getClassInfoUnicode)(void* self, int32_t index, ClassInfoW* info);
    tresult(VH_CALL* setHostContext)(void* self, void* context);
};

struct ComponentVtbl
{
    // The initialize and terminate slots come straight after the unknown slots, ahead of the
    // component's own slots. The getControllerClassId slot writes a 16-byte class identifier into
    // classId.
    VH_UNKNOWN_SLOTS
    tresult(VH_CALL* initialize)(void* self, void* context);
    tresult(VH_CALL* terminate)(void* self);
    tresult(VH_CALL* getControllerClassId)(void* self, char* classId);
    tresult(VH_CALL* setIoMode)(void* self, int32_t mode);
    int32_t(VH_CALL* getBusCount)(void* self, int32_t type, int32_t dir);
    tresult(VH_CALL* getBusInfo)(void* self, int32_t type, int32_t dir, int32_t index, BusInfo* bus);
    tresult(VH_CALL* getRoutingInfo)(void* self, void* inInfo, void* outInfo);
    tresult(VH_CALL* activateBus)(void* self, int32_t type, int32_t dir, int32_t index, uint8_t state);
    tresult(VH_CALL* setActive)(void* self, uint8_t state);
    tresult(VH_CALL* setState)(void* self, void* stream);
    tresult(VH_CALL* getState)(void* self, void* stream);
};

struct ProcessorVtbl
{
    VH_UNKNOWN_SLOTS
    tresult(VH_CALL* setBusArrangements)(void* self, uint64_t* inputs, int32_t numIns, uint64_t* outputs, int32_t numOuts);
    tresult(VH_CALL* getBusArrangement)(void* self, int32_t dir, int32_t index, uint64_t* arr);
    tresult(VH_CALL* canProcessSampleSize)(void* self, int32_t size);
    uint32_t(VH_CALL* getLatencySamples)(void* self);
    tresult(VH_CALL* setupProcessing)(void* self, ProcessSetup* setup);
    tresult(VH_CALL* setProcessing)(void* self, uint8_t state);
    tresult(VH_CALL* process)(void* self, ProcessData* data);
    uint32_t(VH_CALL* getTailSamples)(void* self);
};

struct ControllerVtbl
{
    // The first two entries repeat initialize and terminate in the same position as in
    // ComponentVtbl.
    VH_UNKNOWN_SLOTS
    tresult(VH_CALL* initialize)(void* self, void* context);
    tresult(VH_CALL* terminate)(void* self);
    tresult(VH_CALL* setComponentState)(void* self, void* stream);
    tresult(VH_CALL* setState)(void* self, void* stream);
    tresult(VH_CALL* getState)(void* self, void* stream);
    int32_t(VH_CALL* getParameterCount)(void* self);
    tresult(VH_CALL* getParameterInfo)(void* self, int32_t index, ParameterInfo* info);
    tresult(VH_CALL* getParamStringByValue)(void* self, ParamID id, double value, u16char* text);
    tresult(VH_CALL* getParamValueByString)(void* self, ParamID id, u16char* text, double* value);
    double(VH_CALL* normalizedParamToPlain)(void* self, ParamID id, double value);
    double(VH_CALL* plainParamToNormalized)(void* self, ParamID id, double plain);
    double(VH_CALL* getParamNormalized)(void* self, ParamID id);
    tresult(VH_CALL* setParamNormalized)(void* self, ParamID id, double value);
    tresult(VH_CALL* setComponentHandler)(void* self, void* handler);
    void*(VH_CALL* createView)(void* self, const char* name);
};

struct Controller2Vtbl
{
    // This table is not an extension of ControllerVtbl: after the unknown slots it holds only its
    // own three entries. The host therefore reaches it through a separate queryInterface.
    VH_UNKNOWN_SLOTS
    tresult(VH_CALL* setKnobMode)(void* self, int32_t mode);
    tresult(VH_CALL* openHelp)(void* self, uint8_t onlyCheck);
    tresult(VH_CALL* openAboutBox)(void* self, uint8_t onlyCheck);
};

struct UnitInfoVtbl
{
    // The unit and program-list counts bound the index arguments of getUnitInfo and
    // getProgramListInfo.
    VH_UNKNOWN_SLOTS
    int32_t(VH_CALL* getUnitCount)(void* self);
    tresult(VH_CALL* getUnitInfo)(void* self, int32_t index, UnitInfo* info);
    int32_t(VH_CALL* getProgramListCount)(void* self);
    tresult(VH_CALL* getProgramListInfo)(void* self, int32_t index, ProgramListInfo* info);
    tresult(VH_CALL* getProgramName)(void* self, int32_t listId, int32_t index, u16char* name);
    tresult(VH_CALL* getProgramInfo)(void* self, int32_t listId, int32_t index, const char* attr, u16char* value);
    tresult(VH_CALL* hasProgramPitchNames)(void* self, int32_t listId, int32_t index);
    tresult(VH_CALL* getProgramPitchName)(void* self, int32_t listId, int32_t index, int16_t pitch, u16char* name);
    int32_t(VH_CALL* getSelectedUnit)(void* self);
    tresult(VH_CALL* selectUnit)(void* self, int32_t id);
    tresult(VH_CALL* getUnitByBus)(void* self, int32_t type, int32_t dir, int32_t bus, int32_t channel, int32_t* unit);
    tresult(VH_CALL* setUnitProgramData)(void* self, int32_t listOrUnit, int32_t index, void* data);
};

// Tables of the objects the host gives the plug-in.
struct HostApplicationVtbl
{
    // The host fills these tables itself. Each function must use VH_CALL, and the object must
    // begin with a pointer to the table, just as Obj does.
    VH_UNKNOWN_SLOTS
    tresult(VH_CALL* getName)(void* self, u16char* name);
    tresult(VH_CALL* createInstance)(void* self, char* cid, char* iid, void** obj);
};

struct ComponentHandlerVtbl
{
    VH_UNKNOWN_SLOTS
    tresult(VH_CALL* beginEdit)(void* self, ParamID id);
    tresult(VH_CALL* performEdit)(void* self, ParamID id, double value);
    tresult(VH_CALL* endEdit)(void* self, ParamID id);
    tresult(VH_CALL* restartComponent)(void* self, int32_t flags);
};

struct StreamVtbl
{
    // The read and write slots report the bytes actually moved through numBytesRead and
    // numBytesWritten.
    VH_UNKNOWN_SLOTS
    tresult(VH_CALL* read)(void* self, void* buffer, int32_t numBytes, int32_t* numBytesRead);
    tresult(VH_CALL* write)(void* self, void* buffer, int32_t numBytes, int32_t* numBytesWritten);
    tresult(VH_CALL* seek)(void* self, int64_t pos, int32_t mode, int64_t* result);
    tresult(VH_CALL* tell)(void* self, int64_t* pos);
};

struct ParameterChangesVtbl
{
    VH_UNKNOWN_SLOTS
    int32_t(VH_CALL* getParameterCount)(void* self);
    void*(VH_CALL* getParameterData)(void* self, int32_t index);
    void*(VH_CALL* addParameterData)(void* self, const ParamID* id, int32_t* index);
};

struct RunLoopVtbl
{
    VH_UNKNOWN_SLOTS
    tresult(VH_CALL* registerEventHandler)(void* self, void* handler, int fd);
    tresult(VH_CALL* unregisterEventHandler)(void* self, void* handler);
    tresult(VH_CALL* registerTimer)(void* self, void* handler, uint64_t milliseconds);
    tresult(VH_CALL* unregisterTimer)(void* self, void* handler);
};

struct TimerHandlerVtbl
{
    VH_UNKNOWN_SLOTS
    void(VH_CALL* onTimer)(void* self);
};

struct ParamValueQueueVtbl
{
    VH_UNKNOWN_SLOTS
    ParamID(VH_CALL* getParameterId)(void* self);
    int32_t(VH_CALL* getPointCount)(void* self);
    // Each point is a sample offset within the block paired with a normalized value.
    tresult(VH_CALL* getPoint)(void* self, int32_t index, int32_t* sampleOffset, double* value);
    tresult(VH_CALL* addPoint)(void* self, int32_t sampleOffset, double value, int32_t* index);
};

struct EventListVtbl
{
    VH_UNKNOWN_SLOTS
    int32_t(VH_CALL* getEventCount)(void* self);
    tresult(VH_CALL* getEvent)(void* self, int32_t index, void* e);
    tresult(VH_CALL* addEvent)(void* self, void* e);
};

struct ViewRect
{
    // Edges in pixels. Width is right - left and height is bottom - top.
    int32_t left, top, right, bottom;
};

struct PlugViewVtbl
{
    VH_UNKNOWN_SLOTS
    tresult(VH_CALL* isPlatformTypeSupported)(void* self, const char* type);
    tresult(VH_CALL* attached)(void* self, void* parent, const char* type);
    tresult(VH_CALL* removed)(void* self);
    tresult(VH_CALL* onWheel)(void* self, float distance);
    tresult(VH_CALL* onKeyDown)(void* self, u16char key, int16_t keyCode, int16_t modifiers);
    tresult(VH_CALL* onKeyUp)(void* self, u16char key, int16_t keyCode, int16_t modifiers);
    tresult(VH_CALL* getSize)(void* self, ViewRect* size);
    tresult(VH_CALL* onSize)(void* self, ViewRect* newSize);
    tresult(VH_CALL* onFocus)(void* self, uint8_t state);
    tresult(VH_CALL* setFrame)(void* self, void* frame);
    tresult(VH_CALL* canResize)(void* self);
    tresult(VH_CALL* checkSizeConstraint)(void* self, ViewRect* rect);
};

#undef VH_UNKNOWN_SLOTS

// A plug-in object as the host holds it: the table pointer first.
template <class Vtbl>
struct Obj
{
    // Must stay the only and first member, because the plug-in's object begins with its table
    // pointer and the host passes the Obj pointer itself as self.
    const Vtbl* vtbl;
};

using Factory = Obj<FactoryVtbl>;
using Component = Obj<ComponentVtbl>;
using Processor = Obj<ProcessorVtbl>;
using Controller = Obj<ControllerVtbl>;
using Controller2 = Obj<Controller2Vtbl>;
using Units = Obj<UnitInfoVtbl>;
using Unknown = Obj<UnknownVtbl>;
using PlugView = Obj<PlugViewVtbl>;

// Constants the host uses.
constexpr int32_t kAudio = 0, kEvent = 1, kInput = 0, kOutput = 1;
// The kSample values fill symbolicSampleSize, and kRealtime and kOffline fill processMode, in both
// ProcessSetup and ProcessData.
constexpr int32_t kSample32 = 0, kSample64 = 1;
constexpr int32_t kRealtime = 0, kOffline = 2;
// These are bits of ProcessContext::state.
constexpr uint32_t kPlaying = 0x2, kTempoValid = 0x400;
// These are bits of ParameterInfo::flags.
constexpr int32_t kCanAutomate = 0x1, kIsList = 0x8, kIsProgramChange = 0x8000, kIsBypass = 0x10000;
// These are flags passed to restartComponent. The value 0x8 also appears as kIsList, but the two
// belong to different flag words.
constexpr int32_t kParamValuesChanged = 0x4, kLatencyChanged = 0x8;

} // namespace vh
