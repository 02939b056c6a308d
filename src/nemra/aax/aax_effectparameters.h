/*
 * Declares the table layout the host calls into for an effect-parameters object, and the C++ bases
 * that serve it. The host holds an IACFAAXClient: a pointer to a constant table whose slot offsets
 * are fixed by static_asserts, followed by the owning AAX_IEffectParameters. The thunks use that
 * owner to reach one pure virtual per slot. AAX_CEffectParameters wraps EffectInit and
 * EffectUninit in a wrapper lifecycle, keeps the three host wrappers in atomics so the audio
 * thread can read them, and gives default answers for optional slots. Code that holds only this
 * interface reaches the framework Client through slot 50 with getClientOf.
 */
#pragma once
// The effect-parameters object as the host sees it: the interface table AAX_IACFEffectParameters_V3
// (and IACFAAXClient, the same table with getClient after it), and the two base classes under the
// plug-in's effect parameters: AAX_IEffectParameters, which owns the interface and forwards each slot
// to a virtual operation, and AAX_CEffectParameters, which holds the host wrappers and answers what
// the effect does not provide.

#include <cstddef>

#include "nemra/aax/aax.h"
#include "nemra/aax/aax_automationdelegate.h"
#include "nemra/aax/aax_controller.h"
#include "nemra/aax/aax_transport.h"
#include "nemra/aax/acf/acfunknown.h"

namespace nemra {
// Only pointers to Client pass through these declarations, so a forward declaration is enough.
class Client;
}

namespace nemra::aax {

// Slots 3 to 49 of the host's effect-parameters interface, each with the object first.
struct AAX_IACFEffectParameters_V3_Vtbl
{
    // Slots 0 to 2, filled as QueryInterface, AddRef and Release, so the host can use the front of
    // this table as an IUnknown table.
    IACFUnknownVtbl unknown;
    // Every entry takes the interface pointer as void* self; the thunk behind it finds the owning
    // object from that pointer.
    AAX_Result (*Initialize)(void* self, IACFUnknown* host) noexcept;
    AAX_Result (*Uninitialize)(void* self) noexcept;
    AAX_Result (*NotificationReceived)(void* self, AAX_CTypeID type, const void* data, uint32_t size) noexcept;
    AAX_Result (*GetNumberOfParameters)(void* self, int32_t* count) noexcept;
    AAX_Result (*GetMasterBypassParameter)(void* self, AAX_IString* id) noexcept;
    AAX_Result (*GetParameterIsAutomatable)(void* self, AAX_CParamID id, AAX_CBoolean* automatable) noexcept;
    AAX_Result (*GetParameterNumberOfSteps)(void* self, AAX_CParamID id, int32_t* steps) noexcept;
    AAX_Result (*GetParameterName)(void* self, AAX_CParamID id, AAX_IString* name) noexcept;
    AAX_Result (*GetParameterNameOfLength)(void* self, AAX_CParamID id, AAX_IString* name, int32_t length) noexcept;
    AAX_Result (*GetParameterDefaultNormalizedValue)(void* self, AAX_CParamID id, double* value) noexcept;
    AAX_Result (*SetParameterDefaultNormalizedValue)(void* self, AAX_CParamID id, double value) noexcept;
    AAX_Result (*GetParameterType)(void* self, AAX_CParamID id, int32_t* type) noexcept;
    AAX_Result (*GetParameterOrientation)(void* self, AAX_CParamID id, int32_t* orientation) noexcept;
    AAX_Result (*GetParameter)(void* self, AAX_CParamID id, void** parameter) noexcept;
    AAX_Result (*GetParameterIndex)(void* self, AAX_CParamID id, int32_t* index) noexcept;
    AAX_Result (*GetParameterIDFromIndex)(void* self, int32_t index, AAX_IString* id) noexcept;
    AAX_Result (*GetParameterValueInfo)(void* self, AAX_CParamID id, int32_t selector, int32_t* value) noexcept;
    AAX_Result (*GetParameterValueFromString)(void* self, AAX_CParamID id, double* value, const AAX_IString* text) noexcept;
    AAX_Result (*GetParameterStringFromValue)(void* self, AAX_CParamID id, double value, AAX_IString* text, int32_t maxLength) noexcept;
    AAX_Result (*GetParameterValueString)(void* self, AAX_CParamID id, AAX_IString* text, int32_t maxLength) noexcept;
    AAX_Result (*GetParameterNormalizedValue)(void* self, AAX_CParamID id, double* value) noexcept;
    AAX_Result (*SetParameterNormalizedValue)(void* self, AAX_CParamID id, double value) noexcept;
    AAX_Result (*SetParameterNormalizedRelative)(void* self, AAX_CParamID id, double delta) noexcept;
    AAX_Result (*TouchParameter)(void* self, AAX_CParamID id) noexcept;
    AAX_Result (*ReleaseParameter)(void* self, AAX_CParamID id) noexcept;
    AAX_Result (*UpdateParameterTouch)(void* self, AAX_CParamID id, AAX_CBoolean touched) noexcept;
    AAX_Result (*UpdateParameterNormalizedValue)(void* self, AAX_CParamID id, double value, int32_t cause) noexcept;
    AAX_Result (*UpdateParameterNormalizedRelative)(void* self, AAX_CParamID id, double delta) noexcept;
    AAX_Result (*GenerateCoefficients)(void* self) noexcept;
    AAX_Result (*ResetFieldData)(void* self, AAX_CFieldIndex field, void* data, uint32_t size) noexcept;
    AAX_Result (*GetNumberOfChunks)(void* self, int32_t* count) noexcept;
    AAX_Result (*GetChunkIDFromIndex)(void* self, int32_t index, AAX_CTypeID* id) noexcept;
    AAX_Result (*GetChunkSize)(void* self, AAX_CTypeID id, uint32_t* size) noexcept;
    AAX_Result (*GetChunk)(void* self, AAX_CTypeID id, AAX_SPlugInChunkHeader* chunk) noexcept;
    AAX_Result (*SetChunk)(void* self, AAX_CTypeID id, const AAX_SPlugInChunkHeader* chunk) noexcept;
    AAX_Result (*CompareActiveChunk)(void* self, const AAX_SPlugInChunkHeader* chunk, AAX_CBoolean* equal) noexcept;
    AAX_Result (*GetNumberOfChanges)(void* self, int32_t* changes) noexcept;
    AAX_Result (*TimerWakeup)(void* self) noexcept;
    AAX_Result (*GetCurveData)(void* self, AAX_CTypeID curve, const float* values, uint32_t count, float* out) noexcept;
    AAX_Result (*GetCustomData)(void* self, AAX_CTypeID type, uint32_t size, void* data, uint32_t* written) noexcept;
    AAX_Result (*SetCustomData)(void* self, AAX_CTypeID type, uint32_t size, const void* data) noexcept;
    AAX_Result (*DoMIDITransfers)(void* self) noexcept;
    AAX_Result (*RenderAudio_Hybrid)(void* self, void* info) noexcept;
    AAX_Result (*UpdateMIDINodes)(void* self, AAX_CFieldIndex field, void* packet) noexcept;
    AAX_Result (*UpdateControlMIDINodes)(void* self, AAX_CTypeID node, void* packet) noexcept;
    AAX_Result (*GetCurveDataMeterIds)(void* self, AAX_CTypeID curve, uint32_t* xMeter, uint32_t* yMeter) noexcept;
    AAX_Result (*GetCurveDataDisplayRange)(void* self, AAX_CTypeID curve, float* xMin, float* xMax, float* yMin, float* yMax) noexcept;
};

// The same slots, then the one the editor uses to reach the framework client.
struct IACFAAXClient_Vtbl
{
    // Placed first, so a pointer to this table is also a valid pointer to the V3 table, and a host
    // that knows only V3 sees the same slots 0 to 49.
    AAX_IACFEffectParameters_V3_Vtbl parameters;
    // Slot 50, just past the end of the V3 layout; only callers that know this extension read it.
    Client* (*getClient)(void* self) noexcept;
};

// Each assert fixes one field at its slot index times the pointer size, so adding, removing or
// reordering a field fails the build instead of shifting every later slot the host calls. For
// example, GetNumberOfParameters at slot 6 sits 48 bytes in on a 64-bit build.
static_assert(offsetof(AAX_IACFEffectParameters_V3_Vtbl, Initialize) == 3 * sizeof(void*));
static_assert(offsetof(AAX_IACFEffectParameters_V3_Vtbl, Uninitialize) == 4 * sizeof(void*));
static_assert(offsetof(AAX_IACFEffectParameters_V3_Vtbl, NotificationReceived) == 5 * sizeof(void*));
static_assert(offsetof(AAX_IACFEffectParameters_V3_Vtbl, GetNumberOfParameters) == 6 * sizeof(void*));
static_assert(offsetof(AAX_IACFEffectParameters_V3_Vtbl, GetMasterBypassParameter) == 7 * sizeof(void*));
static_assert(offsetof(AAX_IACFEffectParameters_V3_Vtbl, GetParameterIsAutomatable) == 8 * sizeof(void*));
static_assert(offsetof(AAX_IACFEffectParameters_V3_Vtbl, GetParameterNumberOfSteps) == 9 * sizeof(void*));
static_assert(offsetof(AAX_IACFEffectParameters_V3_Vtbl, GetParameterName) == 10 * sizeof(void*));
static_assert(offsetof(AAX_IACFEffectParameters_V3_Vtbl, GetParameterNameOfLength) == 11 * sizeof(void*));
static_assert(offsetof(AAX_IACFEffectParameters_V3_Vtbl, GetParameterDefaultNormalizedValue) == 12 * sizeof(void*));
static_assert(offsetof(AAX_IACFEffectParameters_V3_Vtbl, SetParameterDefaultNormalizedValue) == 13 * sizeof(void*));
static_assert(offsetof(AAX_IACFEffectParameters_V3_Vtbl, GetParameterType) == 14 * sizeof(void*));
static_assert(offsetof(AAX_IACFEffectParameters_V3_Vtbl, GetParameterOrientation) == 15 * sizeof(void*));
static_assert(offsetof(AAX_IACFEffectParameters_V3_Vtbl, GetParameter) == 16 * sizeof(void*));
static_assert(offsetof(AAX_IACFEffectParameters_V3_Vtbl, GetParameterIndex) == 17 * sizeof(void*));
static_assert(offsetof(AAX_IACFEffectParameters_V3_Vtbl, GetParameterIDFromIndex) == 18 * sizeof(void*));
static_assert(offsetof(AAX_IACFEffectParameters_V3_Vtbl, GetParameterValueInfo) == 19 * sizeof(void*));
static_assert(offsetof(AAX_IACFEffectParameters_V3_Vtbl, GetParameterValueFromString) == 20 * sizeof(void*));
static_assert(offsetof(AAX_IACFEffectParameters_V3_Vtbl, GetParameterStringFromValue) == 21 * sizeof(void*));
static_assert(offsetof(AAX_IACFEffectParameters_V3_Vtbl, GetParameterValueString) == 22 * sizeof(void*));
static_assert(offsetof(AAX_IACFEffectParameters_V3_Vtbl, GetParameterNormalizedValue) == 23 * sizeof(void*));
static_assert(offsetof(AAX_IACFEffectParameters_V3_Vtbl, SetParameterNormalizedValue) == 24 * sizeof(void*));
static_assert(offsetof(AAX_IACFEffectParameters_V3_Vtbl, SetParameterNormalizedRelative) == 25 * sizeof(void*));
static_assert(offsetof(AAX_IACFEffectParameters_V3_Vtbl, TouchParameter) == 26 * sizeof(void*));
static_assert(offsetof(AAX_IACFEffectParameters_V3_Vtbl, ReleaseParameter) == 27 * sizeof(void*));
static_assert(offsetof(AAX_IACFEffectParameters_V3_Vtbl, UpdateParameterTouch) == 28 * sizeof(void*));
static_assert(offsetof(AAX_IACFEffectParameters_V3_Vtbl, UpdateParameterNormalizedValue) == 29 * sizeof(void*));
static_assert(offsetof(AAX_IACFEffectParameters_V3_Vtbl, UpdateParameterNormalizedRelative) == 30 * sizeof(void*));
static_assert(offsetof(AAX_IACFEffectParameters_V3_Vtbl, GenerateCoefficients) == 31 * sizeof(void*));
static_assert(offsetof(AAX_IACFEffectParameters_V3_Vtbl, ResetFieldData) == 32 * sizeof(void*));
static_assert(offsetof(AAX_IACFEffectParameters_V3_Vtbl, GetNumberOfChunks) == 33 * sizeof(void*));
static_assert(offsetof(AAX_IACFEffectParameters_V3_Vtbl, GetChunkIDFromIndex) == 34 * sizeof(void*));
static_assert(offsetof(AAX_IACFEffectParameters_V3_Vtbl, GetChunkSize) == 35 * sizeof(void*));
static_assert(offsetof(AAX_IACFEffectParameters_V3_Vtbl, GetChunk) == 36 * sizeof(void*));
static_assert(offsetof(AAX_IACFEffectParameters_V3_Vtbl, SetChunk) == 37 * sizeof(void*));
static_assert(offsetof(AAX_IACFEffectParameters_V3_Vtbl, CompareActiveChunk) == 38 * sizeof(void*));
static_assert(offsetof(AAX_IACFEffectParameters_V3_Vtbl, GetNumberOfChanges) == 39 * sizeof(void*));
static_assert(offsetof(AAX_IACFEffectParameters_V3_Vtbl, TimerWakeup) == 40 * sizeof(void*));
static_assert(offsetof(AAX_IACFEffectParameters_V3_Vtbl, GetCurveData) == 41 * sizeof(void*));
static_assert(offsetof(AAX_IACFEffectParameters_V3_Vtbl, GetCustomData) == 42 * sizeof(void*));
static_assert(offsetof(AAX_IACFEffectParameters_V3_Vtbl, SetCustomData) == 43 * sizeof(void*));
static_assert(offsetof(AAX_IACFEffectParameters_V3_Vtbl, DoMIDITransfers) == 44 * sizeof(void*));
static_assert(offsetof(AAX_IACFEffectParameters_V3_Vtbl, RenderAudio_Hybrid) == 45 * sizeof(void*));
static_assert(offsetof(AAX_IACFEffectParameters_V3_Vtbl, UpdateMIDINodes) == 46 * sizeof(void*));
static_assert(offsetof(AAX_IACFEffectParameters_V3_Vtbl, UpdateControlMIDINodes) == 47 * sizeof(void*));
static_assert(offsetof(AAX_IACFEffectParameters_V3_Vtbl, GetCurveDataMeterIds) == 48 * sizeof(void*));
static_assert(offsetof(AAX_IACFEffectParameters_V3_Vtbl, GetCurveDataDisplayRange) == 49 * sizeof(void*));
// A size of exactly 50 pointers rules out trailing padding or an extra field, which is what puts
// getClient exactly at slot 50.
static_assert(sizeof(AAX_IACFEffectParameters_V3_Vtbl) == 50 * sizeof(void*));
// Ties the extension to the same index that getClientOf passes to callSlot.
static_assert(offsetof(IACFAAXClient_Vtbl, getClient) == 50 * sizeof(void*));

class AAX_IEffectParameters;

// The host-visible interface of an effect-parameters object: the table, then the owner.
struct IACFAAXClient
{
    // Must be first: the host reads the table from the first word of the interface pointer, as the
    // assert below checks.
    const IACFAAXClient_Vtbl* vtbl;
    // Set by the constructor to the object that owns this interface; ownerOf reads it back on
    // every call.
    AAX_IEffectParameters* owner;
};
static_assert(offsetof(IACFAAXClient, vtbl) == 0);

// Calls getClient through the table, as the editor does with the interface the host gave it.
inline Client* getClientOf(IACFUnknown* aaxClient) noexcept
{
    // A null interface gives null without any call. Otherwise the object's table must have
    // getClient at slot 50, as an IACFAAXClient from interfacePointer does; a table with only the
    // V3 layout would have no slot 50 to call.
    return aaxClient != nullptr ? callSlot<Client*>(aaxClient, 50) : nullptr;
}

class AAX_IEffectParameters : public CACFUnknown
{
public:
    // Points the interface at the shared table, with this object as owner.
    AAX_IEffectParameters() noexcept;

    // The interface handed to the host (for every effect-parameters identifier and myIID_IAAXClient).
    IACFAAXClient* interfacePointer() noexcept { return &_interface; }

    // The host's operations, slot by slot. Any host thread except the audio thread.
    virtual AAX_Result Initialize(IACFUnknown* host) noexcept = 0;
    virtual AAX_Result Uninitialize() noexcept = 0;
    virtual AAX_Result NotificationReceived(AAX_CTypeID type, const void* data, uint32_t size) noexcept = 0;
    // These operations have no default in either base: AAX_CEffectParameters supplies only the
    // slots it overrides, so a concrete effect must still provide the parameter, touch,
    // field-reset, chunk and change-count operations, and getClient.
    virtual AAX_Result GetNumberOfParameters(int32_t* count) noexcept = 0;
    virtual AAX_Result GetMasterBypassParameter(AAX_IString* id) noexcept = 0;
    virtual AAX_Result GetParameterIsAutomatable(AAX_CParamID id, AAX_CBoolean* automatable) noexcept = 0;
    virtual AAX_Result GetParameterNumberOfSteps(AAX_CParamID id, int32_t* steps) noexcept = 0;
    virtual AAX_Result GetParameterName(AAX_CParamID id, AAX_IString* name) noexcept = 0;
    virtual AAX_Result GetParameterNameOfLength(AAX_CParamID id, AAX_IString* name, int32_t length) noexcept = 0;
    virtual AAX_Result GetParameterDefaultNormalizedValue(AAX_CParamID id, double* value) noexcept = 0;
    virtual AAX_Result SetParameterDefaultNormalizedValue(AAX_CParamID id, double value) noexcept = 0;
    virtual AAX_Result GetParameterType(AAX_CParamID id, int32_t* type) noexcept = 0;
    virtual AAX_Result GetParameterOrientation(AAX_CParamID id, int32_t* orientation) noexcept = 0;
    virtual AAX_Result GetParameter(AAX_CParamID id, void** parameter) noexcept = 0;
    virtual AAX_Result GetParameterIndex(AAX_CParamID id, int32_t* index) noexcept = 0;
    virtual AAX_Result GetParameterIDFromIndex(int32_t index, AAX_IString* id) noexcept = 0;
    virtual AAX_Result GetParameterValueInfo(AAX_CParamID id, int32_t selector, int32_t* value) noexcept = 0;
    virtual AAX_Result GetParameterValueFromString(AAX_CParamID id, double* value, const AAX_IString* text) noexcept = 0;
    virtual AAX_Result GetParameterStringFromValue(AAX_CParamID id, double value, AAX_IString* text, int32_t maxLength) noexcept = 0;
    virtual AAX_Result GetParameterValueString(AAX_CParamID id, AAX_IString* text, int32_t maxLength) noexcept = 0;
    virtual AAX_Result GetParameterNormalizedValue(AAX_CParamID id, double* value) noexcept = 0;
    virtual AAX_Result SetParameterNormalizedValue(AAX_CParamID id, double value) noexcept = 0;
    virtual AAX_Result SetParameterNormalizedRelative(AAX_CParamID id, double delta) noexcept = 0;
    virtual AAX_Result TouchParameter(AAX_CParamID id) noexcept = 0;
    virtual AAX_Result ReleaseParameter(AAX_CParamID id) noexcept = 0;
    virtual AAX_Result UpdateParameterTouch(AAX_CParamID id, AAX_CBoolean touched) noexcept = 0;
    virtual AAX_Result UpdateParameterNormalizedValue(AAX_CParamID id, double value, int32_t cause) noexcept = 0;
    virtual AAX_Result UpdateParameterNormalizedRelative(AAX_CParamID id, double delta) noexcept = 0;
    virtual AAX_Result GenerateCoefficients() noexcept = 0;
    virtual AAX_Result ResetFieldData(AAX_CFieldIndex field, void* data, uint32_t size) noexcept = 0;
    virtual AAX_Result GetNumberOfChunks(int32_t* count) noexcept = 0;
    virtual AAX_Result GetChunkIDFromIndex(int32_t index, AAX_CTypeID* id) noexcept = 0;
    virtual AAX_Result GetChunkSize(AAX_CTypeID id, uint32_t* size) noexcept = 0;
    virtual AAX_Result GetChunk(AAX_CTypeID id, AAX_SPlugInChunkHeader* chunk) noexcept = 0;
    virtual AAX_Result SetChunk(AAX_CTypeID id, const AAX_SPlugInChunkHeader* chunk) noexcept = 0;
    virtual AAX_Result CompareActiveChunk(const AAX_SPlugInChunkHeader* chunk, AAX_CBoolean* equal) noexcept = 0;
    virtual AAX_Result GetNumberOfChanges(int32_t* changes) noexcept = 0;
    virtual AAX_Result TimerWakeup() noexcept = 0;
    virtual AAX_Result GetCurveData(AAX_CTypeID curve, const float* values, uint32_t count, float* out) noexcept = 0;
    virtual AAX_Result GetCustomData(AAX_CTypeID type, uint32_t size, void* data, uint32_t* written) noexcept = 0;
    virtual AAX_Result SetCustomData(AAX_CTypeID type, uint32_t size, const void* data) noexcept = 0;
    virtual AAX_Result DoMIDITransfers() noexcept = 0;
    virtual AAX_Result RenderAudio_Hybrid(void* info) noexcept = 0;
    virtual AAX_Result UpdateMIDINodes(AAX_CFieldIndex field, void* packet) noexcept = 0;
    virtual AAX_Result UpdateControlMIDINodes(AAX_CTypeID node, void* packet) noexcept = 0;
    virtual AAX_Result GetCurveDataMeterIds(AAX_CTypeID curve, uint32_t* xMeter, uint32_t* yMeter) noexcept = 0;
    virtual AAX_Result GetCurveDataDisplayRange(AAX_CTypeID curve, float* xMin, float* xMax, float* yMin, float* yMax) noexcept = 0;
    // Not a V3 slot; served at slot 50 of IACFAAXClient_Vtbl.
    virtual Client* getClient() noexcept = 0;

private:
    // Embedded in the object, so the pointer handed to the host stays valid exactly as long as
    // this object exists.
    IACFAAXClient _interface;
};

class AAX_CEffectParameters : public AAX_IEffectParameters
{
public:
    // Leaves all three wrappers null, so isInitialized is false until Initialize.
    AAX_CEffectParameters() noexcept;
    // Destroys any wrappers still present, without calling EffectUninit.
    ~AAX_CEffectParameters() noexcept override;

    // Makes the host wrappers and calls EffectInit. A second Initialize first gives the wrappers of
    // the first back to the host.
    AAX_Result Initialize(IACFUnknown* host) noexcept override;
    // EffectUninit, then the wrappers go. Does nothing unless initialised (a second call included).
    AAX_Result Uninitialize() noexcept override;
    // Defaults defined alongside the thunks: success with nothing done for notifications,
    // coefficients, the timer, custom data and MIDI; AAX_ERROR_UNIMPLEMENTED for the curve queries
    // and RenderAudio_Hybrid.
    AAX_Result NotificationReceived(AAX_CTypeID type, const void* data, uint32_t size) noexcept override;
    AAX_Result GenerateCoefficients() noexcept override;
    AAX_Result TimerWakeup() noexcept override;
    AAX_Result GetCurveData(AAX_CTypeID curve, const float* values, uint32_t count, float* out) noexcept override;
    AAX_Result GetCurveDataMeterIds(AAX_CTypeID curve, uint32_t* xMeter, uint32_t* yMeter) noexcept override;
    AAX_Result GetCurveDataDisplayRange(AAX_CTypeID curve, float* xMin, float* xMax, float* yMin, float* yMax) noexcept override;
    // Sets *written to zero when it is given and leaves the buffer alone.
    AAX_Result GetCustomData(AAX_CTypeID type, uint32_t size, void* data, uint32_t* written) noexcept override;
    AAX_Result SetCustomData(AAX_CTypeID type, uint32_t size, const void* data) noexcept override;
    AAX_Result DoMIDITransfers() noexcept override;
    AAX_Result UpdateMIDINodes(AAX_CFieldIndex field, void* packet) noexcept override;
    AAX_Result UpdateControlMIDINodes(AAX_CTypeID node, void* packet) noexcept override;
    AAX_Result RenderAudio_Hybrid(void* info) noexcept override;

    // Called last in Initialize, after all three wrappers are stored, so the effect can use
    // controller(), transport() and automationDelegate(); its result is what Initialize returns.
    virtual AAX_Result EffectInit() noexcept = 0;
    // Called by Uninitialize before the wrappers go, and only when the object is initialised.
    virtual AAX_Result EffectUninit() noexcept = 0;

    // True from the moment Initialize stores the controller, which is before EffectInit runs,
    // until destroyWrappers takes it. The other two wrappers are not checked here, but they are
    // stored before the controller and removed after it.
    bool isInitialized() const noexcept { return controller() != nullptr; }

protected:
    // Null before Initialize and after Uninitialize. The render reads the first two on the audio
    // thread, which hosts run only between the two.
    AAX_VController* controller() const noexcept { return _controller.load(std::memory_order_acquire); }
    // Acquire loads pair with the release stores in Initialize. Once controller() has returned
    // non-null, a later call here sees the transport stored by the same Initialize, because that
    // transport was stored first; it becomes null only after the controller has.
    AAX_VTransport* transport() const noexcept { return _transport.load(std::memory_order_acquire); }
    // Its host automation field is filled only when Initialize had a host; with a null host the
    // wrapper exists but the query never ran.
    AAX_VAutomationDelegate* automationDelegate() const noexcept { return _automationDelegate.load(std::memory_order_acquire); }

private:
    // Takes and destroys the three wrappers, controller first; shared by a repeated Initialize, by
    // Uninitialize and by the destructor.
    void destroyWrappers() noexcept;

    // Atomic, so the audio thread can read these while the host thread runs Initialize and
    // Uninitialize, without a lock. Each holds a wrapper made with mallocNew and destroyed with
    // destroyAndFree.
    std::atomic<AAX_VController*> _controller{nullptr};
    std::atomic<AAX_VTransport*> _transport{nullptr};
    std::atomic<AAX_VAutomationDelegate*> _automationDelegate{nullptr};
};

} // namespace nemra::aax
