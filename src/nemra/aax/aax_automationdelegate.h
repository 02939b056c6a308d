#pragma once
// AAX_VAutomationDelegate: the host's automation delegate (parameter registration, touch, set-value
// requests). Made empty; its owner asks the host for the interface into it.

#include "nemra/aax/aax.h"
#include "nemra/aax/aax_uids.h"

namespace nemra::aax {

class AAX_VAutomationDelegate
{
public:
    AAX_VAutomationDelegate() noexcept = default;
    ~AAX_VAutomationDelegate() noexcept { releaseAndClear(_v1); }
    AAX_VAutomationDelegate(const AAX_VAutomationDelegate&) = delete;
    AAX_VAutomationDelegate& operator=(const AAX_VAutomationDelegate&) = delete;

    // Where the owner's question to the host writes the interface.
    IACFUnknown*& v1Field() noexcept { return _v1; }

    AAX_Result RegisterParameter(AAX_CParamID id) const noexcept { return v1(3, id); }
    AAX_Result UnregisterParameter(AAX_CParamID id) const noexcept { return v1(4, id); }
    AAX_Result PostSetValueRequest(AAX_CParamID id, double value) const noexcept { return v1(5, id, value); }
    AAX_Result PostCurrentValue(AAX_CParamID id, double value) const noexcept { return v1(6, id, value); }
    AAX_Result PostTouchRequest(AAX_CParamID id) const noexcept { return v1(7, id); }
    AAX_Result PostReleaseRequest(AAX_CParamID id) const noexcept { return v1(8, id); }
    AAX_Result GetTouchState(AAX_CParamID id, AAX_CBoolean* touched) const noexcept { return v1(9, id, touched); }

private:
    template <class... A>
    AAX_Result v1(int slot, A... a) const noexcept
    {
        return _v1 != nullptr ? callSlot<AAX_Result>(_v1, slot, a...) : AAX_ERROR_NULL_OBJECT;
    }

    IACFUnknown* _v1 = nullptr;
};

} // namespace nemra::aax
