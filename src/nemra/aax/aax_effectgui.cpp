/*
 * Connects the host's GUI interface to C++ virtual methods. A constant table of free functions
 * recovers the owning object from the interface pointer and forwards each call to it.
 * AAX_CEffectGUI supplies default behaviour: Initialize builds the controller and transport
 * wrappers and queries the host for its effect parameters. SetViewContainer swaps the host's view
 * container, and Uninitialize or the destructor give everything back. Subclasses hook in through
 * CreateViewContents, CreateViewContainer and DeleteViewContainer.
 */
#include "nemra/aax/aax_effectgui.h"

#include "nemra/aax/aax_uids.h"
#include "nemra/core/nogc.h"

namespace nemra::aax {

namespace {

// self is the _interface member set up by the AAX_IEffectGUI constructor, whose owner field points
// back at the object; every entry in kVtbl goes through here.
AAX_IEffectGUI* ownerOf(void* self) noexcept
{
    return static_cast<AAX_IACFEffectGUI*>(self)->owner;
}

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

AAX_Result SetViewContainer(void* self, IACFUnknown* container) noexcept
{
    return ownerOf(self)->SetViewContainer(container);
}

AAX_Result GetViewSize(void* self, AAX_Point* size) noexcept
{
    return ownerOf(self)->GetViewSize(size);
}

AAX_Result Draw(void* self, void* rect) noexcept
{
    return ownerOf(self)->Draw(rect);
}

AAX_Result TimerWakeup(void* self) noexcept
{
    return ownerOf(self)->TimerWakeup();
}

AAX_Result ParameterUpdated(void* self, AAX_CParamID id) noexcept
{
    return ownerOf(self)->ParameterUpdated(id);
}

AAX_Result GetCustomLabel(void* self, AAX_CParamID id, AAX_IString* label) noexcept
{
    return ownerOf(self)->GetCustomLabel(id, label);
}

AAX_Result SetControlHighlightInfo(void* self, AAX_CParamID id, AAX_CBoolean highlighted, int32_t colour) noexcept
{
    return ownerOf(self)->SetControlHighlightInfo(id, highlighted, colour);
}

// Entry order must match the AAX_IACFEffectGUI_Vtbl layout, with the three unknown functions
// first. One constant table serves all instances, since each call finds its object through the
// owner field.
constexpr AAX_IACFEffectGUI_Vtbl kVtbl = {
    {QueryInterface, AddRef, Release},
    Initialize,
    Uninitialize,
    NotificationReceived,
    SetViewContainer,
    GetViewSize,
    Draw,
    TimerWakeup,
    ParameterUpdated,
    GetCustomLabel,
    SetControlHighlightInfo
};

} // namespace

// Pairs the shared table with this object, so the interface pointer handed to the host leads back
// here.
AAX_IEffectGUI::AAX_IEffectGUI() noexcept : _interface{&kVtbl, this} {}

AAX_CEffectGUI::~AAX_CEffectGUI() noexcept
{
    // Subclasses close their view in their own destructor; what is left here are the wrappers.
    releaseAndClear(_effectParameters);
    destroyAndFree(_viewContainer);
    destroyAndFree(_controller);
    destroyAndFree(_transport);
}

ACFRESULT AAX_CEffectGUI::InternalQueryInterface(const acfIID& iid, void** out) noexcept
{
    // A null out pointer is refused before any lookup. The GUI interface ID is answered here, and
    // all others go to the base class.
    if (out == nullptr)
        return ACF_E_NOINTERFACE;
    if (iid == IID_IAAXEffectGUIV1)
        return answer(interfacePointer(), out);
    return AAX_IEffectGUI::InternalQueryInterface(iid, out);
}

AAX_Result AAX_CEffectGUI::Initialize(IACFUnknown* host) noexcept
{
    // A repeated Initialize gives the objects of the first one back.
    destroyAndFree(_controller);
    // A controller is made even for a null host, and its calls then return error statuses. A null
    // host stops Initialize before the effect parameters, transport and view contents are set up.
    _controller = mallocNew<AAX_VController>(host);
    if (host == nullptr)
        return AAX_ERROR_NOT_INITIALIZED;
    queryInto(host, IID_IAAXEffectParametersV1, _effectParameters);
    destroyAndFree(_transport);
    _transport = mallocNew<AAX_VTransport>(host);
    CreateViewContents();
    return AAX_SUCCESS;
}

void AAX_CEffectGUI::releaseEverything() noexcept
{
    if (_viewContainer != nullptr)
    {
        // The view inside the host's container closes before the container is given back.
        DeleteViewContainer();
        destroyAndFree(_viewContainer);
        // Pointers are nulled after freeing, so a later Uninitialize, Initialize or destructor
        // finds nothing to free twice.
        _viewContainer = nullptr;
    }
    releaseAndClear(_effectParameters);
    destroyAndFree(_controller);
    _controller = nullptr;
    destroyAndFree(_transport);
    _transport = nullptr;
}

AAX_Result AAX_CEffectGUI::Uninitialize() noexcept
{
    releaseEverything();
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectGUI::NotificationReceived(AAX_CTypeID, const void*, uint32_t) noexcept
{
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectGUI::SetViewContainer(IACFUnknown* container) noexcept
{
    if (_viewContainer != nullptr)
    {
        // The view in the old container closes, then the container goes, before anything new opens.
        DeleteViewContainer();
        destroyAndFree(_viewContainer);
        _viewContainer = nullptr;
    }
    if (container != nullptr)
    {
        _viewContainer = mallocNew<AAX_VViewContainer>(container);
        // The wrapper exists before CreateViewContainer runs, and that call's status becomes the
        // result; a null container only closes the old view.
        return CreateViewContainer();
    }
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectGUI::Draw(void*) noexcept { return AAX_SUCCESS; }
AAX_Result AAX_CEffectGUI::TimerWakeup() noexcept { return AAX_SUCCESS; }
AAX_Result AAX_CEffectGUI::ParameterUpdated(AAX_CParamID) noexcept { return AAX_SUCCESS; }
// With no custom label the default returns AAX_ERROR_NULL_OBJECT; the other default handlers
// accept the call and do nothing.
AAX_Result AAX_CEffectGUI::GetCustomLabel(AAX_CParamID, AAX_IString*) noexcept { return AAX_ERROR_NULL_OBJECT; }
AAX_Result AAX_CEffectGUI::SetControlHighlightInfo(AAX_CParamID, AAX_CBoolean, int32_t) noexcept { return AAX_SUCCESS; }
void AAX_CEffectGUI::CreateViewContents() noexcept {}

} // namespace nemra::aax
