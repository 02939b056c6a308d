#pragma once
// The editor object as the host sees it: the interface table AAX_IACFEffectGUI, and the two base
// classes under the plug-in's editor: AAX_IEffectGUI, which owns the interface and forwards each slot
// to a virtual operation, and AAX_CEffectGUI, which holds the host wrappers and answers what the
// editor does not provide.

#include <cstddef>

#include "nemra/aax/aax.h"
#include "nemra/aax/aax_controller.h"
#include "nemra/aax/aax_transport.h"
#include "nemra/aax/aax_viewcontainer.h"
#include "nemra/aax/acf/acfunknown.h"

namespace nemra::aax {

struct AAX_IACFEffectGUI_Vtbl
{
    IACFUnknownVtbl unknown;
    AAX_Result (*Initialize)(void* self, IACFUnknown* host) noexcept;
    AAX_Result (*Uninitialize)(void* self) noexcept;
    AAX_Result (*NotificationReceived)(void* self, AAX_CTypeID type, const void* data, uint32_t size) noexcept;
    AAX_Result (*SetViewContainer)(void* self, IACFUnknown* container) noexcept;
    AAX_Result (*GetViewSize)(void* self, AAX_Point* size) noexcept;
    AAX_Result (*Draw)(void* self, void* rect) noexcept;
    AAX_Result (*TimerWakeup)(void* self) noexcept;
    AAX_Result (*ParameterUpdated)(void* self, AAX_CParamID id) noexcept;
    AAX_Result (*GetCustomLabel)(void* self, AAX_CParamID id, AAX_IString* label) noexcept;
    AAX_Result (*SetControlHighlightInfo)(void* self, AAX_CParamID id, AAX_CBoolean highlighted, int32_t colour) noexcept;
};
static_assert(offsetof(AAX_IACFEffectGUI_Vtbl, Initialize) == 3 * sizeof(void*));
static_assert(offsetof(AAX_IACFEffectGUI_Vtbl, Uninitialize) == 4 * sizeof(void*));
static_assert(offsetof(AAX_IACFEffectGUI_Vtbl, NotificationReceived) == 5 * sizeof(void*));
static_assert(offsetof(AAX_IACFEffectGUI_Vtbl, SetViewContainer) == 6 * sizeof(void*));
static_assert(offsetof(AAX_IACFEffectGUI_Vtbl, GetViewSize) == 7 * sizeof(void*));
static_assert(offsetof(AAX_IACFEffectGUI_Vtbl, Draw) == 8 * sizeof(void*));
static_assert(offsetof(AAX_IACFEffectGUI_Vtbl, TimerWakeup) == 9 * sizeof(void*));
static_assert(offsetof(AAX_IACFEffectGUI_Vtbl, ParameterUpdated) == 10 * sizeof(void*));
static_assert(offsetof(AAX_IACFEffectGUI_Vtbl, GetCustomLabel) == 11 * sizeof(void*));
static_assert(offsetof(AAX_IACFEffectGUI_Vtbl, SetControlHighlightInfo) == 12 * sizeof(void*));
static_assert(sizeof(AAX_IACFEffectGUI_Vtbl) == 13 * sizeof(void*));

class AAX_IEffectGUI;

// The host-visible interface of an editor object: the table, then the owner.
struct AAX_IACFEffectGUI
{
    const AAX_IACFEffectGUI_Vtbl* vtbl;
    AAX_IEffectGUI* owner;
};
static_assert(offsetof(AAX_IACFEffectGUI, vtbl) == 0);

class AAX_IEffectGUI : public CACFUnknown
{
public:
    AAX_IEffectGUI() noexcept;

    AAX_IACFEffectGUI* interfacePointer() noexcept { return &_interface; }

    // The host's operations, slot by slot. The host's user-interface thread.
    virtual AAX_Result Initialize(IACFUnknown* host) noexcept = 0;
    virtual AAX_Result Uninitialize() noexcept = 0;
    virtual AAX_Result NotificationReceived(AAX_CTypeID type, const void* data, uint32_t size) noexcept = 0;
    virtual AAX_Result SetViewContainer(IACFUnknown* container) noexcept = 0;
    virtual AAX_Result GetViewSize(AAX_Point* size) noexcept = 0;
    virtual AAX_Result Draw(void* rect) noexcept = 0;
    virtual AAX_Result TimerWakeup() noexcept = 0;
    virtual AAX_Result ParameterUpdated(AAX_CParamID id) noexcept = 0;
    virtual AAX_Result GetCustomLabel(AAX_CParamID id, AAX_IString* label) noexcept = 0;
    virtual AAX_Result SetControlHighlightInfo(AAX_CParamID id, AAX_CBoolean highlighted, int32_t colour) noexcept = 0;

private:
    AAX_IACFEffectGUI _interface;
};

class AAX_CEffectGUI : public AAX_IEffectGUI
{
public:
    AAX_CEffectGUI() noexcept = default;
    ~AAX_CEffectGUI() noexcept override;

    ACFRESULT InternalQueryInterface(const acfIID& iid, void** out) noexcept override;

    // Keeps a controller wrapper (even without a host), asks for the effect parameters and makes the
    // transport wrapper; -20011 without a host.
    AAX_Result Initialize(IACFUnknown* host) noexcept override;
    // Closes an open view first, then gives every host object back.
    AAX_Result Uninitialize() noexcept override;
    AAX_Result NotificationReceived(AAX_CTypeID type, const void* data, uint32_t size) noexcept override;
    // A container opens the view inside it (closing one already open); null closes it. What
    // CreateViewContainer reports (a view that could not be made) is the answer.
    AAX_Result SetViewContainer(IACFUnknown* container) noexcept override;
    AAX_Result Draw(void* rect) noexcept override;
    AAX_Result TimerWakeup() noexcept override;
    AAX_Result ParameterUpdated(AAX_CParamID id) noexcept override;
    AAX_Result GetCustomLabel(AAX_CParamID id, AAX_IString* label) noexcept override;
    AAX_Result SetControlHighlightInfo(AAX_CParamID id, AAX_CBoolean highlighted, int32_t colour) noexcept override;

    virtual void CreateViewContents() noexcept;
    virtual AAX_Result CreateViewContainer() noexcept = 0;
    virtual void DeleteViewContainer() noexcept = 0;

    AAX_VViewContainer* viewContainer() const noexcept { return _viewContainer; }
    IACFUnknown* effectParameters() const noexcept { return _effectParameters; }

protected:
    // Closes the view if open and gives every host object back; for Uninitialize and destruction.
    void releaseEverything() noexcept;

private:
    AAX_VController* _controller = nullptr;
    IACFUnknown* _effectParameters = nullptr;
    AAX_VViewContainer* _viewContainer = nullptr;
    AAX_VTransport* _transport = nullptr;
};

} // namespace nemra::aax
