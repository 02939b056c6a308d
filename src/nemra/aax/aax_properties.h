#pragma once
// AAX_VPropertyMap: a host property map (integer properties, and pointer properties on hosts that
// have version 3). For hosts without version 3 the pointers the process-procedure registration needs
// are kept in a local map.

#include "nemra/aax/aax.h"
#include "nemra/aax/aax_uids.h"
#include "nemra/core/map.h"

namespace nemra::aax {

class AAX_VPropertyMap
{
public:
    // Null for a null host or a host without a component factory.
    static AAX_VPropertyMap* Create(IACFUnknown* host) noexcept;
    ~AAX_VPropertyMap() noexcept;
    AAX_VPropertyMap(const AAX_VPropertyMap&) = delete;
    AAX_VPropertyMap& operator=(const AAX_VPropertyMap&) = delete;

    bool GetProperty(int32_t id, AAX_CPropertyValue* value) const noexcept;
    bool GetPointerProperty(int32_t id, const void** pointer) const noexcept;
    AAX_Result AddProperty(int32_t id, AAX_CPropertyValue value) noexcept;
    AAX_Result AddPointerProperty(int32_t id, const void* pointer) noexcept;
    AAX_Result AddPointerProperty(int32_t id, const char* text) noexcept;
    AAX_Result RemoveProperty(int32_t id) noexcept;
    AAX_Result AddPropertyWithIDArray(int32_t id, const void* triads, uint32_t count) noexcept;
    bool GetPropertyWithIDArray(int32_t id, const void** triads, uint32_t* count) const noexcept;

    // The host object that stands for this map: the newest version the host gave.
    IACFUnknown* GetIUnknown() const noexcept;

    // Property identifiers kept locally for hosts without version 3.
    static bool isPointerPropertyUsedByAddProcessProc(int32_t id) noexcept;

    // Use Create.
    AAX_VPropertyMap() noexcept = default;

private:
    IACFUnknown* _v1 = nullptr;
    IACFUnknown* _v2 = nullptr;
    IACFUnknown* _v3 = nullptr;
    Map<int32_t, const void*> _localPointers;
};

// The map a caller hands on to the host.
inline IACFUnknown* unknownOf(const AAX_VPropertyMap* map) noexcept
{
    return map != nullptr ? map->GetIUnknown() : nullptr;
}

} // namespace nemra::aax
