/*
 * Each public call forwards to a numbered slot of a host interface through callSlot. A missing
 * base version gives AAX_ERROR_NULL_OBJECT, and a missing newer optional version gives
 * AAX_ERROR_UNIMPLEMENTED. Creation runs from the collection through NewDescriptor to
 * NewComponentDescriptor, with each child taking the same host unknown. A component is filled and
 * handed to AddComponent, then the effect goes to AddEffect. Copying is deleted in each class.
 */
#pragma once
// The description wrappers: AAX_VCollection (the whole plug-in), AAX_VEffectDescriptor (one effect)
// and AAX_VComponentDescriptor (one processing component). Each keeps the host unknown with a
// reference, creates its host object through the host's component factory, and owns the child
// wrappers it makes: callers never destroy them.

#include "nemra/aax/aax.h"
#include "nemra/aax/aax_properties.h"
#include "nemra/aax/aax_uids.h"
#include "nemra/core/map.h"

namespace nemra::aax {

// Describes one processing component: its fields, audio, MIDI and meter ports, and the procedures
// the host runs for it. Every method uses version 1 except AddTemporaryData, which uses version 2,
// and the unified AddProcessProc, which uses version 3 with a fallback.
class AAX_VComponentDescriptor
{
public:
    explicit AAX_VComponentDescriptor(IACFUnknown* host) noexcept;
    ~AAX_VComponentDescriptor() noexcept;
    AAX_VComponentDescriptor(const AAX_VComponentDescriptor&) = delete;
    AAX_VComponentDescriptor& operator=(const AAX_VComponentDescriptor&) = delete;

    // Slot numbers follow no declaration order: AddMeters uses 18 after AddMIDINode's 15, and 16
    // and 17 go to the process-procedure calls. Each slot must stay with its method when this list
    // is edited.
    AAX_Result Clear() noexcept { return v1(3); }
    AAX_Result AddReservedField(AAX_CFieldIndex field, uint32_t fieldType) noexcept { return v1(4, field, fieldType); }
    AAX_Result AddAudioIn(AAX_CFieldIndex field) noexcept { return v1(5, field); }
    AAX_Result AddAudioOut(AAX_CFieldIndex field) noexcept { return v1(6, field); }
    AAX_Result AddAudioBufferLength(AAX_CFieldIndex field) noexcept { return v1(7, field); }
    AAX_Result AddSampleRate(AAX_CFieldIndex field) noexcept { return v1(8, field); }
    AAX_Result AddClock(AAX_CFieldIndex field) noexcept { return v1(9, field); }
    AAX_Result AddSideChainIn(AAX_CFieldIndex field) noexcept { return v1(10, field); }
    AAX_Result AddDataInPort(AAX_CFieldIndex field, uint32_t packetSize, int32_t portType) noexcept { return v1(11, field, packetSize, portType); }
    AAX_Result AddAuxOutputStem(AAX_CFieldIndex field, int32_t stemFormat, const char* name) noexcept { return v1(12, field, stemFormat, name); }
    AAX_Result AddPrivateData(AAX_CFieldIndex field, int32_t dataSize, uint32_t options) noexcept { return v1(13, field, dataSize, options); }
    AAX_Result AddDmaInstance(AAX_CFieldIndex field, int32_t mode) noexcept { return v1(14, field, mode); }
    AAX_Result AddMIDINode(AAX_CFieldIndex field, int32_t nodeType, const char* name, uint32_t channelMask) noexcept
    {
        return v1(15, field, nodeType, name, channelMask);
    }
    AAX_Result AddMeters(AAX_CFieldIndex field, const AAX_CTypeID* meterIDs, uint32_t count) noexcept { return v1(18, field, meterIDs, count); }
    // The only version 2 call here; on a host without it this returns AAX_ERROR_UNIMPLEMENTED
    // rather than a null-object error.
    AAX_Result AddTemporaryData(AAX_CFieldIndex field, uint32_t size) noexcept
    {
        return _v2 != nullptr ? callSlot<AAX_Result>(_v2, 19, field, size) : AAX_ERROR_UNIMPLEMENTED;
    }

    // A new map kept in this descriptor's set (null when the host cannot make one).
    AAX_VPropertyMap* NewPropertyMap() noexcept;
    // A new map with every integer property (or else pointer property) of the source from 10 to 401.
    AAX_VPropertyMap* DuplicatePropertyMap(const AAX_VPropertyMap* source) noexcept;

    // Registers one native procedure set directly through version 1, slot 16, with the map passed
    // by its host unknown.
    AAX_Result AddProcessProc_Native(AAX_CProcessProc process, AAX_VPropertyMap* properties, AAX_CInstanceInitProc instanceInit,
                                     AAX_CBackgroundProc background, AAX_CSelector* outID) noexcept;
    AAX_Result AddProcessProc_TI(const char* library, const char* processName, AAX_VPropertyMap* properties,
                                 const char* instanceInitName, const char* backgroundName, AAX_CSelector* outID) noexcept;
    // Registers the procedures a unified map describes; hosts without version 3 get them one by one.
    AAX_Result AddProcessProc(AAX_VPropertyMap* properties, AAX_CSelector* outIDs, int32_t capacity) noexcept;

    // The host's object, handed to AddComponent.
    IACFUnknown* hostObject() const noexcept { return _v1; }
    // Counts every map made here, including duplicates made while splitting a NeverCache map.
    size_t propertyMapCount() const noexcept { return _propertyMaps.length(); }

private:
    // Called only by AddProcessProc, when version 3 is missing and the map is non-null.
    AAX_Result ManuallyAddProcessProcs(AAX_VPropertyMap* properties, AAX_CSelector* outIDs, int32_t capacity) noexcept;

    template <class... A>
    AAX_Result v1(int slot, A... a) noexcept
    {
        return _v1 != nullptr ? callSlot<AAX_Result>(_v1, slot, a...) : AAX_ERROR_NULL_OBJECT;
    }

    // Holds the reference taken at construction; every map made here is created from it.
    IACFUnknown* _host;
    IACFUnknown* _v1 = nullptr;
    IACFUnknown* _v2 = nullptr;
    IACFUnknown* _v3 = nullptr;
    Set<AAX_VPropertyMap*> _propertyMaps;
};

// Describes one effect: name, categories, components, meters and properties. Components made with
// NewComponentDescriptor are owned here and freed with this object.
class AAX_VEffectDescriptor
{
public:
    explicit AAX_VEffectDescriptor(IACFUnknown* host) noexcept;
    ~AAX_VEffectDescriptor() noexcept;
    AAX_VEffectDescriptor(const AAX_VEffectDescriptor&) = delete;
    AAX_VEffectDescriptor& operator=(const AAX_VEffectDescriptor&) = delete;

    AAX_VComponentDescriptor* NewComponentDescriptor() noexcept;
    AAX_Result AddComponent(AAX_VComponentDescriptor* component) noexcept;
    AAX_Result AddName(const char* name) noexcept { return v1(4, name); }
    AAX_Result AddCategory(uint32_t category) noexcept { return v1(5, category); }
    AAX_Result AddCategoryBypassParameter(uint32_t category, AAX_CParamID id) noexcept { return v1(6, category, id); }
    AAX_Result AddProcPtr(void* procedure, int32_t procID) noexcept { return v1(7, procedure, procID); }
    AAX_Result AddResourceInfo(int32_t type, const char* info) noexcept { return v1(9, type, info); }
    AAX_VPropertyMap* NewPropertyMap() noexcept;
    AAX_Result SetProperties(AAX_VPropertyMap* properties) noexcept { return v1(8, unknownOf(properties)); }
    AAX_Result AddMeterDescription(AAX_CTypeID meter, const char* name, AAX_VPropertyMap* properties) noexcept
    {
        return v1(10, meter, name, unknownOf(properties));
    }
    // Needs version 2 of the effect descriptor; otherwise it returns AAX_ERROR_UNIMPLEMENTED.
    AAX_Result AddControlMIDINode(AAX_CTypeID node, int32_t nodeType, const char* name, uint32_t channelMask) noexcept
    {
        return _v2 != nullptr ? callSlot<AAX_Result>(_v2, 11, node, nodeType, name, channelMask) : AAX_ERROR_UNIMPLEMENTED;
    }

    // Returns the held version 1 pointer as is, with no added reference, for AddEffect to pass on.
    IACFUnknown* hostObject() const noexcept { return _v1; }
    size_t componentCount() const noexcept { return _components.length(); }

private:
    template <class... A>
    AAX_Result v1(int slot, A... a) noexcept
    {
        return _v1 != nullptr ? callSlot<AAX_Result>(_v1, slot, a...) : AAX_ERROR_NULL_OBJECT;
    }

    IACFUnknown* _host;
    IACFUnknown* _v1 = nullptr;
    IACFUnknown* _v2 = nullptr;
    Set<AAX_VComponentDescriptor*> _components;
    Set<AAX_VPropertyMap*> _propertyMaps;
};

// The root of the description. Effect descriptors made with NewDescriptor belong to it, while
// registering each one with the host is a separate AddEffect call.
class AAX_VCollection
{
public:
    explicit AAX_VCollection(IACFUnknown* host) noexcept;
    ~AAX_VCollection() noexcept;
    AAX_VCollection(const AAX_VCollection&) = delete;
    AAX_VCollection& operator=(const AAX_VCollection&) = delete;

    AAX_VEffectDescriptor* NewDescriptor() noexcept;
    AAX_Result AddEffect(const char* effectID, AAX_VEffectDescriptor* descriptor) noexcept;
    AAX_Result SetManufacturerName(const char* name) noexcept { return v1(8, name); }
    AAX_Result AddPackageName(const char* name) noexcept { return v1(9, name); }
    AAX_Result SetPackageVersion(uint32_t version) noexcept { return v1(10, version); }
    AAX_VPropertyMap* NewPropertyMap() noexcept;
    AAX_Result SetProperties(AAX_VPropertyMap* properties) noexcept { return v1(11, unknownOf(properties)); }

    // The host's collection object.
    IACFUnknown* hostObject() const noexcept { return _collection; }

private:
    template <class... A>
    AAX_Result v1(int slot, A... a) noexcept
    {
        return _collection != nullptr ? callSlot<AAX_Result>(_collection, slot, a...) : AAX_ERROR_NULL_OBJECT;
    }

    IACFUnknown* _host;
    // The host's collection object. It is null when the factory was missing, and then every call
    // returns AAX_ERROR_NULL_OBJECT.
    IACFUnknown* _collection = nullptr;
    Set<AAX_VEffectDescriptor*> _descriptors;
    Set<AAX_VPropertyMap*> _propertyMaps;
};

} // namespace nemra::aax
