// The Audio Unit client's state and identity: the class-info dictionary (property 0), the factory
// presets and the present preset (24, 28, 36), the host identifier (46), and the parameter events
// the editor's edits send to the host.

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "dynbind/carbon/audiounit.h"
#include "dynbind/carbon/corefoundation.h"
#include "dynbind/carbon/coreservices.h"
#include "nemra/au/client.h"
#include "nemra/au/dfxutil.h"
#include "nemra/client/chunk.h"
#include "nemra/client/preset.h"

namespace nemra::au {

using namespace dynbind;

namespace {

// An element of the factory-preset array: an AUPreset followed by what the array callbacks need to
// keep it alive. Made with CFAllocatorAllocate; the array's reference is its only one.
struct CFAUPreset
{
    // Laid out as an AUPreset (the number, then the name at offset 8) so that each array element
    // reads as one; the fields after the name are only for the callbacks.
    int32_t presetNumber;
    CFStringRef presetName; // owned
    uint32_t version;
    CFAllocatorRef allocator; // null: the default allocator
    // Counts the element's own references; it is changed through atomic_ref so that concurrent
    // retains and releases do not lose counts.
    int64_t retainCount;
};
// Pins the layout: the number at 0, the name pointer at 8, the version at 16, the allocator at 24
// and the count at 32, 40 bytes in all.
static_assert(sizeof(CFAUPreset) == 40 && offsetof(CFAUPreset, presetName) == 8 && offsetof(CFAUPreset, retainCount) == 32);

// Array retain callback: each element retain also retains the name, so the name holds one
// reference per element reference; a null element passes through unchanged.
const void* presetRetain(CFAllocatorRef, const void* value) noexcept
{
    auto* preset = static_cast<CFAUPreset*>(const_cast<void*>(value));
    if (preset != nullptr)
    {
        if (preset->presetName != nullptr)
            CFRetain(preset->presetName);
        std::atomic_ref<int64_t>(preset->retainCount).fetch_add(1);
    }
    return value;
}

// Array release callback, undoing one presetRetain: releases the name once and drops the count.
// The release that takes the count from 1 to 0 frees the element with the allocator it records; a
// count already at or below 0 is left alone.
void presetRelease(CFAllocatorRef, const void* value) noexcept
{
    auto* preset = static_cast<CFAUPreset*>(const_cast<void*>(value));
    if (preset == nullptr || std::atomic_ref<int64_t>(preset->retainCount).load() <= 0)
        return;
    if (preset->presetName != nullptr)
        CFRelease(preset->presetName);
    if (std::atomic_ref<int64_t>(preset->retainCount).fetch_sub(1) == 1)
    {
        preset->presetName = nullptr;
        preset->presetNumber = 0;
        CFAllocatorDeallocate(preset->allocator, preset);
    }
}

// Array copy-description callback: returns a new string that the caller releases, or null when a
// string cannot be made; a missing name prints as empty. For number 3 named Warm it reads
// "AUPreset:", "preset number = 3" and "preset name = Warm" on three lines.
CFStringRef presetDescription(const void* value) noexcept
{
    const auto* preset = static_cast<const CFAUPreset*>(value);
    CFStringRef format = CFStringCreateWithCString(nullptr, "AUPreset:\npreset number = %d\npreset name = %@",
                                                   kCFStringEncodingUTF8);
    CFStringRef empty = preset->presetName == nullptr ? CFStringCreateWithCString(nullptr, "", kCFStringEncodingUTF8) : nullptr;
    CFStringRef description = nullptr;
    if (format != nullptr && (preset->presetName != nullptr || empty != nullptr))
        description = CFStringCreateWithFormat(nullptr, nullptr, format, preset->presetNumber,
                                               preset->presetName != nullptr ? preset->presetName : empty);
    if (empty != nullptr)
        CFRelease(empty);
    if (format != nullptr)
        CFRelease(format);
    return description;
}

// Array equality callback: the numbers must match, and then either both names are null or
// CFStringCompare with no options reports them equal (0), so the comparison is case-sensitive.
Boolean presetEqual(const void* a, const void* b) noexcept
{
    const auto* x = static_cast<const CFAUPreset*>(a);
    const auto* y = static_cast<const CFAUPreset*>(b);
    if (x->presetNumber != y->presetNumber)
        return 0;
    if (x->presetName == nullptr || y->presetName == nullptr)
        return x->presetName == y->presetName ? 1 : 0;
    return CFStringCompare(x->presetName, y->presetName, 0) == 0 ? 1 : 0;
}

// Version 0 callbacks: CFArray calls these on every append, removal, description and search, so
// the elements are never handled as CF objects.
const CFArrayCallBacks kPresetArrayCallBacks = {0, &presetRetain, &presetRelease, &presetDescription, &presetEqual};

// The record a host hands over, when it gave enough bytes for it.
template <class T>
bool takeRecord(const void* data, uint32_t size, T& record) noexcept
{
    // A buffer shorter than T is refused rather than read past; memcpy is used because host data
    // need not be aligned for T.
    if (data == nullptr || size < sizeof record)
        return false;
    std::memcpy(&record, data, sizeof record);
    return true;
}

// The current preset's name, or an empty string when the current index names no preset.
const char* currentPresetName(const PresetBank& bank) noexcept
{
    const Preset* current = bank.presetAt(bank.currentPresetIndex());
    return current != nullptr ? current->name() : "";
}

} // namespace

int32_t AUClient::getStateProperty(uint32_t id, void* data, uint32_t* size, uint8_t* writable) noexcept
{
    // Preset properties travel as a whole AUPreset; class info and factory presets travel as one
    // pointer-sized reference, to a dictionary or to an array.
    const bool isPreset = id == kAudioUnitProperty_CurrentPreset || id == kAudioUnitProperty_PresentPreset;
    const uint32_t bytes = isPreset ? sizeof(AUPreset) : sizeof(void*);
    *writable = id == kAudioUnitProperty_FactoryPresets ? 0 : 1;
    // A null buffer is the host's query for size and writability: only these are reported.
    if (data == nullptr)
    {
        *size = bytes;
        return 0;
    }
    // A buffer that is too small fails; a larger one is answered with the exact size written.
    if (*size < bytes)
        return kAudioUnitErr_InvalidPropertyValue;
    *size = bytes;
    switch (id)
    {
    case kAudioUnitProperty_ClassInfo:
        return readState(data);
    case kAudioUnitProperty_FactoryPresets:
        return factoryPresets(data);
    // The current and the present preset both report the bank's current index and a new CFString
    // of its name, e.g. index 2 named Warm gives {2, Warm}.
    default:
    {
        const PresetBank& bank = *_client->bank();
        const AUPreset preset{bank.currentPresetIndex(),
                              CFStringCreateWithCString(nullptr, currentPresetName(bank), kCFStringEncodingUTF8)};
        std::memcpy(data, &preset, sizeof preset);
        return 0;
    }
    }
}

int32_t AUClient::setStateProperty(uint32_t id, const void* data, uint32_t size) noexcept
{
    // Any id other than class info or the host identifier is read as an AUPreset.
    switch (id)
    {
    case kAudioUnitProperty_ClassInfo:
    {
        // The class-info value is a reference to a dictionary, so only the pointer is copied;
        // writeState checks its type.
        const void* dictionary = nullptr;
        if (!takeRecord(data, size, dictionary))
            return kAudioUnitErr_InvalidPropertyValue;
        return writeState(dictionary);
    }
    case kAudioUnitProperty_AUHostIdentifier:
    {
        // Only hostName is used; the version fields are not read.
        AUHostVersionIdentifier host{};
        if (!takeRecord(data, size, host))
            return kAudioUnitErr_InvalidPropertyValue;
        // A name that is not a string or does not convert names no host we know.
        Vec<char> name;
        _daw = copyStringUTF8(host.hostName, name) ? identifyDAW(name.ptr()) : DAW::Unknown;
        return 0;
    }
    default:
    {
        AUPreset preset{};
        if (!takeRecord(data, size, preset))
            return kAudioUnitErr_InvalidPropertyValue;
        PresetBank& bank = *_client->bank();
        // A number the bank knows selects that preset. Otherwise a readable name adds a new
        // default preset, and an unreadable one adds nothing; both cases still return success.
        if (bank.hasPreset(preset.presetNumber))
            bank.applyPreset(preset.presetNumber);
        else
        {
            // A preset the host made itself: added with default values, under its name.
            Vec<char> name;
            if (copyStringUTF8(preset.presetName, name))
                bank.addNewDefaultPresetFromHost(name.ptr());
        }
        return 0;
    }
    }
}

// Builds the class-info dictionary: version, type, subtype and manufacturer as 32-bit numbers, the
// current preset's name, and the saved state chunk as data. The component description comes from
// the Component Manager, so the type codes are the ones writeState later compares.
int32_t AUClient::readState(void* outDictionary) noexcept
{
    ComponentDescription component{};
    const OSErr err = GetComponentInfo(reinterpret_cast<Component>(_instance), &component, nullptr, nullptr, nullptr);
    if (err != 0)
        return err;
    CFMutableDictionaryRef dict =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    if (dict == nullptr)
        return coreFoundationUnknownErr;

    // The type codes are stored as their signed 32-bit bit pattern; writeState casts the same way,
    // so they compare equal when the state is loaded again.
    const int32_t numbers[4] = {_client->description().releaseVersion.versionWord(),
                                static_cast<int32_t>(component.componentType),
                                static_cast<int32_t>(component.componentSubType),
                                static_cast<int32_t>(component.componentManufacturer)};
    const char* const keys[4] = {"version", "type", "subtype", "manufacturer"};
    for (int i = 0; i < 4; ++i)
        putNumberInDict(dict, keys[i], kCFNumberSInt32Type, &numbers[i]);
    const PresetBank& bank = *_client->bank();
    putStrInDict(dict, "name", currentPresetName(bank));
    const StateChunk chunk = saveStateChunk(*_client);
    putDataInDict(dict, "data", chunk.data(), chunk.size());

    std::memcpy(outDictionary, &dict, sizeof dict); // the host owns it
    return 0;
}

// Accepts a dictionary only when all five keys parse, the type, subtype and manufacturer match
// this component, and the chunk loads. The version is read but never compared.
int32_t AUClient::writeState(const void* dictionary) noexcept
{
    ComponentDescription component{};
    const OSErr err = GetComponentInfo(reinterpret_cast<Component>(_instance), &component, nullptr, nullptr, nullptr);
    if (err != 0)
        return err;
    auto dict = static_cast<CFDictionaryRef>(dictionary);
    // CFGetTypeID turns away any other CF object a host passes under this property.
    if (dict == nullptr || CFGetTypeID(dict) != CFDictionaryGetTypeID())
        return kAudioUnitErr_InvalidPropertyValue;

    // Every key must be there and of its kind; the name is required although it is not used.
    int32_t version = 0, type = 0, subtype = 0, manufacturer = 0;
    Vec<char> name;
    Vec<uint8_t> chunk;
    if (!getNumberFromDict(dict, "version", kCFNumberSInt32Type, &version) ||
        !getNumberFromDict(dict, "type", kCFNumberSInt32Type, &type) ||
        !getNumberFromDict(dict, "subtype", kCFNumberSInt32Type, &subtype) ||
        !getNumberFromDict(dict, "manufacturer", kCFNumberSInt32Type, &manufacturer) ||
        !getStrFromDict(dict, "name", name))
        return kAudioUnitErr_InvalidPropertyValue;
    if (type != static_cast<int32_t>(component.componentType) ||
        subtype != static_cast<int32_t>(component.componentSubType) ||
        manufacturer != static_cast<int32_t>(component.componentManufacturer))
        return kAudioUnitErr_InvalidPropertyValue; // another component's state
    if (!getDataFromDict(dict, "data", chunk))
        return kAudioUnitErr_InvalidPropertyValue;
    // A chunk that fails to load maps to the invalid-value code; every earlier check returns
    // before the client is touched.
    if (!loadStateChunkFromHost(*_client, chunk.ptr(), chunk.length()))
        return kAudioUnitErr_InvalidPropertyValue;
    return 0;
}

// Presets are numbered by their bank index, so factory preset i is the one setStateProperty
// applies when a host selects number i.
int32_t AUClient::factoryPresets(void* outArray) noexcept
{
    const PresetBank& bank = *_client->bank();
    CFMutableArrayRef array = CFArrayCreateMutable(nullptr, bank.presetCount(), &kPresetArrayCallBacks);
    if (array == nullptr)
        return coreFoundationUnknownErr;
    for (int i = 0; i < bank.presetCount(); ++i)
    {
        // The element gets its own copy of the name, so this temporary is always released. A
        // preset whose element cannot be allocated is skipped, which leaves the array shorter.
        CFStringRef name = CFStringCreateWithCString(nullptr, bank.presetAt(i)->name(), kCFStringEncodingUTF8);
        auto* preset = static_cast<CFAUPreset*>(CFAllocatorAllocate(nullptr, sizeof(CFAUPreset), 0));
        if (preset != nullptr)
        {
            preset->presetNumber = i;
            preset->presetName = name != nullptr ? CFStringCreateCopy(nullptr, name) : nullptr;
            preset->version = 0;
            preset->allocator = nullptr;
            // The count starts at 1 for this function's reference; the append's presetRetain
            // raises it to 2 and presetRelease brings it back to 1, which leaves the array as the
            // only holder.
            preset->retainCount = 1;
            CFArrayAppendValue(array, preset);
            presetRelease(nullptr, preset); // the array holds the only reference
        }
        if (name != nullptr)
            CFRelease(name);
    }
    std::memcpy(outArray, &array, sizeof array); // the host owns it
    return 0;
}

// The host hears of editor edits as Audio Unit parameter events; listeners read the value back
// through GetParameter. The thread that edits (normally the editor's).
void AUClient::sendParameterEvent(uint32_t type, int paramIndex) noexcept
{
    AudioUnitEvent event;
    // Every field not set below stays 0.
    std::memset(&event, 0, sizeof event);
    event.eventType = type;
    event.unit = _instance;
    event.parameterID = static_cast<uint32_t>(paramIndex);
    // No sending listener or object is given, so no listener is left out of the notification.
    AUEventListenerNotify(nullptr, nullptr, reinterpret_cast<const dynbind::AudioUnitEvent*>(&event));
}

// Opens the bracket that endParamEdit closes around the value changes paramAutomate sends.
void AUClient::beginParamEdit(int paramIndex) noexcept
{
    sendParameterEvent(kAudioUnitEvent_BeginParameterChangeGesture, paramIndex);
}

void AUClient::paramAutomate(int paramIndex, float) noexcept
{
    sendParameterEvent(kAudioUnitEvent_ParameterValueChange, paramIndex);
}

void AUClient::endParamEdit(int paramIndex) noexcept
{
    sendParameterEvent(kAudioUnitEvent_EndParameterChangeGesture, paramIndex);
}

} // namespace nemra::au
