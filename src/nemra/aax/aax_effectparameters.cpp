/*
 * Routes every slot of the host's effect-parameters table to the C++ object behind it, and gives
 * AAX_CEffectParameters its lifecycle and default answers. All objects share one constant table,
 * kVtbl. Each thunk reads the owner stored next to the table pointer and calls the matching
 * virtual. Initialize builds the controller, automation-delegate and transport wrappers and
 * publishes them atomically, controller last, before calling EffectInit. Uninitialize runs
 * EffectUninit while the wrappers still exist and then destroys them, and the destructor destroys
 * any that are left. The remaining overrides either succeed without doing anything or return
 * AAX_ERROR_UNIMPLEMENTED.
 */
#include "nemra/aax/aax_effectparameters.h"

#include "nemra/aax/aax_uids.h"
#include "nemra/core/nogc.h"

namespace nemra::aax {

namespace {

// The host calls every slot with the interface pointer it was given, which is an IACFAAXClient, so
// the owner is the field after the table pointer; a pointer to any other object would be read as
// if it were one.
AAX_IEffectParameters* ownerOf(void* self) noexcept
{
    return static_cast<IACFAAXClient*>(self)->owner;
}

// The three IUnknown slots go to the owner's CACFUnknown, so references taken through this
// interface are counted on the object itself.
ACFRESULT QueryInterface(IACFUnknown* self, const acfIID& iid, void** out) noexcept
{
    return ownerOf(self)->QueryInterface(iid, out);
}

uint32_t AddRef(IACFUnknown* self) noexcept
{
    return ownerOf(self)->AddRef();
}

uint32_t Release(IACFUnknown* self) noexcept
{
    return ownerOf(self)->Release();
}

// Each thunk from here on drops self and passes its arguments through unchanged; the result and
// any out-parameters are whatever the virtual produces.
AAX_Result Initialize(void* self, IACFUnknown* host) noexcept
{
    return ownerOf(self)->Initialize(host);
}

AAX_Result Uninitialize(void* self) noexcept
{
    return ownerOf(self)->Uninitialize();
}

AAX_Result NotificationReceived(void* self, AAX_CTypeID type, const void* data, uint32_t size) noexcept
{
    return ownerOf(self)->NotificationReceived(type, data, size);
}

AAX_Result GetNumberOfParameters(void* self, int32_t* count) noexcept
{
    return ownerOf(self)->GetNumberOfParameters(count);
}

AAX_Result GetMasterBypassParameter(void* self, AAX_IString* id) noexcept
{
    return ownerOf(self)->GetMasterBypassParameter(id);
}

AAX_Result GetParameterIsAutomatable(void* self, AAX_CParamID id, AAX_CBoolean* automatable) noexcept
{
    return ownerOf(self)->GetParameterIsAutomatable(id, automatable);
}

AAX_Result GetParameterNumberOfSteps(void* self, AAX_CParamID id, int32_t* steps) noexcept
{
    return ownerOf(self)->GetParameterNumberOfSteps(id, steps);
}

AAX_Result GetParameterName(void* self, AAX_CParamID id, AAX_IString* name) noexcept
{
    return ownerOf(self)->GetParameterName(id, name);
}

AAX_Result GetParameterNameOfLength(void* self, AAX_CParamID id, AAX_IString* name, int32_t length) noexcept
{
    return ownerOf(self)->GetParameterNameOfLength(id, name, length);
}

AAX_Result GetParameterDefaultNormalizedValue(void* self, AAX_CParamID id, double* value) noexcept
{
    return ownerOf(self)->GetParameterDefaultNormalizedValue(id, value);
}

AAX_Result SetParameterDefaultNormalizedValue(void* self, AAX_CParamID id, double value) noexcept
{
    return ownerOf(self)->SetParameterDefaultNormalizedValue(id, value);
}

AAX_Result GetParameterType(void* self, AAX_CParamID id, int32_t* type) noexcept
{
    return ownerOf(self)->GetParameterType(id, type);
}

AAX_Result GetParameterOrientation(void* self, AAX_CParamID id, int32_t* orientation) noexcept
{
    return ownerOf(self)->GetParameterOrientation(id, orientation);
}

AAX_Result GetParameter(void* self, AAX_CParamID id, void** parameter) noexcept
{
    return ownerOf(self)->GetParameter(id, parameter);
}

AAX_Result GetParameterIndex(void* self, AAX_CParamID id, int32_t* index) noexcept
{
    return ownerOf(self)->GetParameterIndex(id, index);
}

AAX_Result GetParameterIDFromIndex(void* self, int32_t index, AAX_IString* id) noexcept
{
    return ownerOf(self)->GetParameterIDFromIndex(index, id);
}

AAX_Result GetParameterValueInfo(void* self, AAX_CParamID id, int32_t selector, int32_t* value) noexcept
{
    return ownerOf(self)->GetParameterValueInfo(id, selector, value);
}

AAX_Result GetParameterValueFromString(void* self, AAX_CParamID id, double* value, const AAX_IString* text) noexcept
{
    return ownerOf(self)->GetParameterValueFromString(id, value, text);
}

AAX_Result GetParameterStringFromValue(void* self, AAX_CParamID id, double value, AAX_IString* text, int32_t maxLength) noexcept
{
    return ownerOf(self)->GetParameterStringFromValue(id, value, text, maxLength);
}

AAX_Result GetParameterValueString(void* self, AAX_CParamID id, AAX_IString* text, int32_t maxLength) noexcept
{
    return ownerOf(self)->GetParameterValueString(id, text, maxLength);
}

AAX_Result GetParameterNormalizedValue(void* self, AAX_CParamID id, double* value) noexcept
{
    return ownerOf(self)->GetParameterNormalizedValue(id, value);
}

AAX_Result SetParameterNormalizedValue(void* self, AAX_CParamID id, double value) noexcept
{
    return ownerOf(self)->SetParameterNormalizedValue(id, value);
}

AAX_Result SetParameterNormalizedRelative(void* self, AAX_CParamID id, double delta) noexcept
{
    return ownerOf(self)->SetParameterNormalizedRelative(id, delta);
}

AAX_Result TouchParameter(void* self, AAX_CParamID id) noexcept
{
    return ownerOf(self)->TouchParameter(id);
}

AAX_Result ReleaseParameter(void* self, AAX_CParamID id) noexcept
{
    return ownerOf(self)->ReleaseParameter(id);
}

AAX_Result UpdateParameterTouch(void* self, AAX_CParamID id, AAX_CBoolean touched) noexcept
{
    return ownerOf(self)->UpdateParameterTouch(id, touched);
}

AAX_Result UpdateParameterNormalizedValue(void* self, AAX_CParamID id, double value, int32_t cause) noexcept
{
    return ownerOf(self)->UpdateParameterNormalizedValue(id, value, cause);
}

AAX_Result UpdateParameterNormalizedRelative(void* self, AAX_CParamID id, double delta) noexcept
{
    return ownerOf(self)->UpdateParameterNormalizedRelative(id, delta);
}

AAX_Result GenerateCoefficients(void* self) noexcept
{
    return ownerOf(self)->GenerateCoefficients();
}

AAX_Result ResetFieldData(void* self, AAX_CFieldIndex field, void* data, uint32_t size) noexcept
{
    return ownerOf(self)->ResetFieldData(field, data, size);
}

AAX_Result GetNumberOfChunks(void* self, int32_t* count) noexcept
{
    return ownerOf(self)->GetNumberOfChunks(count);
}

AAX_Result GetChunkIDFromIndex(void* self, int32_t index, AAX_CTypeID* id) noexcept
{
    return ownerOf(self)->GetChunkIDFromIndex(index, id);
}

AAX_Result GetChunkSize(void* self, AAX_CTypeID id, uint32_t* size) noexcept
{
    return ownerOf(self)->GetChunkSize(id, size);
}

AAX_Result GetChunk(void* self, AAX_CTypeID id, AAX_SPlugInChunkHeader* chunk) noexcept
{
    return ownerOf(self)->GetChunk(id, chunk);
}

AAX_Result SetChunk(void* self, AAX_CTypeID id, const AAX_SPlugInChunkHeader* chunk) noexcept
{
    return ownerOf(self)->SetChunk(id, chunk);
}

AAX_Result CompareActiveChunk(void* self, const AAX_SPlugInChunkHeader* chunk, AAX_CBoolean* equal) noexcept
{
    return ownerOf(self)->CompareActiveChunk(chunk, equal);
}

AAX_Result GetNumberOfChanges(void* self, int32_t* changes) noexcept
{
    return ownerOf(self)->GetNumberOfChanges(changes);
}

AAX_Result TimerWakeup(void* self) noexcept
{
    return ownerOf(self)->TimerWakeup();
}

AAX_Result GetCurveData(void* self, AAX_CTypeID curve, const float* values, uint32_t count, float* out) noexcept
{
    return ownerOf(self)->GetCurveData(curve, values, count, out);
}

AAX_Result GetCustomData(void* self, AAX_CTypeID type, uint32_t size, void* data, uint32_t* written) noexcept
{
    return ownerOf(self)->GetCustomData(type, size, data, written);
}

AAX_Result SetCustomData(void* self, AAX_CTypeID type, uint32_t size, const void* data) noexcept
{
    return ownerOf(self)->SetCustomData(type, size, data);
}

AAX_Result DoMIDITransfers(void* self) noexcept
{
    return ownerOf(self)->DoMIDITransfers();
}

AAX_Result RenderAudio_Hybrid(void* self, void* info) noexcept
{
    return ownerOf(self)->RenderAudio_Hybrid(info);
}

AAX_Result UpdateMIDINodes(void* self, AAX_CFieldIndex field, void* packet) noexcept
{
    return ownerOf(self)->UpdateMIDINodes(field, packet);
}

AAX_Result UpdateControlMIDINodes(void* self, AAX_CTypeID node, void* packet) noexcept
{
    return ownerOf(self)->UpdateControlMIDINodes(node, packet);
}

AAX_Result GetCurveDataMeterIds(void* self, AAX_CTypeID curve, uint32_t* xMeter, uint32_t* yMeter) noexcept
{
    return ownerOf(self)->GetCurveDataMeterIds(curve, xMeter, yMeter);
}

AAX_Result GetCurveDataDisplayRange(void* self, AAX_CTypeID curve, float* xMin, float* xMax, float* yMin, float* yMax) noexcept
{
    return ownerOf(self)->GetCurveDataDisplayRange(curve, xMin, xMax, yMin, yMax);
}

// getClient is not part of the V3 layout; it sits at slot 50 and is reached only through
// IACFAAXClient_Vtbl, for example by getClientOf.
Client* getClient(void* self) noexcept
{
    return ownerOf(self)->getClient();
}

// Positional aggregate initialisation: this order must follow the field order of
// AAX_IACFEffectParameters_V3_Vtbl, whose offsets the header pins to slots 3 to 49. Many thunks
// share a signature (GetParameterNumberOfSteps and GetParameterType, for example), so a swap among
// them still compiles and sends the host's call to the wrong operation.
constexpr IACFAAXClient_Vtbl kVtbl = {
    {
    {QueryInterface, AddRef, Release},
    Initialize,
    Uninitialize,
    NotificationReceived,
    GetNumberOfParameters,
    GetMasterBypassParameter,
    GetParameterIsAutomatable,
    GetParameterNumberOfSteps,
    GetParameterName,
    GetParameterNameOfLength,
    GetParameterDefaultNormalizedValue,
    SetParameterDefaultNormalizedValue,
    GetParameterType,
    GetParameterOrientation,
    GetParameter,
    GetParameterIndex,
    GetParameterIDFromIndex,
    GetParameterValueInfo,
    GetParameterValueFromString,
    GetParameterStringFromValue,
    GetParameterValueString,
    GetParameterNormalizedValue,
    SetParameterNormalizedValue,
    SetParameterNormalizedRelative,
    TouchParameter,
    ReleaseParameter,
    UpdateParameterTouch,
    UpdateParameterNormalizedValue,
    UpdateParameterNormalizedRelative,
    GenerateCoefficients,
    ResetFieldData,
    GetNumberOfChunks,
    GetChunkIDFromIndex,
    GetChunkSize,
    GetChunk,
    SetChunk,
    CompareActiveChunk,
    GetNumberOfChanges,
    TimerWakeup,
    GetCurveData,
    GetCustomData,
    SetCustomData,
    DoMIDITransfers,
    RenderAudio_Hybrid,
    UpdateMIDINodes,
    UpdateControlMIDINodes,
    GetCurveDataMeterIds,
    GetCurveDataDisplayRange
    },
    getClient,
};

} // namespace

// Every object points at the same constant kVtbl; owner is this object, the value ownerOf reads
// back in each thunk.
AAX_IEffectParameters::AAX_IEffectParameters() noexcept : _interface{&kVtbl, this} {}

AAX_CEffectParameters::AAX_CEffectParameters() noexcept = default;

AAX_CEffectParameters::~AAX_CEffectParameters() noexcept
{
    // A host that releases without Uninitialize still gets its objects back.
    destroyWrappers();
}

// exchange takes each pointer and leaves null in one step, so the field never names a destroyed
// wrapper and a later call, such as the destructor after Uninitialize, never gets the same pointer
// twice. The controller goes first, so isInitialized turns false before the other two are
// destroyed.
void AAX_CEffectParameters::destroyWrappers() noexcept
{
    destroyAndFree(_controller.exchange(nullptr, std::memory_order_acq_rel));
    destroyAndFree(_automationDelegate.exchange(nullptr, std::memory_order_acq_rel));
    destroyAndFree(_transport.exchange(nullptr, std::memory_order_acq_rel));
}

AAX_Result AAX_CEffectParameters::Initialize(IACFUnknown* host) noexcept
{
    // Drops the wrappers of an earlier Initialize before building new ones.
    destroyWrappers();
    // The controller and transport wrappers are made even for a null host; only the
    // automation-delegate query is skipped, leaving the delegate's v1 field as its constructor set
    // it.
    auto* controller = mallocNew<AAX_VController>(host);
    auto* delegate = mallocNew<AAX_VAutomationDelegate>();
    if (host != nullptr)
        queryInto(host, IID_IAAXAutomationDelegateV1, delegate->v1Field());
    // The delegate and transport are stored before the controller, and every store is a release,
    // so a thread that sees the controller through the acquire load in controller() or
    // isInitialized also sees the other two.
    _automationDelegate.store(delegate, std::memory_order_release);
    _transport.store(mallocNew<AAX_VTransport>(host), std::memory_order_release);
    _controller.store(controller, std::memory_order_release);
    // Whatever EffectInit returns is the answer. The wrappers stay stored either way, so
    // isInitialized is already true while EffectInit runs and stays true after it fails.
    return EffectInit();
}

AAX_Result AAX_CEffectParameters::Uninitialize() noexcept
{
    // A call before Initialize, or after an earlier Uninitialize, finds the controller null and
    // returns success without calling EffectUninit.
    if (!isInitialized())
        return AAX_SUCCESS;
    // EffectUninit runs while the wrappers still exist, so the effect can still reach the
    // controller, transport and delegate; its result is dropped and the call reports success.
    EffectUninit();
    destroyWrappers();
    return AAX_SUCCESS;
}

// Defaults for what the effect does not override: success with nothing done, or
// AAX_ERROR_UNIMPLEMENTED for the three curve queries and the hybrid render.
AAX_Result AAX_CEffectParameters::NotificationReceived(AAX_CTypeID, const void*, uint32_t) noexcept { return AAX_SUCCESS; }
AAX_Result AAX_CEffectParameters::GenerateCoefficients() noexcept { return AAX_SUCCESS; }
AAX_Result AAX_CEffectParameters::TimerWakeup() noexcept { return AAX_SUCCESS; }
AAX_Result AAX_CEffectParameters::GetCurveData(AAX_CTypeID, const float*, uint32_t, float*) noexcept { return AAX_ERROR_UNIMPLEMENTED; }
AAX_Result AAX_CEffectParameters::GetCurveDataMeterIds(AAX_CTypeID, uint32_t*, uint32_t*) noexcept { return AAX_ERROR_UNIMPLEMENTED; }
AAX_Result AAX_CEffectParameters::GetCurveDataDisplayRange(AAX_CTypeID, float*, float*, float*, float*) noexcept { return AAX_ERROR_UNIMPLEMENTED; }

// Reports zero bytes written when the host passes a count pointer; the buffer is left untouched
// and size is ignored.
AAX_Result AAX_CEffectParameters::GetCustomData(AAX_CTypeID, uint32_t, void*, uint32_t* written) noexcept
{
    if (written != nullptr)
        *written = 0;
    return AAX_SUCCESS;
}

// Accepts the data, ignores it and reports success.
AAX_Result AAX_CEffectParameters::SetCustomData(AAX_CTypeID, uint32_t, const void*) noexcept { return AAX_SUCCESS; }
AAX_Result AAX_CEffectParameters::DoMIDITransfers() noexcept { return AAX_SUCCESS; }
AAX_Result AAX_CEffectParameters::UpdateMIDINodes(AAX_CFieldIndex, void*) noexcept { return AAX_SUCCESS; }
AAX_Result AAX_CEffectParameters::UpdateControlMIDINodes(AAX_CTypeID, void*) noexcept { return AAX_SUCCESS; }
// The hybrid render path is not provided, so the host is told it is unimplemented.
AAX_Result AAX_CEffectParameters::RenderAudio_Hybrid(void*) noexcept { return AAX_ERROR_UNIMPLEMENTED; }

} // namespace nemra::aax
