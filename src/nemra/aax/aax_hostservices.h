#pragma once
// AAX_VHostServices: the host's services (assertions, trace output), created through the host's
// component factory at start-up.

#include "nemra/aax/aax.h"
#include "nemra/aax/aax_uids.h"

namespace nemra::aax {

// The component factory the host unknown answers, with one reference for the caller; null when the
// host has none.
IACFUnknown* getComponentFactory(IACFUnknown* host) noexcept;

// Creates a host object through the factory's slot 3 into a field (releasing what it held first).
ACFRESULT createHostObject(IACFUnknown* factory, const acfUID& component, const acfIID& iid, IACFUnknown*& field) noexcept;

class AAX_VHostServices
{
public:
    explicit AAX_VHostServices(IACFUnknown* host) noexcept;
    ~AAX_VHostServices() noexcept;
    AAX_VHostServices(const AAX_VHostServices&) = delete;
    AAX_VHostServices& operator=(const AAX_VHostServices&) = delete;

    AAX_Result Assert(const char* file, int32_t line, const char* note) const noexcept
    {
        return _v1 != nullptr ? callSlot<AAX_Result>(_v1, 3, file, line, note) : AAX_ERROR_NULL_OBJECT;
    }
    AAX_Result Trace(int32_t priority, const char* message) const noexcept
    {
        return _v1 != nullptr ? callSlot<AAX_Result>(_v1, 4, priority, message) : AAX_ERROR_NULL_OBJECT;
    }
    AAX_Result StackTrace(int32_t tracePriority, int32_t stackTracePriority, const char* message) const noexcept
    {
        return _v2 != nullptr ? callSlot<AAX_Result>(_v2, 5, tracePriority, stackTracePriority, message)
                              : AAX_ERROR_UNIMPLEMENTED;
    }

private:
    IACFUnknown* _v1 = nullptr;
    IACFUnknown* _v2 = nullptr;
};

} // namespace nemra::aax
