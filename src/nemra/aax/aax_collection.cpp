/*
 * Builds the plug-in description from objects the host makes. A collection holds effect
 * descriptors, each effect descriptor holds component descriptors, and each level can make
 * property maps. Every wrapper takes its own reference on the host unknown and gets its object
 * from the host's component factory. It asks version 1 of that object for newer versions, and it
 * keeps each child wrapper and map it makes in a set that its destructor frees. When the host
 * lacks the version 3 call, the component descriptor splits one unified property map into separate
 * native and TI registrations.
 */
#include "nemra/aax/aax_collection.h"

#include "nemra/aax/aax_hostservices.h"
#include "nemra/core/nogc.h"
#include "nemra/core/vec.h"

namespace nemra::aax {

namespace {

// Adds a reference to a non-null host and passes the pointer through, so it can initialise the
// _host member; each destructor balances it with releaseAndClear.
IACFUnknown* keep(IACFUnknown* host) noexcept
{
    if (host != nullptr)
        addRefHost(host);
    return host;
}

// Frees each child wrapper in the set, then the set itself; it is called only from the
// destructors.
template <class T>
void destroyAll(Set<T*>& set) noexcept
{
    for (T* child : set)
        destroyAndFree(child);
    set.destroy();
}

// Records a newly made child so it is destroyed with its owner; a null child, from a failed
// creation, is returned without being stored.
template <class T>
T* keepIn(Set<T*>& set, T* child) noexcept
{
    if (child != nullptr)
        set.insert(child);
    return child;
}

} // namespace

// Component descriptor

AAX_VComponentDescriptor::AAX_VComponentDescriptor(IACFUnknown* host) noexcept : _host(keep(host))
{
    // The factory reference is given back once the host object exists. Without a factory every
    // interface stays null, and each v1 call returns AAX_ERROR_NULL_OBJECT.
    if (IACFUnknown* factory = getComponentFactory(host))
    {
        createHostObject(factory, AAXCompID_AAXComponentDescriptor, IID_IAAXComponentDescriptorV1, _v1);
        if (_v1 != nullptr)
        {
            // Versions 2 and 3 are asked for only through version 1. A host lacking one leaves
            // that pointer null, which AddTemporaryData and AddProcessProc check.
            queryInto(_v1, IID_IAAXComponentDescriptorV2, _v2);
            queryInto(_v1, IID_IAAXComponentDescriptorV3, _v3);
        }
        releaseHost(factory);
    }
}

AAX_VComponentDescriptor::~AAX_VComponentDescriptor() noexcept
{
    // Owned maps go first, then the interfaces from newest version to oldest, and the host
    // reference last.
    destroyAll(_propertyMaps);
    releaseAndClear(_v3);
    releaseAndClear(_v2);
    releaseAndClear(_v1);
    releaseAndClear(_host);
}

AAX_VPropertyMap* AAX_VComponentDescriptor::NewPropertyMap() noexcept
{
    return keepIn(_propertyMaps, AAX_VPropertyMap::Create(_host));
}

AAX_VPropertyMap* AAX_VComponentDescriptor::DuplicatePropertyMap(const AAX_VPropertyMap* source) noexcept
{
    AAX_VPropertyMap* copy = NewPropertyMap();
    // A failed copy is returned as null. A null source gives back an empty map that is still kept
    // in this descriptor's set.
    if (copy == nullptr || source == nullptr)
        return copy;
    // Each id in the scanned range is tried first as an integer and only then as a pointer, so an
    // id present as both is copied only as an integer. Ids absent from the source are skipped.
    for (int32_t id = AAX_eProperty_FirstScanned; id <= AAX_eProperty_LastScanned; ++id)
    {
        AAX_CPropertyValue value = 0;
        const void* pointer = nullptr;
        if (source->GetProperty(id, &value))
            copy->AddProperty(id, value);
        else if (source->GetPointerProperty(id, &pointer))
            copy->AddPointerProperty(id, pointer);
    }
    return copy;
}

AAX_Result AAX_VComponentDescriptor::AddProcessProc_Native(AAX_CProcessProc process, AAX_VPropertyMap* properties,
                                                           AAX_CInstanceInitProc instanceInit, AAX_CBackgroundProc background,
                                                           AAX_CSelector* outID) noexcept
{
    return v1(16, process, unknownOf(properties), instanceInit, background, outID);
}

AAX_Result AAX_VComponentDescriptor::AddProcessProc_TI(const char* library, const char* processName, AAX_VPropertyMap* properties,
                                                       const char* instanceInitName, const char* backgroundName,
                                                       AAX_CSelector* outID) noexcept
{
    return v1(17, library, processName, unknownOf(properties), instanceInitName, backgroundName, outID);
}

AAX_Result AAX_VComponentDescriptor::AddProcessProc(AAX_VPropertyMap* properties, AAX_CSelector* outIDs, int32_t capacity) noexcept
{
    // Version 3 takes the whole map in one call and fills outIDs itself. Without it the map is
    // split here, which needs both a map and version 1.
    if (_v3 != nullptr)
        return callSlot<AAX_Result>(_v3, 20, unknownOf(properties), outIDs, capacity);
    if (properties != nullptr && _v1 != nullptr)
        return ManuallyAddProcessProcs(properties, outIDs, capacity);
    return AAX_ERROR_NULL_OBJECT;
}

AAX_Result AAX_VComponentDescriptor::ManuallyAddProcessProcs(AAX_VPropertyMap* properties, AAX_CSelector* outIDs,
                                                             int32_t capacity) noexcept
{
    AAX_CPropertyValue value = 0;
    // A map counts as native when it has a native or an AudioSuite plug-in ID, and as TI when it
    // has a TI ID; only the presence of each ID matters, since value is overwritten. A map with
    // both is registered twice, native first.
    const bool native = properties->GetProperty(AAX_eProperty_PlugInID_Native, &value) ||
                        properties->GetProperty(AAX_eProperty_PlugInID_AudioSuite, &value);
    const bool ti = properties->GetProperty(AAX_eProperty_PlugInID_TI, &value);
    Vec<AAX_CSelector> ids;

    if (native)
    {
        const void* process = nullptr;
        const void* instanceInit = nullptr;
        const void* background = nullptr;
        // The process procedure is required; the instance-init and background procedures are
        // optional and are sent as null when absent.
        if (!properties->GetPointerProperty(AAX_eProperty_NativeProcessProc, &process))
            fatalStop("AAX: a native process registration without its process procedure");
        if (!properties->GetPointerProperty(AAX_eProperty_NativeInstanceInitProc, &instanceInit))
            instanceInit = nullptr;
        if (!properties->GetPointerProperty(AAX_eProperty_NativeBackgroundProc, &background))
            background = nullptr;

        AAX_VPropertyMap* chosen = properties;
        // With AAX_eProperty_Constraint_NeverCache set, the native registration uses a duplicate
        // with that property removed, and the caller's map stays unchanged. The duplicate stays in
        // _propertyMaps until this descriptor is destroyed. If the duplicate cannot be made, the
        // original map is used.
        if (properties->GetProperty(AAX_eProperty_Constraint_NeverCache, &value))
        {
            AAX_VPropertyMap* copy = DuplicatePropertyMap(properties);
            AAX_CPropertyValue ignored = 0;
            if (copy != nullptr && copy->GetIUnknown() != nullptr &&
                copy->GetProperty(AAX_eProperty_Constraint_NeverCache, &ignored))
            {
                copy->RemoveProperty(AAX_eProperty_Constraint_NeverCache);
                chosen = copy;
            }
        }
        if (_v1 == nullptr)
            return AAX_ERROR_NULL_OBJECT;
        AAX_CSelector id = 0;
        const AAX_Result r = callSlot<AAX_Result>(_v1, 16, reinterpret_cast<AAX_CProcessProc>(const_cast<void*>(process)),
                                                  unknownOf(chosen),
                                                  reinterpret_cast<AAX_CInstanceInitProc>(const_cast<void*>(instanceInit)),
                                                  reinterpret_cast<AAX_CBackgroundProc>(const_cast<void*>(background)), &id);
        if (r != AAX_SUCCESS)
            return r;
        ids.pushBack(id);
    }

    if (ti)
    {
        const void* library = nullptr;
        const void* processName = nullptr;
        const void* instanceInitName = nullptr;
        const void* backgroundName = nullptr;
        // The TI registration needs both the library file name and the process procedure name. It
        // always sends the caller's original map, never the duplicate made for the native path.
        if (!properties->GetPointerProperty(AAX_eProperty_TIDLLFileName, &library) ||
            !properties->GetPointerProperty(AAX_eProperty_TIProcessProcName, &processName))
            fatalStop("AAX: a TI process registration without its library or procedure name");
        if (!properties->GetPointerProperty(AAX_eProperty_TIInstanceInitProcName, &instanceInitName))
            instanceInitName = nullptr;
        if (!properties->GetPointerProperty(AAX_eProperty_TIBackgroundProcName, &backgroundName))
            backgroundName = nullptr;
        if (_v1 == nullptr)
            return AAX_ERROR_NULL_OBJECT;
        AAX_CSelector id = 0;
        const AAX_Result r = callSlot<AAX_Result>(_v1, 17, static_cast<const char*>(library), static_cast<const char*>(processName),
                                                  unknownOf(properties), static_cast<const char*>(instanceInitName),
                                                  static_cast<const char*>(backgroundName), &id);
        // An error from either registration is returned at once, and outIDs is then left
        // unwritten.
        if (r != AAX_SUCCESS)
            return r;
        ids.pushBack(id);
    }

    // A null outIDs means the caller wants no selectors; the registrations have already happened.
    if (outIDs == nullptr)
        return AAX_SUCCESS;
    // outIDs needs one slot per registered selector plus a zero terminator. With two selectors,
    // capacity 3 succeeds and writes id, id, 0, while capacity 2 returns
    // AAX_ERROR_ARGUMENT_BUFFER_OVERFLOW.
    if (capacity < 0 || ids.length() >= static_cast<size_t>(capacity))
        return AAX_ERROR_ARGUMENT_BUFFER_OVERFLOW;
    for (size_t i = 0; i < ids.length(); ++i)
        outIDs[i] = ids[i];
    outIDs[ids.length()] = 0;
    return AAX_SUCCESS;
}

// Effect descriptor

AAX_VEffectDescriptor::AAX_VEffectDescriptor(IACFUnknown* host) noexcept : _host(keep(host))
{
    if (IACFUnknown* factory = getComponentFactory(host))
    {
        createHostObject(factory, AAXCompID_AAXEffectDescriptor, IID_IAAXEffectDescriptorV1, _v1);
        if (_v1 != nullptr)
            queryInto(_v1, IID_IAAXEffectDescriptorV2, _v2);
        releaseHost(factory);
    }
}

AAX_VEffectDescriptor::~AAX_VEffectDescriptor() noexcept
{
    destroyAll(_components);
    destroyAll(_propertyMaps);
    releaseAndClear(_v2);
    releaseAndClear(_v1);
    releaseAndClear(_host);
}

AAX_VComponentDescriptor* AAX_VEffectDescriptor::NewComponentDescriptor() noexcept
{
    return keepIn(_components, mallocNew<AAX_VComponentDescriptor>(_host));
}

AAX_Result AAX_VEffectDescriptor::AddComponent(AAX_VComponentDescriptor* component) noexcept
{
    // The host receives the component's own host object, not the wrapper; a component made by
    // NewComponentDescriptor stays owned by this effect descriptor.
    return v1(3, component != nullptr ? component->hostObject() : nullptr);
}

AAX_VPropertyMap* AAX_VEffectDescriptor::NewPropertyMap() noexcept
{
    return keepIn(_propertyMaps, AAX_VPropertyMap::Create(_host));
}

// Collection

AAX_VCollection::AAX_VCollection(IACFUnknown* host) noexcept : _host(keep(host))
{
    if (IACFUnknown* factory = getComponentFactory(host))
    {
        createHostObject(factory, AAXCompID_AAXCollection, IID_IAAXCollectionV1, _collection);
        releaseHost(factory);
    }
}

AAX_VCollection::~AAX_VCollection() noexcept
{
    destroyAll(_descriptors);
    destroyAll(_propertyMaps);
    releaseAndClear(_collection);
    releaseAndClear(_host);
}

AAX_VEffectDescriptor* AAX_VCollection::NewDescriptor() noexcept
{
    return keepIn(_descriptors, mallocNew<AAX_VEffectDescriptor>(_host));
}

AAX_Result AAX_VCollection::AddEffect(const char* effectID, AAX_VEffectDescriptor* descriptor) noexcept
{
    // Unlike the other collection calls, this one also rejects a null descriptor up front, because
    // it reads that descriptor's host object.
    if (descriptor == nullptr || _collection == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    return callSlot<AAX_Result>(_collection, 7, effectID, descriptor->hostObject());
}

AAX_VPropertyMap* AAX_VCollection::NewPropertyMap() noexcept
{
    return keepIn(_propertyMaps, AAX_VPropertyMap::Create(_host));
}

} // namespace nemra::aax
