/*
 * Implements the AAX library's framework entries, the effect description and the factory-preset
 * export on top of a framework client. A client maker, stored atomically by useEffectMaker, is
 * read by describeEffectInto, createEffectParameters and enumerateTFX, so acfRegisterPlugin and
 * enumerateTFX store theirs before anything is made. The description comes from a temporary
 * client: its name, category and latency, one component per legal I/O layout, and the create
 * procedures; the client is destroyed afterwards. enumerateTFX also uses a temporary client and
 * hands each factory preset to a callback as bytes behind a big-endian header.
 */
#include "nemra/aax/entry.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "nemra/aax/aax_hostservices.h"
#include "nemra/aax/client.h"
#include "nemra/aax/effectgui.h"
#include "nemra/client/chunk.h"
#include "nemra/core/fpcontrol.h"
#include "nemra/core/nogc.h"
#include "nemra/core/vec.h"

namespace nemra::aax {

namespace {

// Lives from the first start-up with a host to the shut-down.
AAX_VHostServices* gHostServices = nullptr;

// The bundle's maker of effect clients, handed in with the entries that make one (see entry.h).
std::atomic<ClientMaker> gEffectMaker{nullptr};

// Null before any maker was given.
Client* makeEffectClient() noexcept
{
    // The acquire load pairs with the release store in useEffectMaker, so a maker stored on one
    // host thread is seen here on another.
    const ClientMaker maker = gEffectMaker.load(std::memory_order_acquire);
    return maker != nullptr ? maker() : nullptr;
}

// A NUL-terminated copy of at most n bytes of a text.
class TextCopy
{
public:
    TextCopy(TextRef text, size_t n) noexcept
    {
        // The copy is clamped to the shorter of n and the text: a 40-byte text with n = 31 gives
        // 31 characters and a NUL in a 32-byte buffer.
        const size_t length = n < text.length ? n : text.length;
        _chars = static_cast<char*>(std::malloc(length + 1));
        if (_chars == nullptr)
            onOutOfMemory();
        copyText(_chars, length + 1, text);
    }
    ~TextCopy() noexcept { std::free(_chars); }
    TextCopy(const TextCopy&) = delete;
    TextCopy& operator=(const TextCopy&) = delete;

    const char* c_str() const noexcept { return _chars; }

private:
    char* _chars;
};

void appendBE(Vec<uint8_t>& bytes, uint32_t value) noexcept
{
    // Writes the value most significant byte first, shifting by 24, 16, 8 and 0: 0x01020304
    // appends 01 02 03 04.
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.pushBack(uint8_t(value >> shift));
}

AAX_Result registerComponent(const PluginInfo& info, int latency, int inputs, int outputs,
                             AAX_VEffectDescriptor& descriptor) noexcept
{
    AAX_VComponentDescriptor* component = descriptor.NewComponentDescriptor();
    // Each step's result is ORed into r, so one failure makes the total nonzero while the
    // remaining steps still run.
    AAX_Result r = component->AddPrivateData(kFieldPlaceholder4, 4, 0);
    // Without MIDI input the MIDI-in field is still declared, as 4 bytes of private data, so the
    // field exists either way.
    if (info.takesMidi)
        r |= component->AddMIDINode(kFieldMidiIn, AAX_eMIDINodeType_LocalInput, "InputMIDI", 0xFFFF);
    else
        r |= component->AddPrivateData(kFieldMidiIn, 4, 0);
    r |= component->AddMIDINode(kFieldTransport, AAX_eMIDINodeType_Transport, "Transport", 0xFFFF);
    r |= component->AddAudioIn(kFieldAudioIn);
    r |= component->AddAudioOut(kFieldAudioOut);
    r |= component->AddAudioBufferLength(kFieldBufferLength);
    r |= component->AddPrivateData(kFieldPrivateData, 8, 0);
    r |= component->AddPrivateData(kFieldPlaceholder7, 4, 0);

    // If no property map is made, the error is recorded and the process procedure is still added
    // with a null map.
    AAX_VPropertyMap* properties = component->NewPropertyMap();
    if (properties == nullptr)
        r |= AAX_ERROR_NULL_OBJECT;
    else
    {
        r |= properties->AddProperty(AAX_eProperty_LatencyContribution, latency);
        r |= properties->AddProperty(AAX_eProperty_InputStemFormat, stemFormatFor(inputs));
        r |= properties->AddProperty(AAX_eProperty_OutputStemFormat, stemFormatFor(outputs));
        r |= properties->AddProperty(AAX_eProperty_CanBypass, 1);
        r |= properties->AddProperty(AAX_eProperty_ManufacturerID, static_cast<int32_t>(fourCharCode(info.vendorCode)));
        r |= properties->AddProperty(AAX_eProperty_ProductID, static_cast<int32_t>(fourCharCode(info.productCode)));
        // Both identifiers embed this component's layout, so each registered layout gets its own
        // pair, and the two differ in their second character.
        r |= properties->AddProperty(AAX_eProperty_PlugInID_Native, static_cast<int32_t>(nativeTypeID(info.productCode, inputs, outputs)));
        r |= properties->AddProperty(AAX_eProperty_PlugInID_AudioSuite, static_cast<int32_t>(secondTypeID(info.productCode, inputs, outputs)));
        r |= properties->AddProperty(AAX_eProperty_UsesClientGUI, 1);
    }
    r |= component->AddProcessProc_Native(aaxRenderProc, properties, nullptr, nullptr, nullptr);
    r |= descriptor.AddComponent(component);
    return r;
}

} // namespace

uint32_t categoryBitsFor(int32_t categoryCode) noexcept
{
    // Numbers not listed, such as 9, get the generic Effect bits; 10 to 13 all map to the
    // generator category.
    switch (categoryCode)
    {
    // The numbers are those of the VST3 sub-categories: 1 delay, 2 distortion, 3 dynamics, ...
    case -1: fatalStop("AAX: the plug-in has no category");
    case 1: return AAX_ePlugInCategory_Delay;
    case 2: return AAX_ePlugInCategory_Harmonic;
    case 3: return AAX_ePlugInCategory_Dynamics;
    case 4: return AAX_ePlugInCategory_EQ;
    case 5: return AAX_ePlugInCategory_SoundField;
    case 6: return AAX_ePlugInCategory_Modulation;
    case 7: return AAX_ePlugInCategory_PitchShift;
    case 8: return AAX_ePlugInCategory_Reverb;
    case 10: case 11: case 12: case 13: return AAX_ePlugInCategory_SWGenerators; // instruments
    default: return AAX_ePlugInCategory_Effect;
    }
}

uint32_t nativeTypeID(const char productCode[4], int inputs, int outputs) noexcept
{
    // The first two product-code characters plus one digit per count: a code starting "ab" with 2
    // inputs and 2 outputs gives "ab22". Counts 0 to 9 give digit characters.
    const char code[4] = {productCode[0], productCode[1], char('0' + inputs), char('0' + outputs)};
    return fourCharCode(code);
}

uint32_t secondTypeID(const char productCode[4], int inputs, int outputs) noexcept
{
    // The second character is raised by one, so "ab" with 1 input and 1 output gives "ac11", apart
    // from the native "ab11".
    const char code[4] = {productCode[0], char(uint8_t(productCode[1]) + 1), char('0' + inputs), char('0' + outputs)};
    return fourCharCode(code);
}

AAX_Result describeEffect(AAX_VCollection& collection) noexcept
{
    return describeEffectInto(collection, collection.NewDescriptor());
}

AAX_Result describeEffectInto(AAX_VCollection& collection, AAX_VEffectDescriptor* descriptor) noexcept
{
    // The client exists only for this description; past this check it is destroyed on every path
    // before returning.
    Client* client = makeEffectClient();
    if (client == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    const PluginInfo& info = client->description();
    // Starts as the null-object error, which is what a missing descriptor returns.
    AAX_Result result = AAX_ERROR_NULL_OBJECT;
    if (descriptor != nullptr)
    {
        const TextRef name = info.productName;
        // The full name is always added; a name of 32 bytes or more also gets a 31-byte form, so a
        // 40-byte name yields names of 40 and 31 bytes. Each temporary copy lives until the call
        // returns.
        descriptor->AddName(TextCopy(name, name.length).c_str());
        if (name.length >= 32)
            descriptor->AddName(TextCopy(name, 31).c_str());
        // The package name follows the same pattern with a 16-byte short form above 16 bytes.
        collection.AddPackageName(TextCopy(name, name.length).c_str());
        if (name.length > 16)
            collection.AddPackageName(TextCopy(name, 16).c_str());

        // Assigned rather than ORed: the name calls' results are not counted, the category starts
        // the tally.
        result = descriptor->AddCategory(categoryBitsFor(info.categoryCode));
        // Latency is taken at a fixed 44100 Hz for the description.
        const int latency = client->latencySamples(44100.0);
        for (const LegalIO& io : client->layouts())
            result |= registerComponent(info, latency, io.inputCount, io.outputCount, *descriptor);
        // Procedure identifier 0 is always added; identifier 1 only when the plug-in has an
        // editor.
        result |= descriptor->AddProcPtr(reinterpret_cast<void*>(&createEffectParameters), 0);
        if (info.hasEditor)
            result |= descriptor->AddProcPtr(reinterpret_cast<void*>(&createEffectGUI), 1);
        // The effect joins the collection only if every earlier step succeeded; otherwise the ORed
        // error is returned.
        if (result == AAX_SUCCESS)
            result = collection.AddEffect(TextCopy(info.aaxBundleId, info.aaxBundleId.length).c_str(), descriptor);
        // Set whatever the description gave; a collection without a descriptor gets neither.
        collection.SetManufacturerName(TextCopy(info.vendor, info.vendor.length).c_str());
        collection.SetPackageVersion(static_cast<uint32_t>(info.releaseVersion.major));
    }
    destroyAndFree(client);
    return result;
}

IACFUnknown* createEffectParameters()
{
    Client* client = makeEffectClient();
    if (client == nullptr)
        return nullptr;
    // The client is handed to the new AAXClient and not destroyed here.
    auto* object = mallocNew<AAXClient>(client);
    return reinterpret_cast<IACFUnknown*>(object->interfacePointer());
}

IACFUnknown* createEffectGUI()
{
    auto* object = mallocNew<AAXEffectGUI>();
    return reinterpret_cast<IACFUnknown*>(object->interfacePointer());
}

ACFRESULT acfStartup(IACFUnknown* host) noexcept
{
    HostEntryScope scope;
    // Services are made once, for the first host given; later start-ups keep them.
    if (host != nullptr && gHostServices == nullptr)
        gHostServices = mallocNew<AAX_VHostServices>(host);
    return ACF_OK;
}

ACFRESULT acfShutdown() noexcept
{
    HostEntryScope scope;
    destroyAndFree(gHostServices);
    // Reset so that a later acfStartup makes services again.
    gHostServices = nullptr;
    return ACF_OK;
}

ACFRESULT acfGetSDKVersion(uint64_t* version) noexcept
{
    HostEntryScope scope;
    if (version != nullptr)
        *version = kSDKVersion;
    return ACF_OK;
}

ACFRESULT acfCanUnloadNow() noexcept
{
    HostEntryScope scope;
    // The live-object count is returned directly as the status, so the answer is zero only when no
    // object remains.
    return CACFUnknown::m_ActiveObjects.load(std::memory_order_acquire);
}

ACFRESULT acfGetClassFactory(IACFUnknown*, const acfCLSID*, const acfIID*, void** out) noexcept
{
    if (out != nullptr)
        *out = nullptr;
    return AAX_ERROR_UNIMPLEMENTED;
}

ACFRESULT acfRegisterComponent(IACFUnknown*, const acfCLSID*, void** out) noexcept
{
    if (out != nullptr)
        *out = nullptr;
    return ACF_OK;
}

void useEffectMaker(ClientMaker maker) noexcept
{
    gEffectMaker.store(maker, std::memory_order_release);
}

ACFRESULT acfRegisterPlugin(IACFUnknown* host, IACFUnknown** definition, ClientMaker maker) noexcept
{
    HostEntryScope scope;
    // Stored before describeEffect, which reads it through makeEffectClient.
    useEffectMaker(maker);
    auto* collection = mallocNew<AAX_VCollection>(host);
    AAX_Result status = describeEffect(*collection);
    if (status == AAX_SUCCESS)
    {
        if (definition == nullptr)
            status = AAX_ERROR_NULL_OBJECT;
        else
        {
            *definition = nullptr;
            IACFUnknown* hostCollection = collection->hostObject();
            void* out = nullptr;
            // A non-negative result counts as an answer; the definition comes from the host's own
            // collection object, which outlives the wrapper destroyed below.
            const bool answered = hostCollection != nullptr && queryHost(hostCollection, IID_IACFPluginDefinition, &out) >= 0;
            *definition = answered ? static_cast<IACFUnknown*>(out) : nullptr;
            status = answered ? AAX_SUCCESS : AAX_ERROR_NULL_OBJECT;
        }
    }
    // The wrapper is destroyed on every path, after the host object was queried.
    destroyAndFree(collection);
    return status;
}

void enumerateTFX(EnumerateTFXCallback callback, void* userData, ClientMaker maker) noexcept
{
    HostEntryScope scope;
    useEffectMaker(maker);
    Client* client = makeEffectClient();
    if (client == nullptr)
        return;
    const PluginInfo& info = client->description();
    const PresetBank& bank = *client->bank();
    const int count = bank.presetCount();
    // With no layouts a default LegalIO supplies the counts for the type identifier.
    const LegalIO first = client->layouts().length > 0 ? client->layouts()[0] : LegalIO{};
    Vec<uint8_t> file;
    // A null callback makes the loop run zero times; the client is still destroyed.
    for (int i = 0; i < count && callback != nullptr; ++i)
    {
        file.clear();
        const Preset* preset = bank.presetAt(i);
        const TextCopy name(TextRef(preset->name()), std::strlen(preset->name()));
        const StateChunk chunk = presetStateChunk(*client, i);
        // Header: total length, four zero bytes, vendor code, product code, native type ID and
        // chunk ID, then 32 zero bytes, 56 bytes before the chunk. A 100-byte chunk gives 156
        // bytes, starting 00 00 00 9C.
        appendBE(file, 0); // the length, written last
        appendBE(file, 0);
        appendBE(file, fourCharCode(info.vendorCode));
        appendBE(file, fourCharCode(info.productCode));
        appendBE(file, nativeTypeID(info.productCode, first.inputCount, first.outputCount));
        appendBE(file, kChunkID);
        for (int z = 0; z < 32; ++z)
            file.pushBack(0);
        for (uint8_t b : chunk)
            file.pushBack(b);
        const uint32_t length = static_cast<uint32_t>(file.length());
        // The placeholder is patched big-endian with the total length, header included.
        for (int k = 0; k < 4; ++k)
            file[size_t(k)] = uint8_t(length >> (24 - 8 * k));
        // The buffer is cleared and reused for the next preset, so the pointer holds only during
        // this call; the callback's return value is ignored.
        callback(name.c_str(), file.ptr(), static_cast<uint64_t>(file.length()), userData);
    }
    destroyAndFree(client);
}

} // namespace nemra::aax
