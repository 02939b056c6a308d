/*
 * Declares what both sides of the binary interface must agree on: identifiers compared byte for
 * byte, status codes, slot enums whose positions are pinned by static_asserts, fixed-layout
 * records, and the function-pointer types of the library's exports and callbacks. call() is the
 * only behaviour here. It dispatches through an object's first word as a table of functions and
 * passes the object itself as the first argument, so every host call into the plug-in goes through
 * the slot numbers declared below.
 */
#pragma once
// The stand-in AAX host's own declarations of what crosses between host and plug-in: identifiers
// (as the GUID structure a Windows host keeps them in), status numbers, slot numbers of every
// interface it implements or calls, and the records it hands over. Written independently of the
// plug-in's headers, so that a slip on one side is not mirrored on the other.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ah {

// A GUID as the structure {32-bit, 16-bit, 16-bit, 8 bytes}: on x86 the first three fields lie in
// memory least significant byte first.
struct Guid
{
    // Compared as raw bytes, so these four fields must keep exactly these widths and this order to
    // stay 16 bytes with no padding.
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];

    // Compares all 16 bytes with memcmp, which is sound only because the struct has no padding;
    // the static_assert below pins that.
    bool operator==(const Guid& o) const { return std::memcmp(this, &o, sizeof(Guid)) == 0; }
};
// 4 + 2 + 2 + 8 = 16: a field change that added padding would make memcmp read indeterminate
// bytes, and it fails this check first.
static_assert(sizeof(Guid) == 16);

namespace iid {
// The names ending in V1, V2 and V3 form ladders that host objects answer up to a configured
// count, taken in the listed order. Each Comp name is a component kind that factoryCreate can
// build.
inline constexpr Guid Unknown{0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr Guid ComponentFactory{0x382B6A96, 0x7FD0, 0x11D6, {0xBC, 0xFE, 0x00, 0x30, 0x65, 0x42, 0xA0, 0x24}};
inline constexpr Guid PluginDefinition{0x00EEF015, 0x7FD0, 0x11D6, {0x84, 0x85, 0x00, 0x30, 0x65, 0x42, 0xA0, 0x24}};
inline constexpr Guid AAXClient{0x479AC1D5, 0x6B95, 0x4365, {0xB2, 0xAD, 0x0F, 0xC8, 0x05, 0x9C, 0x17, 0x7E}};
inline constexpr Guid CompHostServices{0x88882C2D, 0xEBBC, 0x42EF, {0xC0, 0xAB, 0x89, 0x81, 0xB0, 0xBD, 0x0C, 0xCA}};
inline constexpr Guid HostServicesV1{0x96D42C2D, 0xEBBC, 0x41EF, {0xB0, 0xAB, 0x99, 0x91, 0xA0, 0xED, 0x0C, 0xCA}};
inline constexpr Guid HostServicesV2{0xA207EE9E, 0xB442, 0x11E4, {0xA7, 0x1E, 0x12, 0xE3, 0xF5, 0x12, 0xA3, 0x38}};
inline constexpr Guid CompCollection{0x89882C2D, 0x77BC, 0x42EF, {0x70, 0x7B, 0x79, 0x81, 0xB7, 0xBD, 0x0C, 0xCA}};
inline constexpr Guid CollectionV1{0x96D42C2D, 0xEBBC, 0x41DF, {0xB1, 0xAB, 0x99, 0x91, 0xA2, 0xEE, 0x0C, 0xCA}};
inline constexpr Guid CompEffectDescriptor{0x89872C2D, 0x75BC, 0x423F, {0x40, 0x1B, 0xF9, 0xA1, 0xBA, 0xAD, 0x0C, 0xCA}};
inline constexpr Guid EffectDescriptorV1{0x96D42C2D, 0xEBBC, 0x41EF, {0xD1, 0xCB, 0x49, 0x94, 0x42, 0xE4, 0x0F, 0xDA}};
inline constexpr Guid EffectDescriptorV2{0x41ECCC52, 0x416B, 0x4072, {0x84, 0xBD, 0x40, 0xB0, 0x52, 0x10, 0xA7, 0x4C}};
inline constexpr Guid CompComponentDescriptor{0x94872C3D, 0x95BC, 0x413D, {0xD0, 0xDB, 0xD9, 0xB1, 0x2A, 0xAD, 0x0C, 0xCA}};
inline constexpr Guid ComponentDescriptorV1{0x96E42C2D, 0xE2BC, 0x51EF, {0x61, 0xC7, 0x48, 0x99, 0x4A, 0xEB, 0x0C, 0xDA}};
inline constexpr Guid ComponentDescriptorV2{0x1895259E, 0xAAA9, 0x4F0F, {0xA9, 0x85, 0x14, 0x98, 0x37, 0xB7, 0x6F, 0x89}};
inline constexpr Guid ComponentDescriptorV3{0x979CFCD4, 0x2BCB, 0x43AE, {0x9C, 0xD0, 0x2D, 0x0E, 0xCD, 0x2A, 0xDC, 0xD5}};
inline constexpr Guid CompPropertyMap{0xA587AD3D, 0xD53C, 0x4ADC, {0xD0, 0xDD, 0xD9, 0xD1, 0x2D, 0xDD, 0xDC, 0xDA}};
inline constexpr Guid PropertyMapV1{0x96EE2C2D, 0xEECC, 0x5EFF, {0xE2, 0xD7, 0xE8, 0x49, 0xE3, 0xE2, 0xEE, 0xEE}};
inline constexpr Guid PropertyMapV2{0x7177DF80, 0x7C9C, 0x11E2, {0xB9, 0x2A, 0x08, 0x00, 0x20, 0x0C, 0x9A, 0x66}};
inline constexpr Guid PropertyMapV3{0x6D4AB208, 0xD34B, 0x4368, {0xB4, 0xF1, 0x58, 0xBC, 0x24, 0x3F, 0x45, 0xC9}};
inline constexpr Guid AutomationDelegateV1{0x9D5E3D3D, 0x42DC, 0x5EFA, {0x22, 0x17, 0xEE, 0xE2, 0xE8, 0xE5, 0x3E, 0x2E}};
inline constexpr Guid ControllerV1{0x9D5E3E3D, 0x52DC, 0x5EFB, {0x20, 0x18, 0xDE, 0x1D, 0xE2, 0xE6, 0x3F, 0x4E}};
inline constexpr Guid ControllerV2{0x4C59AA0E, 0xD7C0, 0x4205, {0x8B, 0x6C, 0x32, 0x46, 0x8D, 0x42, 0xD2, 0x02}};
inline constexpr Guid ControllerV3{0xDD6F168C, 0xDA86, 0x44F8, {0xB8, 0x64, 0xD6, 0xCD, 0x22, 0x19, 0x26, 0xE7}};
inline constexpr Guid TransportV1{0x5CEE4EF4, 0x6337, 0x4359, {0xB6, 0x3B, 0xFE, 0x58, 0xDC, 0x36, 0x54, 0x3A}};
inline constexpr Guid TransportV2{0x203CBD9F, 0x982C, 0x4FE6, {0xA8, 0x27, 0x07, 0x48, 0x02, 0x57, 0xAE, 0xC3}};
inline constexpr Guid EffectParametersV1{0x964E333D, 0x334C, 0x533F, {0xC2, 0xC7, 0x38, 0x34, 0xC3, 0xC2, 0x3E, 0x3E}};
inline constexpr Guid EffectParametersV2{0xF1F47D06, 0x308F, 0x4CC5, {0x9C, 0x7C, 0x50, 0xA8, 0x3F, 0x8A, 0xB8, 0x13}};
inline constexpr Guid EffectParametersV3{0xD2540E9D, 0x9163, 0x42BB, {0xA6, 0xFD, 0x81, 0xE1, 0x0E, 0xA3, 0x24, 0x98}};
inline constexpr Guid EffectGUIV1{0x964E323D, 0x424C, 0x5E1A, {0x22, 0x27, 0x28, 0x24, 0x23, 0x22, 0x2E, 0x1E}};
inline constexpr Guid ViewContainerV1{0x22DA0BBC, 0xD550, 0x4D5E, {0x8C, 0xC6, 0x73, 0x44, 0x83, 0xB8, 0x83, 0x7F}};
inline constexpr Guid ViewContainerV2{0x9143A0BE, 0x7A79, 0x4D02, {0xAE, 0x25, 0xAA, 0xDB, 0xA7, 0x6A, 0x50, 0xB2}};
} // namespace iid

namespace status {
// Returned by both sides: 0 is success and every failure shown here is negative.
inline constexpr int32_t ok = 0;
inline constexpr int32_t invalidParameterID = -20001;
inline constexpr int32_t invalidStringConversion = -20002;
inline constexpr int32_t nullObject = -20004;
inline constexpr int32_t invalidChunkIndex = -20006;
inline constexpr int32_t invalidChunkID = -20007;
inline constexpr int32_t unimplemented = -20009;
inline constexpr int32_t invalidParameterIndex = -20010;
inline constexpr int32_t notInitialized = -20011;
inline constexpr int32_t bufferOverflow = -20046;
// Written as an unsigned bit pattern and cast, so it is negative like the others and matches an
// int32_t return bit for bit.
inline constexpr int32_t noInterface = int32_t(0x80000004u);
} // namespace status

// Slots of the plug-in's effect-parameters interface (the same for the extended client interface,
// which adds getClient at 50).
namespace ep {
// Enumerators count from 0 in declaration order, so each name is its index in the object's
// function table; inserting or removing one shifts every later slot.
enum : int
{
    QueryInterface, AddRef, Release, Initialize, Uninitialize, NotificationReceived, GetNumberOfParameters,
    GetMasterBypassParameter, GetParameterIsAutomatable, GetParameterNumberOfSteps, GetParameterName,
    GetParameterNameOfLength, GetParameterDefaultNormalizedValue, SetParameterDefaultNormalizedValue, GetParameterType,
    GetParameterOrientation, GetParameter, GetParameterIndex, GetParameterIDFromIndex, GetParameterValueInfo,
    GetParameterValueFromString, GetParameterStringFromValue, GetParameterValueString, GetParameterNormalizedValue,
    SetParameterNormalizedValue, SetParameterNormalizedRelative, TouchParameter, ReleaseParameter, UpdateParameterTouch,
    UpdateParameterNormalizedValue, UpdateParameterNormalizedRelative, GenerateCoefficients, ResetFieldData,
    GetNumberOfChunks, GetChunkIDFromIndex, GetChunkSize, GetChunk, SetChunk, CompareActiveChunk, GetNumberOfChanges,
    TimerWakeup, GetCurveData, GetCustomData, SetCustomData, DoMIDITransfers, RenderAudio_Hybrid, UpdateMIDINodes,
    UpdateControlMIDINodes, GetCurveDataMeterIds, GetCurveDataDisplayRange, getClient
};
// Spot checks along the list: a missing or extra enumerator before any of these moves it and fails
// the build.
static_assert(GetNumberOfParameters == 6 && SetParameterNormalizedValue == 24 && ResetFieldData == 32 &&
              GetChunk == 36 && GetNumberOfChanges == 39 && GetCurveDataDisplayRange == 49 && getClient == 50);
} // namespace ep

// Slots of the plug-in's editor interface.
namespace gui {
// Numbered the same way, as indices into the plug-in editor's function table.
enum : int
{
    QueryInterface, AddRef, Release, Initialize, Uninitialize, NotificationReceived, SetViewContainer, GetViewSize,
    Draw, TimerWakeup, ParameterUpdated, GetCustomLabel, SetControlHighlightInfo
};
// Pins the slots the host calls, together with the last one.
static_assert(SetViewContainer == 6 && GetViewSize == 7 && SetControlHighlightInfo == 12);
} // namespace gui

// The chunk record: size, a 52-byte header, then the data.
struct ChunkHeader
{
    // Byte count of the data after the header, written by whichever side fills the record;
    // getChunk checks it against the size the plug-in reported.
    int32_t size;
    uint32_t version;
    uint32_t manufacturerID;
    uint32_t productID;
    uint32_t plugInID;
    uint32_t chunkID;
    // Fixed 32 bytes, so the header has the same length whatever the name.
    char name[32];
};
// 4 bytes of size, five 4-byte fields and 32 name bytes: 4 + 20 + 32 = 56, so the data always
// starts at offset 56.
static_assert(sizeof(ChunkHeader) == 56);

// Vertical before horizontal; GetViewSize fills it in this field order.
struct Point
{
    float vert;
    float horz;
};

// One instance's context block: a pointer per field of the component's description.
struct RenderContext
{
    // Every member is one pointer wide, and the order is the order of the component's fields, so
    // field n sits at offset 8n on a 64-bit build.
    float* const* audioIn;
    float* const* audioOut;
    const int32_t* bufferLength;
    void* field3;
    void* field4;
    void* transport;
    void* privateData;
    void* field7;
};
// Eight 8-byte pointers make 64 bytes and put privateData, the seventh member, at 6 × 8 = 48; this
// only holds where pointers are 8 bytes.
static_assert(sizeof(RenderContext) == 64 && offsetof(RenderContext, privateData) == 48);

using ProcessProc = void (*)(RenderContext* const* first, const void* end);
using CreateProc = void* (*)();
using EnumerateCallback = int32_t (*)(const char* name, const void* data, uint64_t length, void* user);

// The library's exports.
using StartupFn = int32_t (*)(void* host);
using ShutdownFn = int32_t (*)();
using GetSDKVersionFn = int32_t (*)(uint64_t* version);
using CanUnloadNowFn = int32_t (*)();
using GetClassFactoryFn = int32_t (*)(void* host, const Guid* classID, const Guid* iid, void** out);
using RegisterComponentFn = int32_t (*)(void* host, const Guid* componentID, void** out);
using RegisterPluginFn = int32_t (*)(void* host, void** definition);
using EnumerateTFXFn = void (*)(EnumerateCallback callback, void* user);

// Calls slot n of a plug-in object, object first.
template <class R, class... A>
R call(void* object, int slot, A... a)
{
    using Fn = R (*)(void*, A...);
    // Reads the object's first pointer-sized word as the address of its function table and indexes
    // it by slot. R and A must match the real signature exactly, because the reinterpret_cast
    // checks nothing.
    auto table = *static_cast<void* const* const*>(object);
    return reinterpret_cast<Fn>(table[slot])(object, a...);
}

} // namespace ah
