/*
 * Holds the host view container's version 1 and 2 interfaces, asked of the host unknown at
 * construction and released at destruction. Calls go to fixed slots: 3 to 9 on version 1 and 10 to
 * 12 on version 2. When version 1 is missing, each call returns a fallback chosen per operation
 * instead of calling.
 */
#pragma once
// AAX_VViewContainer: the host's view that the editor opens inside, versions 1 and 2.

#include "nemra/aax/aax.h"
#include "nemra/aax/aax_uids.h"

namespace nemra::aax {

class AAX_VViewContainer
{
public:
    explicit AAX_VViewContainer(IACFUnknown* host) noexcept
    {
        queryInto(host, IID_IAAXViewContainerV1, _v1);
        queryInto(host, IID_IAAXViewContainerV2, _v2);
    }
    ~AAX_VViewContainer() noexcept
    {
        releaseAndClear(_v2);
        releaseAndClear(_v1);
    }
    AAX_VViewContainer(const AAX_VViewContainer&) = delete;
    AAX_VViewContainer& operator=(const AAX_VViewContainer&) = delete;

    // Without version 1, the type is 0 and no call is made.
    int32_t GetType() const noexcept { return _v1 != nullptr ? callSlot<int32_t>(_v1, 3) : 0; }
    // The native parent view (a window handle on Windows); null without the host's view.
    void* GetPtr() const noexcept { return _v1 != nullptr ? callSlot<void*>(_v1, 4) : nullptr; }
    AAX_Result GetModifiers(uint32_t* modifiers) const noexcept { return v1(5, AAX_ERROR_UNIMPLEMENTED, modifiers); }
    // The caller's point is passed by address. Without a view container, the call reports success,
    // so a resize with no host view is not an error.
    AAX_Result SetViewSize(AAX_Point& size) const noexcept { return v1(6, AAX_SUCCESS, &size); }
    AAX_Result HandleParameterMouseDown(AAX_CParamID id, uint32_t modifiers) const noexcept { return v1(7, AAX_ERROR_UNIMPLEMENTED, id, modifiers); }
    AAX_Result HandleParameterMouseDrag(AAX_CParamID id, uint32_t modifiers) const noexcept { return v1(8, AAX_ERROR_UNIMPLEMENTED, id, modifiers); }
    AAX_Result HandleParameterMouseUp(AAX_CParamID id, uint32_t modifiers) const noexcept { return v1(9, AAX_ERROR_UNIMPLEMENTED, id, modifiers); }
    // Multi-parameter handlers exist only in version 2. They take an array of count identifiers
    // and answer unimplemented on older hosts.
    AAX_Result HandleMultipleParametersMouseDown(const AAX_CParamID* ids, uint32_t count, uint32_t modifiers) const noexcept { return v2(10, ids, count, modifiers); }
    AAX_Result HandleMultipleParametersMouseDrag(const AAX_CParamID* ids, uint32_t count, uint32_t modifiers) const noexcept { return v2(11, ids, count, modifiers); }
    AAX_Result HandleMultipleParametersMouseUp(const AAX_CParamID* ids, uint32_t count, uint32_t modifiers) const noexcept { return v2(12, ids, count, modifiers); }

private:
    // Each caller passes its own fallback result, since the operations answer differently when
    // version 1 is absent.
    template <class... A>
    AAX_Result v1(int slot, AAX_Result otherwise, A... a) const noexcept
    {
        return _v1 != nullptr ? callSlot<AAX_Result>(_v1, slot, a...) : otherwise;
    }
    template <class... A>
    AAX_Result v2(int slot, A... a) const noexcept
    {
        return _v2 != nullptr ? callSlot<AAX_Result>(_v2, slot, a...) : AAX_ERROR_UNIMPLEMENTED;
    }

    // Each field holds one reference from queryInto, or null. _v2 may be set while _v1 is null.
    IACFUnknown* _v1 = nullptr;
    IACFUnknown* _v2 = nullptr;
};

} // namespace nemra::aax
