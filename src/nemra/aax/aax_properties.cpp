/*
 * Wraps the host's property map component. Version 1 is built through the component factory, and
 * versions 2 and 3 are asked of that object. Integer properties go to version 1, ID arrays to
 * version 2 and pointer properties to version 3. Without version 3, identifiers in the range set
 * up below are kept in _localPointers and read back from there, and any other identifier answers
 * unimplemented.
 */
#include "nemra/aax/aax_properties.h"

#include "nemra/aax/aax_hostservices.h"
#include "nemra/core/nogc.h"

namespace nemra::aax {

namespace {

// Filled once, on first use (the process procedure, instance-init and background pointers, and the
// four names of the TI registration).
const Set<int32_t>& pointerPropertiesUsedByAddProcessProc() noexcept
{
    // Built once under C++'s thread-safe static initialization, allocated by mallocNew and never
    // released, so the reference stays valid for the whole process.
    static const Set<int32_t>* set = [] {
        auto* s = mallocNew<Set<int32_t>>();
        // The range is inclusive and counts every enumerator between the two bounds, so those
        // enumerators must stay contiguous in that order.
        for (int32_t id = AAX_eProperty_NativeProcessProc; id <= AAX_eProperty_TIBackgroundProcName; ++id)
            s->insert(id);
        return s;
    }();
    return *set;
}

} // namespace

bool AAX_VPropertyMap::isPointerPropertyUsedByAddProcessProc(int32_t id) noexcept
{
    return pointerPropertiesUsedByAddProcessProc().contains(id);
}

AAX_VPropertyMap* AAX_VPropertyMap::Create(IACFUnknown* host) noexcept
{
    IACFUnknown* factory = getComponentFactory(host);
    if (factory == nullptr)
        return nullptr;
    // The map is returned even when no version 1 object is built. Its operations then fail or
    // answer false, while pointer properties still use the local map.
    auto* map = mallocNew<AAX_VPropertyMap>();
    createHostObject(factory, AAXCompID_AAXPropertyMap, IID_IAAXPropertyMapV1, map->_v1);
    if (map->_v1 != nullptr)
    {
        // Versions 2 and 3 are asked of the version 1 object rather than created anew.
        queryInto(map->_v1, IID_IAAXPropertyMapV2, map->_v2);
        queryInto(map->_v1, IID_IAAXPropertyMapV3, map->_v3);
    }
    releaseHost(factory);
    return map;
}

AAX_VPropertyMap::~AAX_VPropertyMap() noexcept
{
    _localPointers.destroy();
    releaseAndClear(_v3);
    releaseAndClear(_v2);
    releaseAndClear(_v1);
}

bool AAX_VPropertyMap::GetProperty(int32_t id, AAX_CPropertyValue* value) const noexcept
{
    return _v1 != nullptr && callSlot<AAX_CBoolean>(_v1, 3, id, value) != 0;
}

bool AAX_VPropertyMap::GetPointerProperty(int32_t id, const void** pointer) const noexcept
{
    if (_v3 != nullptr)
        return callSlot<AAX_CBoolean>(_v3, 8, id, pointer) != 0;
    // A null output or an empty local map answers false without a lookup.
    if (pointer == nullptr || _localPointers.length() == 0)
        return false;
    const void* const* found = _localPointers.find(id);
    if (found == nullptr)
        return false;
    *pointer = *found;
    return true;
}

AAX_Result AAX_VPropertyMap::AddProperty(int32_t id, AAX_CPropertyValue value) noexcept
{
    return _v1 != nullptr ? callSlot<AAX_Result>(_v1, 4, id, value) : AAX_ERROR_NULL_OBJECT;
}

AAX_Result AAX_VPropertyMap::AddPointerProperty(int32_t id, const void* pointer) noexcept
{
    if (_v3 != nullptr)
        return callSlot<AAX_Result>(_v3, 9, id, pointer);
    // Identifiers outside the range are refused, not stored.
    if (!isPointerPropertyUsedByAddProcessProc(id))
        return AAX_ERROR_UNIMPLEMENTED;
    _localPointers.assign(id, pointer);
    return AAX_SUCCESS;
}

AAX_Result AAX_VPropertyMap::AddPointerProperty(int32_t id, const char* text) noexcept
{
    // Only the pointer reaches the local map, so there the text must outlive the map.
    return AddPointerProperty(id, static_cast<const void*>(text));
}

AAX_Result AAX_VPropertyMap::RemoveProperty(int32_t id) noexcept
{
    return _v1 != nullptr ? callSlot<AAX_Result>(_v1, 5, id) : AAX_ERROR_NULL_OBJECT;
}

AAX_Result AAX_VPropertyMap::AddPropertyWithIDArray(int32_t id, const void* triads, uint32_t count) noexcept
{
    return _v2 != nullptr ? callSlot<AAX_Result>(_v2, 6, id, triads, count) : AAX_ERROR_UNIMPLEMENTED;
}

bool AAX_VPropertyMap::GetPropertyWithIDArray(int32_t id, const void** triads, uint32_t* count) const noexcept
{
    return _v2 != nullptr && callSlot<AAX_CBoolean>(_v2, 7, id, triads, count) != 0;
}

IACFUnknown* AAX_VPropertyMap::GetIUnknown() const noexcept
{
    // For example, a host giving versions 1 and 2 but not 3 yields _v2. No reference is added for
    // the caller.
    return _v3 != nullptr ? _v3 : _v2 != nullptr ? _v2 : _v1;
}

} // namespace nemra::aax
