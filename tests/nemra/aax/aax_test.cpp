// The AAX client linked directly, driven through its host-facing tables with the stand-in host's
// objects: identifiers, the identifier parser, the host-interface wrappers on hosts that lack
// versions, the reference-counted base, automation and the editor object with a recording editor.

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../../tools/aaxhost/host.h"
#include "main.h"
#include "nemra/aax/aax_collection.h"
#include "nemra/aax/aax_controller.h"
#include "nemra/aax/aax_properties.h"
#include "nemra/aax/aax_uids.h"
#include "nemra/aax/client.h"
#include "nemra/aax/entry.h"

namespace {

using namespace nemra::aax;

// An editor that records what the editor object asks of it.
struct EditorLog
{
    // All members are global through gLog and reset by the fixture's SetUp, so a test can still
    // read them after the editor object has been destroyed.
    int created = 0;
    std::vector<std::string> calls;
    // The non-null start values let a test see that openUI wrote null, as the editor test checks
    // for the control handle.
    void* parent = reinterpret_cast<void*>(1);
    void* control = reinterpret_cast<void*>(1);
    nemra::DAW daw = nemra::DAW::Unknown;
    // Stays -1 until openUI stores the backend as an integer.
    int backend = -1;
} gLog;

// Writes opens and closes into gLog rather than its own members. openUI returns the parent view it
// was given as the view handle.
class RecordingEditor final : public nemra::IGraphics
{
public:
    void* openUI(void* parentView, void* controlHandle, nemra::DAW daw, nemra::GraphicsBackend backend) noexcept override
    {
        gLog.calls.push_back("open");
        gLog.parent = parentView;
        gLog.control = controlHandle;
        gLog.daw = daw;
        gLog.backend = int(backend);
        return parentView;
    }
    void closeUI() noexcept override { gLog.calls.push_back("close"); }
    // Width 626 and height 487, which the editor test expects back from the view-size query,
    // height first.
    void getGUISize(int* width, int* height) noexcept override
    {
        *width = 626;
        *height = 487;
    }
};

// The product name the next clients describe themselves with, when set.
const char* gProductName = nullptr;

// Describes itself with gProductName when that is set, and counts each editor it creates in
// gLog.created.
class ClientWithEditor final : public quiltra::QuiltraClient
{
public:
    nemra::PluginInfo buildPluginInfo() noexcept override
    {
        nemra::PluginInfo info = QuiltraClient::buildPluginInfo();
        // If it is left unset, the name from the base class stands.
        if (gProductName != nullptr)
            info.productName = nemra::TextRef(gProductName, std::strlen(gProductName));
        return info;
    }
    nemra::IGraphics* createGraphics() noexcept override
    {
        ++gLog.created;
        return nemra::mallocNew<RecordingEditor>();
    }
};

// Casts the entry point to the host's create-procedure type so the host's instance and editor
// objects can call it.
ah::CreateProc createParameters()
{
    return reinterpret_cast<ah::CreateProc>(&createEffectParameters);
}

ah::CreateProc createGUI()
{
    return reinterpret_cast<ah::CreateProc>(&createEffectGUI);
}

// Copies exactly 16 bytes, the size of a GUID, so identifiers declared with different types
// compare byte for byte.
std::vector<uint8_t> bytes(const void* p)
{
    const auto* b = static_cast<const uint8_t*>(p);
    return std::vector<uint8_t>(b, b + 16);
}

// Passed to useEffectMaker, so each client the create procedures make is a ClientWithEditor.
nemra::Client* makeClientWithEditor()
{
    return nemra::makeClient<ClientWithEditor>();
}

// The effect maker of this program, given before any test runs as the bundle gives its own.
[[maybe_unused]] const bool kMakerGiven = (useEffectMaker(makeClientWithEditor), true);

TEST(AAXIdentifiers, TextFormsGiveTheGUIDByteOrder)
{
    // Four identifiers are checked against literal byte tables in memory order. The loop below
    // then checks every listed pair against the host's declarations.
    EXPECT_EQ(bytes(&IID_IACFUnknown),
              (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}));
    EXPECT_EQ(bytes(&IID_IACFPluginDefinition),
              (std::vector<uint8_t>{0x15, 0xF0, 0xEE, 0x00, 0xD0, 0x7F, 0xD6, 0x11, 0x84, 0x85, 0x00, 0x30, 0x65, 0x42, 0xA0, 0x24}));
    EXPECT_EQ(bytes(&myIID_IAAXClient),
              (std::vector<uint8_t>{0xD5, 0xC1, 0x9A, 0x47, 0x95, 0x6B, 0x65, 0x43, 0xB2, 0xAD, 0x0F, 0xC8, 0x05, 0x9C, 0x17, 0x7E}));
    EXPECT_EQ(bytes(&IID_IAAXViewContainerV2),
              (std::vector<uint8_t>{0xBE, 0xA0, 0x43, 0x91, 0x79, 0x7A, 0x02, 0x4D, 0xAE, 0x25, 0xAA, 0xDB, 0xA7, 0x6A, 0x50, 0xB2}));

    // Every identifier agrees with the stand-in host's, declared as GUID structures.
    const std::pair<const acfUID*, const ah::Guid*> pairs[] = {
        {&IID_IACFUnknown, &ah::iid::Unknown}, {&IID_IACFComponentFactory, &ah::iid::ComponentFactory},
        {&IID_IACFPluginDefinition, &ah::iid::PluginDefinition}, {&myIID_IAAXClient, &ah::iid::AAXClient},
        {&AAXCompID_AAXHostServices, &ah::iid::CompHostServices}, {&IID_IAAXHostServicesV1, &ah::iid::HostServicesV1},
        {&IID_IAAXHostServicesV2, &ah::iid::HostServicesV2}, {&AAXCompID_AAXCollection, &ah::iid::CompCollection},
        {&IID_IAAXCollectionV1, &ah::iid::CollectionV1}, {&AAXCompID_AAXEffectDescriptor, &ah::iid::CompEffectDescriptor},
        {&IID_IAAXEffectDescriptorV1, &ah::iid::EffectDescriptorV1}, {&IID_IAAXEffectDescriptorV2, &ah::iid::EffectDescriptorV2},
        {&AAXCompID_AAXComponentDescriptor, &ah::iid::CompComponentDescriptor},
        {&IID_IAAXComponentDescriptorV1, &ah::iid::ComponentDescriptorV1},
        {&IID_IAAXComponentDescriptorV2, &ah::iid::ComponentDescriptorV2},
        {&IID_IAAXComponentDescriptorV3, &ah::iid::ComponentDescriptorV3}, {&AAXCompID_AAXPropertyMap, &ah::iid::CompPropertyMap},
        {&IID_IAAXPropertyMapV1, &ah::iid::PropertyMapV1}, {&IID_IAAXPropertyMapV2, &ah::iid::PropertyMapV2},
        {&IID_IAAXPropertyMapV3, &ah::iid::PropertyMapV3}, {&IID_IAAXAutomationDelegateV1, &ah::iid::AutomationDelegateV1},
        {&IID_IAAXControllerV1, &ah::iid::ControllerV1}, {&IID_IAAXControllerV2, &ah::iid::ControllerV2},
        {&IID_IAAXControllerV3, &ah::iid::ControllerV3}, {&IID_IAAXTransportV1, &ah::iid::TransportV1},
        {&IID_IAAXTransportV2, &ah::iid::TransportV2}, {&IID_IAAXEffectParametersV1, &ah::iid::EffectParametersV1},
        {&IID_IAAXEffectParametersV2, &ah::iid::EffectParametersV2}, {&IID_IAAXEffectParametersV3, &ah::iid::EffectParametersV3},
        {&IID_IAAXEffectGUIV1, &ah::iid::EffectGUIV1}, {&IID_IAAXViewContainerV1, &ah::iid::ViewContainerV1},
        {&IID_IAAXViewContainerV2, &ah::iid::ViewContainerV2}};
    // On a mismatch the host identifier's first field is printed in hex, which names the failing
    // pair.
    for (const auto& [ours, theirs] : pairs)
        EXPECT_EQ(bytes(ours), bytes(theirs)) << std::hex << theirs->data1;
}

// Parses against a parameter count of 20. Leading whitespace, a plus sign and leading zeros are
// accepted. Trailing characters, a minus sign, an index of 20 or more, and values beyond 32 or 64
// bits are refused. 4294967301 is 2^32 + 5, so a parser that wrapped at 32 bits would read it as
// 5, yet it must be refused.
TEST(AAXIdentifiers, ParameterIdentifierParsing)
{
    struct Case
    {
        const char* text;
        int index; // -1: refused
    };
    for (const Case& c : {Case{"0", 0}, Case{"19", 19}, Case{"05", 5}, Case{"+5", 5}, Case{"\t 7", 7}, Case{"", -1},
                          Case{"5x", -1}, Case{"5 ", -1}, Case{"-1", -1}, Case{"20", -1}, Case{"x", -1},
                          Case{"99999999999", -1}, Case{"4294967301", -1}, Case{"99999999999999999999999", -1}})
    {
        int index = -1;
        const bool ok = parseParameterID(c.text, 20, index);
        EXPECT_EQ(ok, c.index >= 0) << '"' << c.text << '"';
        if (ok)
        {
            EXPECT_EQ(index, c.index) << '"' << c.text << '"';
        }
    }
    int index = 0;
    // A null text is refused rather than read.
    EXPECT_FALSE(parseParameterID(nullptr, 20, index));
}

TEST(AAXDescription, CategoriesTypeIdentifiersAndStems)
{
    // Each category code is paired with the bit it must map to. Codes 0, 9 and 14 share one bit,
    // and so do 10 and 13.
    const std::pair<int, uint32_t> categories[] = {{0, 0x2000}, {1, 0x10}, {2, 0x40}, {3, 0x2}, {4, 0x1}, {5, 0x200}, {6, 0x20},
                                                   {7, 0x4}, {8, 0x8}, {9, 0x2000}, {10, 0x800}, {13, 0x800}, {14, 0x2000}};
    for (auto [code, bits] : categories)
        EXPECT_EQ(categoryBitsFor(code), bits) << code;
    // Where char is signed, 0xFF is negative; the expected identifiers hold it as the single byte
    // 0xFF.
    const char code[4] = {'A', char(0xFF), 'c', 'd'};
    // The two high bytes come from the first two characters in order. The second form differs only
    // by zeroing the second byte, and the last two characters do not appear in either.
    EXPECT_EQ(nativeTypeID(code, 2, 2), 0x41FF3232u);
    EXPECT_EQ(secondTypeID(code, 2, 2), 0x41003232u);
    EXPECT_EQ(stemFormatFor(0), int32_t(0xFF9C0000u));
    EXPECT_EQ(stemFormatFor(9), int32_t(0xFF9C0000u));
    EXPECT_EQ(stemFormatFor(8), 0xC0008);
}

// Names of 32 characters or more are added a second time cut to 31; package names of more than 16
// a second time cut to 16.
TEST(AAXDescription, NameTruncations)
{
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    struct Case
    {
        size_t length;
        std::vector<size_t> names, packageNames;
    };
    // Each case lists the names expected in order. At 17 the effect keeps one name but the package
    // gains a second one cut to 16, because the two limits differ.
    for (const Case& c : {Case{16, {16}, {16}}, Case{17, {17}, {17, 16}}, Case{31, {31}, {31, 16}},
                          Case{32, {32, 31}, {32, 16}}, Case{40, {40, 31}, {40, 16}}})
    {
        SCOPED_TRACE(c.length);
        const std::string name = letters.substr(0, c.length);
        // Must be set before describeEffect, whose output the name checks read.
        gProductName = name.c_str();
        ah::Session s("");
        {
            // The wrapper is scoped so it is destroyed before heldReferences is checked. The check
            // expects it to have released every host reference.
            AAX_VCollection collection(reinterpret_cast<IACFUnknown*>(s.hostUnknown));
            EXPECT_EQ(describeEffect(collection), AAX_SUCCESS);
            ASSERT_NE(s.collection, nullptr);
            ASSERT_EQ(s.collection->effects.size(), 1u);
            std::vector<std::string> names, packageNames;
            for (size_t n : c.names)
                names.push_back(name.substr(0, n));
            for (size_t n : c.packageNames)
                packageNames.push_back(name.substr(0, n));
            EXPECT_EQ(s.collection->effects[0].second->names, names);
            EXPECT_EQ(s.collection->packageNames, packageNames);
        }
        // Cleared before the next case, because it points into this iteration's string.
        gProductName = nullptr;
        EXPECT_EQ(s.heldReferences(), std::vector<std::string>{});
    }
}

// Without an effect descriptor nothing is described: no names, no effect, no manufacturer name and
// no package version. A descriptor that refuses every call still gets the manufacturer and version.
TEST(AAXDescription, WithoutADescriptorNothingIsSet)
{
    ah::Session s("");
    {
        AAX_VCollection collection(reinterpret_cast<IACFUnknown*>(s.hostUnknown));
        // A null descriptor returns AAX_ERROR_NULL_OBJECT before anything is written, as the
        // emptiness checks below confirm.
        EXPECT_EQ(describeEffectInto(collection, nullptr), AAX_ERROR_NULL_OBJECT);
        ASSERT_NE(s.collection, nullptr);
        EXPECT_EQ(s.collection->manufacturer, "");
        EXPECT_TRUE(s.collection->packageNames.empty());
        EXPECT_TRUE(s.collection->packageVersions.empty());
        EXPECT_TRUE(s.collection->effects.empty());
    }
    EXPECT_EQ(s.heldReferences(), std::vector<std::string>{});

    ah::Versions v;
    // With effect descriptor version 0, describeEffect fails. The collection-level manufacturer
    // and the package version of 1 are still set, but no effect is added.
    v.effectDescriptor = 0;
    ah::Session refusing("", v);
    {
        AAX_VCollection collection(reinterpret_cast<IACFUnknown*>(refusing.hostUnknown));
        EXPECT_NE(describeEffect(collection), AAX_SUCCESS);
        EXPECT_EQ(refusing.collection->manufacturer, "Orvale");
        EXPECT_EQ(refusing.collection->packageVersions, std::vector<uint32_t>{1});
        EXPECT_TRUE(refusing.collection->effects.empty());
    }
    EXPECT_EQ(refusing.heldReferences(), std::vector<std::string>{});
}

// Wrappers on hosts that lack versions.

TEST(AAXWrappers, ControllerWithVersionOneOnly)
{
    ah::Versions v;
    // Only version 1 is offered, so each later call must come back as AAX_ERROR_UNIMPLEMENTED
    // without reaching the host.
    v.controller = 1;
    ah::Session s("", v);
    auto* controller = s.make<ah::Controller>(v);
    ah::HostObject* host = s.makeUnknown("instance host");
    // The instance host answers each of the controller's interface queries with the controller
    // itself, which is how the wrapper finds it.
    for (auto& a : controller->answers)
        host->answers.emplace_back(a.first, controller);
    {
        AAX_VController wrapper(reinterpret_cast<IACFUnknown*>(host));
        EXPECT_TRUE(wrapper.hasVersion(1));
        EXPECT_FALSE(wrapper.hasVersion(2));
        EXPECT_EQ(wrapper.componentFactory(), nullptr); // this host has none
        float rate = 0.0f;
        EXPECT_EQ(wrapper.GetSampleRate(&rate), AAX_SUCCESS);
        EXPECT_EQ(rate, 44100.0f);
        EXPECT_EQ(wrapper.GetHostName(nullptr), AAX_ERROR_UNIMPLEMENTED);
        int32_t platform = 0;
        EXPECT_EQ(wrapper.GetPlugInTargetPlatform(&platform), AAX_ERROR_UNIMPLEMENTED);
        // It starts at 5 so the test shows the unimplemented path still writes 0 to the output.
        uint32_t timestamp = 5;
        EXPECT_EQ(wrapper.GetCurrentAutomationTimestamp(&timestamp), AAX_ERROR_UNIMPLEMENTED);
        EXPECT_EQ(timestamp, 0u);
        EXPECT_EQ(wrapper.SendNotification(1), AAX_ERROR_UNIMPLEMENTED);
        // While alive, the wrapper holds exactly one reference on the controller. Leaving the
        // scope releases it, which heldReferences then confirms.
        EXPECT_EQ(controller->pluginRefs(), 1);
    }
    EXPECT_EQ(s.heldReferences(), std::vector<std::string>{});

    // No host at all: every answer is the fixed one.
    AAX_VController none(nullptr);
    float rate = 1.0f;
    // With no host, GetSampleRate reports AAX_ERROR_NULL_OBJECT while GetIsAudioSuite reports
    // unimplemented.
    EXPECT_EQ(none.GetSampleRate(&rate), AAX_ERROR_NULL_OBJECT);
    EXPECT_EQ(none.GetIsAudioSuite(nullptr), AAX_ERROR_UNIMPLEMENTED);
}

TEST(AAXWrappers, PropertyMapWithoutVersionThreeKeepsProcessPointersLocally)
{
    ah::Versions v;
    v.propertyMap = 2;
    ah::Session s("", v);
    {
        AAX_VPropertyMap* map = AAX_VPropertyMap::Create(reinterpret_cast<IACFUnknown*>(s.hostUnknown));
        ASSERT_NE(map, nullptr);
        int p = 0, q = 0;
        const void* got = nullptr;
        EXPECT_FALSE(map->GetPointerProperty(36, &got)); // empty local map
        EXPECT_EQ(map->AddPointerProperty(36, &p), AAX_SUCCESS);
        EXPECT_TRUE(map->GetPointerProperty(36, &got));
        EXPECT_EQ(got, &p);
        EXPECT_EQ(map->AddPointerProperty(43, &p), AAX_ERROR_UNIMPLEMENTED);
        EXPECT_EQ(map->AddPointerProperty(36, &q), AAX_SUCCESS);
        EXPECT_TRUE(map->GetPointerProperty(36, &got));
        EXPECT_EQ(got, &q);
        EXPECT_FALSE(map->GetPointerProperty(36, nullptr));
        EXPECT_EQ(map->AddProperty(56, 606), AAX_SUCCESS);
        int32_t value = 0;
        EXPECT_TRUE(map->GetProperty(56, &value));
        EXPECT_EQ(value, 606);
        // The map came from Create and is freed here, inside the scope, before references are
        // checked.
        nemra::destroyAndFree(map);
    }
    EXPECT_EQ(s.heldReferences(), std::vector<std::string>{});

    // A host without a component factory gives no map.
    ah::Versions none;
    // Without a component factory, or with no host at all, Create returns null.
    none.componentFactory = false;
    ah::Session bare("", none);
    EXPECT_EQ(AAX_VPropertyMap::Create(reinterpret_cast<IACFUnknown*>(bare.hostUnknown)), nullptr);
    EXPECT_EQ(AAX_VPropertyMap::Create(nullptr), nullptr);
}

TEST(AAXWrappers, ProcessProceduresOneByOneForHostsWithoutVersionThree)
{
    ah::Versions v;
    v.componentDescriptor = 1;
    ah::Session s("", v);
    int process = 0, init = 0;
    const char* library = "lib";
    const char* name = "proc";
    // Capacity 3 fits both ids and a zero after them. With 2 both registrations still happen, but
    // the result reports the buffer overflow.
    for (int capacity : {3, 2})
    {
        SCOPED_TRACE(capacity);
        {
            AAX_VCollection collection(reinterpret_cast<IACFUnknown*>(s.hostUnknown));
            AAX_VEffectDescriptor* effect = collection.NewDescriptor();
            AAX_VComponentDescriptor* component = effect->NewComponentDescriptor();
            AAX_VPropertyMap* map = component->NewPropertyMap();
            ASSERT_NE(map, nullptr);
            map->AddProperty(AAX_eProperty_PlugInID_Native, 1);
            map->AddProperty(AAX_eProperty_PlugInID_TI, 2);
            map->AddProperty(AAX_eProperty_Constraint_NeverCache, 1);
            map->AddPointerProperty(AAX_eProperty_NativeProcessProc, &process);
            map->AddPointerProperty(AAX_eProperty_NativeInstanceInitProc, &init);
            map->AddPointerProperty(AAX_eProperty_TIDLLFileName, library);
            map->AddPointerProperty(AAX_eProperty_TIProcessProcName, name);
            // Filled with 9 so the test can see which slots AddProcessProc wrote.
            AAX_CSelector ids[3] = {9, 9, 9};
            const AAX_Result r = component->AddProcessProc(map, ids, capacity);
            auto* host = reinterpret_cast<ah::ComponentDescriptor*>(component->hostObject());
            ASSERT_EQ(host->processes.size(), 2u); // both registered either way
            EXPECT_EQ(host->processes[0].procedure, &process);
            EXPECT_EQ(host->processes[0].instanceInit, &init);
            // The native registration gets a copy of the map without the never-cache property.
            EXPECT_FALSE(host->processes[0].properties->has(AAX_eProperty_Constraint_NeverCache));
            EXPECT_TRUE(host->processes[0].properties->has(AAX_eProperty_PlugInID_Native));
            EXPECT_TRUE(host->processes[1].properties->has(AAX_eProperty_Constraint_NeverCache));
            if (capacity == 3)
            {
                EXPECT_EQ(r, AAX_SUCCESS);
                EXPECT_EQ(ids[0], 1u);
                EXPECT_EQ(ids[1], 2u);
                EXPECT_EQ(ids[2], 0u);
            }
            else
            {
                EXPECT_EQ(r, AAX_ERROR_ARGUMENT_BUFFER_OVERFLOW);
            }
            EXPECT_EQ(component->propertyMapCount(), 2u); // the map and its copy, owned by the component
        }
        // The collection took its descriptors, components and maps with it.
        EXPECT_EQ(s.heldReferences(), std::vector<std::string>{});
    }
}

TEST(AAXUnknown, ReferencesAndTheLiveObjectCount)
{
    const int32_t before = CACFUnknown::m_ActiveObjects.load();
    void* gui = createEffectGUI();
    EXPECT_EQ(CACFUnknown::m_ActiveObjects.load(), before + 1);
    void* unknown = nullptr;
    ASSERT_EQ(ah::call<int32_t>(gui, 0, &ah::iid::Unknown, &unknown), 0);
    ASSERT_NE(unknown, nullptr);
    // It starts non-null, so the test sees the failed query write null into it.
    void* none = &unknown;
    EXPECT_EQ(ah::call<int32_t>(unknown, 0, &ah::iid::ControllerV1, &none), ah::status::noInterface);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(ah::call<uint32_t>(unknown, 1), 2u);
    EXPECT_EQ(ah::call<uint32_t>(gui, 2), 1u);
    EXPECT_EQ(CACFUnknown::m_ActiveObjects.load(), before + 1);
    EXPECT_EQ(ah::call<uint32_t>(unknown, 2), 0u); // the last reference ends the object
    EXPECT_EQ(CACFUnknown::m_ActiveObjects.load(), before);
}

// Automation and the editor, on an instance made through the create procedures.

class AAXInstance : public ::testing::Test
{
protected:
    // gLog is global, so each test starts from a fresh record.
    void SetUp() override { gLog = EditorLog(); }
    // Runs after the test body's locals are destroyed. Each test must leave the session holding no
    // references.
    void TearDown() override { EXPECT_EQ(session.heldReferences(), std::vector<std::string>{}); }

    // getClient is an entry on the parameters object that returns the plug-in's client, giving
    // tests its parameters and editor.
    nemra::Client* clientOf(ah::Instance& i) { return ah::call<nemra::Client*>(i.params, ah::ep::getClient); }

    ah::Session session{""};
};

TEST_F(AAXInstance, EditorEditsReachTheAutomationDelegate)
{
    ah::Instance plugin(session, createParameters(), 2, 2, 44100.0f);
    ASSERT_TRUE(plugin.valid());
    nemra::Client* client = clientOf(plugin);
    ASSERT_NE(client, nullptr);
    // Before Initialize nothing is sent, and nothing breaks.
    auto* gain = static_cast<nemra::FloatParameter*>(client->param(0));
    gain->beginParamEdit();
    gain->setFromGUINormalized(0.25);
    gain->endParamEdit();
    ASSERT_EQ(plugin.initialize(), 0);
    // This also shows that the edit made before initialize was not queued and sent later.
    EXPECT_TRUE(plugin.delegate->takeEvents().empty());
    EXPECT_EQ(client->hostCommands()->getDAW(), nemra::DAW::ProTools);
    // The resize request is not granted here.
    EXPECT_FALSE(client->hostCommands()->requestResize(10, 10));

    auto* amount = static_cast<nemra::FloatParameter*>(client->param(17));
    // One edit gesture on parameter 17 must reach the delegate as exactly three events: 't', then
    // 's' carrying the normalized value, then 'r'. It must also raise the change count by one.
    const int32_t before = plugin.changes();
    amount->beginParamEdit();
    amount->setFromGUINormalized(0.5);
    amount->endParamEdit();
    const auto events = plugin.delegate->takeEvents();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, 't');
    EXPECT_EQ(events[0].id, "17");
    EXPECT_EQ(events[1].kind, 's');
    EXPECT_EQ(events[1].id, "17");
    EXPECT_EQ(events[1].value, 0.5);
    EXPECT_EQ(events[2].kind, 'r');
    EXPECT_EQ(plugin.changes(), before + 1);
}

TEST_F(AAXInstance, EditorOpensOnceClosesAndReopens)
{
    ah::Instance plugin(session, createParameters(), 2, 2, 44100.0f);
    ASSERT_EQ(plugin.initialize(), 0);
    nemra::Client* client = clientOf(plugin);
    {
        ah::Editor editor(plugin, createGUI());
        ASSERT_TRUE(editor.valid());
        // initialize(false) must be refused with notInitialized before the plain initialize
        // succeeds.
        EXPECT_EQ(editor.initialize(false), ah::status::notInitialized);
        ASSERT_EQ(editor.initialize(), 0);
        ah::Point size{-1.0f, -1.0f};
        EXPECT_EQ(editor.viewSize(size), 0); // before any view: unchanged
        EXPECT_EQ(size.vert, -1.0f);

        int view = 0;
        // Setting a container creates the editor once and opens it on that view. The parent is the
        // container, the control handle is null, and the handoff count becomes 1.
        ASSERT_EQ(editor.setViewContainer(&view), 0);
        EXPECT_EQ(gLog.created, 1);
        EXPECT_EQ(client->editorHandOff().load(), 1);
        EXPECT_EQ(gLog.calls, std::vector<std::string>{"open"});
        EXPECT_EQ(gLog.parent, &view);
        EXPECT_EQ(gLog.control, nullptr);
        EXPECT_EQ(gLog.daw, nemra::DAW::ProTools);
        EXPECT_EQ(gLog.backend, 0);

        // The size, height first, also while the audio thread holds the editor.
        ASSERT_NE(client->tryClaimGraphics(), nullptr);
        EXPECT_EQ(editor.viewSize(size), 0);
        EXPECT_EQ(size.vert, 487.0f);
        EXPECT_EQ(size.horz, 626.0f);
        client->releaseGraphics();

        // Clearing the container closes the view. Setting it again reopens it with the same
        // editor, since created stays 1.
        ASSERT_EQ(editor.setViewContainer(nullptr), 0);
        ASSERT_EQ(editor.setViewContainer(&view), 0);
        EXPECT_EQ(gLog.created, 1);
        EXPECT_EQ(gLog.calls, (std::vector<std::string>{"open", "close", "open"}));
        // A second container in place of the first closes the view before opening it again.
        ASSERT_EQ(editor.setViewContainer(&view), 0);
        EXPECT_EQ(gLog.calls, (std::vector<std::string>{"open", "close", "open", "close", "open"}));

        // Uninitialize with the view open closes it and gives the instance back.
        ASSERT_EQ(editor.uninitialize(), 0);
        EXPECT_EQ(gLog.calls.back(), "close");
        EXPECT_EQ(plugin.uninitialize(), 0);
    }
    // The editor object is gone; the instance holds the editor until it ends.
    EXPECT_NE(client->graphics(), nullptr);
}

TEST_F(AAXInstance, ReleasingWithoutUninitializeGivesEverythingBack)
{
    const int32_t before = CACFUnknown::m_ActiveObjects.load();
    {
        ah::Instance plugin(session, createParameters(), 2, 2, 44100.0f);
        ASSERT_EQ(plugin.initialize(), 0);
        ah::Editor editor(plugin, createGUI());
        ASSERT_EQ(editor.initialize(), 0);
        int view = 0;
        ASSERT_EQ(editor.setViewContainer(&view), 0);
        // The host releases the instance while the editor's view is open: the editor keeps it alive.
        ah::call<uint32_t>(plugin.params, ah::ep::Release);
        // Cleared after the release made here by hand, so the Instance no longer refers to the
        // released object.
        plugin.params = nullptr;
        EXPECT_EQ(CACFUnknown::m_ActiveObjects.load(), before + 2);
    }
    EXPECT_EQ(gLog.calls, (std::vector<std::string>{"open", "close"}));
    EXPECT_EQ(CACFUnknown::m_ActiveObjects.load(), before);
}

} // namespace
