// The unit's state as a host keeps it: the class-info dictionary, factory presets, the present preset,
// the host identifier and the parameter events sent to the host. Driven through nemraAUEntryPoint.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audiotoolbox/audiotoolboxstandin.h"
#include "../../vst3host/tests/hostchecks.h"
#include "austate.h"
#include "corefoundation/corefoundationstandin.h"
#include "main.h"
#include "nemra/client/client.h"
#include "nemra/client/params.h"
#include "nemra/client/preset.h"

extern "C" void* GetComponentInstanceStorage(const void* instance);

namespace {

using auhost::Host;
using auhost::String;

constexpr int16_t kOpen = -1, kClose = -2, kGetProperty = 4, kSetProperty = 5, kGetParameter = 6, kSetParameter = 7;
constexpr int16_t kAddListener = 10;
constexpr uint32_t kClassInfo = 0, kFactoryPresets = 24, kCurrentPreset = 28, kPresentPreset = 36, kHostIdentifier = 46;
constexpr int32_t kInvalidPropertyValue = -10851;

struct AUPreset
{
    int32_t number;
    const void* name;
};
struct HostIdentifier
{
    const void* name;
    uint32_t version;
};

// What the host reads from the component's resource: the plug-in's own description and presets.
struct Reference
{
    nemra::Client* client = nemra::makeClient<quiltra::QuiltraClient>();
    ~Reference() { nemra::destroyAndFree(client); }
};
const Reference& reference()
{
    static const Reference r;
    return r;
}

// One open instance of the unit, registered under the description the host opened it with.
class Unit
{
public:
    Unit()
    {
        EXPECT_TRUE(host.loaded());
        const nemra::PluginInfo& info = reference().client->description();
        auhost::registerEffect(host, info.productCode, info.vendorCode);
        EXPECT_EQ(host.call(kOpen, nullptr, {Host::w(host.instance())}), 0);
        storage = GetComponentInstanceStorage(host.instance());
        EXPECT_NE(storage, nullptr);
    }
    ~Unit()
    {
        EXPECT_EQ(host.call(kClose, storage, {Host::w(host.instance())}), 0);
        standin::coreservices::forgetComponent(host.instance());
    }
    Unit(const Unit&) = delete;
    Unit& operator=(const Unit&) = delete;

    template <class T>
    int32_t get(uint32_t id, T& out)
    {
        uint32_t size = sizeof(T);
        return host.call(kGetProperty, storage, {id, 0, 0, Host::w(&out), Host::w(&size)});
    }
    template <class T>
    int32_t set(uint32_t id, const T& value)
    {
        return host.call(kSetProperty, storage, {id, 0, 0, Host::w(&value), sizeof(T)});
    }

    // The class-info dictionary, owned by the caller.
    const void* save()
    {
        const void* dict = nullptr;
        EXPECT_EQ(get(kClassInfo, dict), 0);
        return dict;
    }
    int32_t restore(const void* dict) { return set(kClassInfo, dict); }
    std::vector<uint8_t> chunk()
    {
        const void* dict = save();
        const void* data = auhost::value(dict, "data");
        std::vector<uint8_t> bytes(CFDataGetBytePtr(data), CFDataGetBytePtr(data) + CFDataGetLength(data));
        CFRelease(dict);
        return bytes;
    }

    float parameter(uint32_t id)
    {
        float v = -1.0f;
        EXPECT_EQ(host.call(kGetParameter, storage, {id, 0, 0, Host::w(&v)}), 0);
        return v;
    }
    std::vector<float> parameters()
    {
        std::vector<float> v;
        for (int j = 0; j < reference().client->paramCount(); ++j)
            v.push_back(parameter(static_cast<uint32_t>(j)));
        return v;
    }
    void setParameter(uint32_t id, float v) { EXPECT_EQ(host.call(kSetParameter, storage, {id, 0, 0, Host::f(v), 0}), 0); }

    std::pair<int32_t, std::string> presentPreset(uint32_t id = kPresentPreset)
    {
        AUPreset p{-7, nullptr};
        EXPECT_EQ(get(id, p), 0);
        std::string name = p.name != nullptr ? auhost::text(p.name) : "<null>";
        if (p.name != nullptr)
            CFRelease(p.name); // the host owns the name
        return {p.number, name};
    }

    // Renders the blocks of a fixed noise input and returns both channels, one after the other.
    std::vector<float> render(uint32_t blocks)
    {
        constexpr uint32_t kFrames = 256;
        struct Source
        {
            static int32_t supply(void*, uint32_t*, const auhost::AudioTimeStamp* t, uint32_t, uint32_t frames,
                                  auhost::AudioBufferList2* list)
            {
                for (uint32_t b = 0; b < list->mNumberBuffers; ++b)
                    for (uint32_t i = 0; i < frames; ++i)
                    {
                        uint32_t x = (static_cast<uint32_t>(t->mSampleTime) + i) * 2654435761u + b * 40503u;
                        x ^= x >> 15;
                        static_cast<float*>(list->mBuffers[b].mData)[i] = static_cast<float>(x & 0xFFFF) / 65536.0f - 0.5f;
                    }
                return 0;
            }
        };
        auhost::AURenderCallbackStruct cb{&Source::supply, nullptr};
        EXPECT_EQ(host.call(kSetProperty, storage, {23, 1, 0, Host::w(&cb), sizeof cb}), 0);
        std::vector<float> out;
        std::vector<float> left(kFrames), right(kFrames);
        for (uint32_t k = 0; k < blocks; ++k)
        {
            EXPECT_EQ(host.renderStereo(storage, k * kFrames, kFrames, left.data(), right.data()), 0);
            out.insert(out.end(), left.begin(), left.end());
            out.insert(out.end(), right.begin(), right.end());
        }
        return out;
    }

    // The unit is the client's host interface: what the editor's parameters call.
    nemra::IHostCommand* hostCommands() { return static_cast<nemra::IHostCommand*>(storage); }

    Host host{QUILTRA_AU_LIBRARY};
    void* storage = nullptr;
};

int32_t numberOf(const void* dict, const char* key)
{
    int32_t v = 0;
    const void* n = auhost::value(dict, key);
    EXPECT_TRUE(n != nullptr && CFNumberGetValue(n, auhost::kSInt32, &v)) << key;
    return v;
}

TEST(AUState, ClassInfoRestoresTheStateExactly)
{
    Unit a;
    ASSERT_EQ(a.set(kPresentPreset, AUPreset{3, nullptr}), 0);
    a.setParameter(0, 0.3125f);
    a.setParameter(7, 0.9f);
    const void* dict = a.save();
    ASSERT_NE(dict, nullptr);

    // The six keys, each of its kind.
    EXPECT_EQ(CFDictionaryGetCount(dict), 6);
    const nemra::PluginInfo& info = reference().client->description();
    EXPECT_EQ(numberOf(dict, "version"), 0x00010200);
    EXPECT_EQ(static_cast<uint32_t>(numberOf(dict, "type")), 0x61756678u); // 'aufx'
    EXPECT_EQ(static_cast<uint32_t>(numberOf(dict, "subtype")), auhost::fourCC(info.productCode));
    EXPECT_EQ(static_cast<uint32_t>(numberOf(dict, "manufacturer")), auhost::fourCC(info.vendorCode));
    ASSERT_EQ(CFGetTypeID(auhost::value(dict, "name")), CFStringGetTypeID());
    EXPECT_EQ(auhost::text(auhost::value(dict, "name")), reference().client->bank()->presetAt(3)->name());
    const void* data = auhost::value(dict, "data");
    ASSERT_EQ(CFGetTypeID(data), CFDataGetTypeID());
    EXPECT_EQ(CFDataGetLength(data), 104);

    // A fresh instance takes it, says the same, and sounds the same from then on.
    Unit b;
    ASSERT_EQ(b.restore(dict), 0);
    EXPECT_EQ(b.chunk(), a.chunk());
    EXPECT_EQ(b.presentPreset().first, 3);
    EXPECT_EQ(b.parameters(), a.parameters());
    const std::vector<float> heardA = a.render(20), heardB = b.render(20);
    ASSERT_EQ(heardA.size(), heardB.size());
    EXPECT_EQ(std::memcmp(heardA.data(), heardB.data(), heardA.size() * sizeof(float)), 0);
    float loudest = 0.0f;
    for (float s : heardA)
        loudest = std::max(loudest, std::fabs(s));
    EXPECT_GT(loudest, 0.01f); // the comparison is over sound, not silence
    CFRelease(dict);
}

struct Heard
{
    int calls = 0;
};
void countCall(void* refCon, void*, uint32_t, uint32_t, uint32_t)
{
    ++static_cast<Heard*>(refCon)->calls;
}

// Dictionaries a host may pass from a preset file: another component's, incomplete, or with values of
// the wrong kind. Each is refused and changes nothing.
TEST(AUState, RefusedClassInfoChangesNothing)
{
    Unit a;
    a.setParameter(2, 0.75f);
    Unit b;
    ASSERT_EQ(b.set(kPresentPreset, AUPreset{5, nullptr}), 0);
    b.setParameter(2, 0.125f);
    const std::vector<uint8_t> before = b.chunk();
    Heard heard;
    ASSERT_EQ(b.host.call(kAddListener, b.storage, {kClassInfo, Host::w(reinterpret_cast<void*>(&countCall)), Host::w(&heard)}), 0);

    const auto number = [](int32_t v) { return CFNumberCreate(nullptr, auhost::kSInt32, &v); };
    const auto string = [](const char* s) { return CFStringCreateWithCString(nullptr, s, auhost::kUTF8); };
    struct Case
    {
        const char* what;
        std::function<void(const void*)> change;
    };
    const Case cases[] = {
        {"other subtype", [&](const void* d) { auhost::setValue(d, "subtype", number(0x4F746872)); }},
        {"other manufacturer", [&](const void* d) { auhost::setValue(d, "manufacturer", number(1)); }},
        {"other type", [&](const void* d) { auhost::setValue(d, "type", number(0x61756d66)); }}, // 'aumf'
        {"no name", [](const void* d) { auhost::removeValue(d, "name"); }},
        {"no version", [](const void* d) { auhost::removeValue(d, "version"); }},
        {"no data", [](const void* d) { auhost::removeValue(d, "data"); }},
        {"data as a string", [&](const void* d) { auhost::setValue(d, "data", string("0B20BA92")); }},
        {"version as a string", [&](const void* d) { auhost::setValue(d, "version", string("1.2.0")); }},
        {"subtype as data", [](const void* d) { auhost::setValue(d, "subtype", CFDataCreate(nullptr, nullptr, 0)); }},
        {"name as a number", [&](const void* d) { auhost::setValue(d, "name", number(3)); }},
        {"type too large for 32 bits", [](const void* d) {
             const int64_t wide = 0x161756678ll;
             auhost::setValue(d, "type", CFNumberCreate(nullptr, 4, &wide));
         }},
        {"refused chunk", [](const void* d) {
             const uint8_t badMagic[8] = {0x0B, 0x20, 0xBA, 0x93, 0, 0, 0, 0};
             auhost::setValue(d, "data", CFDataCreate(nullptr, badMagic, 8));
         }},
        {"empty chunk", [](const void* d) { auhost::setValue(d, "data", CFDataCreate(nullptr, nullptr, 0)); }},
    };
    for (const Case& c : cases)
    {
        const void* dict = a.save();
        c.change(dict);
        EXPECT_EQ(b.restore(dict), kInvalidPropertyValue) << c.what;
        EXPECT_EQ(b.chunk(), before) << c.what;
        CFRelease(dict);
    }
    // Not a dictionary at all.
    String notADictionary("state");
    EXPECT_EQ(b.restore(notADictionary.get()), kInvalidPropertyValue);
    EXPECT_EQ(b.chunk(), before);
    EXPECT_EQ(heard.calls, 0); // listeners hear only a state that was taken

    const void* dict = a.save();
    EXPECT_EQ(b.restore(dict), 0);
    EXPECT_EQ(heard.calls, 1);
    EXPECT_EQ(b.chunk(), a.chunk());
    CFRelease(dict);
}

TEST(AUState, FactoryPresetsAreListedAndFreedWithTheArray)
{
    Unit u;
    const long blocks = standin::corefoundation::liveAllocatorBlocks();
    const long objects = standin::corefoundation::liveObjects();
    uint32_t size = 0;
    uint8_t writable = 1;
    ASSERT_EQ(u.host.call(3, u.storage, {kFactoryPresets, 0, 0, Host::w(&size), Host::w(&writable)}), 0);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(writable, 0);

    const void* array = nullptr;
    ASSERT_EQ(u.get(kFactoryPresets, array), 0);
    ASSERT_NE(array, nullptr);
    const nemra::PresetBank& bank = *reference().client->bank();
    ASSERT_EQ(CFArrayGetCount(array), bank.presetCount());
    EXPECT_EQ(standin::corefoundation::liveAllocatorBlocks(), blocks + bank.presetCount());
    for (int i = 0; i < bank.presetCount(); ++i)
    {
        const auto* p = static_cast<const AUPreset*>(CFArrayGetValueAtIndex(array, i));
        EXPECT_EQ(p->number, i);
        EXPECT_EQ(auhost::text(p->name), bank.presetAt(i)->name());
        EXPECT_EQ(standin::corefoundation::retainCountOf(p->name), 1) << i; // held by its record only
    }

    // The array's element callbacks, as the framework calls them.
    struct CallBacks
    {
        long version;
        const void* (*retain)(const void*, const void*);
        void (*release)(const void*, const void*);
        const void* (*copyDescription)(const void*);
        unsigned char (*equal)(const void*, const void*);
    };
    const CallBacks cb = *static_cast<const CallBacks*>(standin::corefoundation::arrayCallBacks(array));
    EXPECT_EQ(cb.version, 0);
    const void* third = CFArrayGetValueAtIndex(array, 3);
    const void* description = cb.copyDescription(third);
    EXPECT_EQ(auhost::text(description), std::string("AUPreset:\npreset number = 3\npreset name = ") + bank.presetAt(3)->name());
    CFRelease(description);
    EXPECT_TRUE(cb.equal(third, third));
    EXPECT_FALSE(cb.equal(third, CFArrayGetValueAtIndex(array, 4)));
    // A second holder of a record keeps it and its name past the array.
    cb.retain(nullptr, third);

    CFRelease(array);
    EXPECT_EQ(standin::corefoundation::liveAllocatorBlocks(), blocks + 1);
    EXPECT_EQ(auhost::text(static_cast<const AUPreset*>(third)->name), bank.presetAt(3)->name());
    cb.release(nullptr, third);
    EXPECT_EQ(standin::corefoundation::liveAllocatorBlocks(), blocks);
    EXPECT_EQ(standin::corefoundation::liveObjects(), objects);
}

TEST(AUState, PresentPresetSelectsAndAdds)
{
    Unit u;
    const nemra::PresetBank& bank = *reference().client->bank();
    EXPECT_EQ(u.presentPreset(), std::make_pair(0, std::string(bank.presetAt(0)->name())));
    uint32_t size = 0;
    uint8_t writable = 0;
    ASSERT_EQ(u.host.call(3, u.storage, {kCurrentPreset, 0, 0, Host::w(&size), Host::w(&writable)}), 0);
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(writable, 1);

    // Selecting a factory preset applies its values.
    ASSERT_EQ(u.set(kPresentPreset, AUPreset{4, nullptr}), 0);
    EXPECT_EQ(u.presentPreset(kCurrentPreset), std::make_pair(4, std::string(bank.presetAt(4)->name())));
    for (int j = 0; j < reference().client->paramCount(); ++j)
        EXPECT_EQ(u.parameter(static_cast<uint32_t>(j)), bank.presetAt(4)->normalizedValue(j)) << j;

    // Selecting it again keeps the edits made since (they are stored into it first).
    u.setParameter(0, 0.375f);
    const std::vector<float> edited = u.parameters();
    ASSERT_EQ(u.set(kCurrentPreset, AUPreset{4, nullptr}), 0);
    EXPECT_EQ(u.parameters(), edited);
    // Another preset and back: the edits went into preset 4.
    ASSERT_EQ(u.set(kPresentPreset, AUPreset{1, nullptr}), 0);
    ASSERT_EQ(u.set(kPresentPreset, AUPreset{4, nullptr}), 0);
    EXPECT_EQ(u.parameters(), edited);

    // Out of range without a usable name: nothing.
    const void* notAString = CFDataCreate(nullptr, nullptr, 0);
    for (AUPreset p : {AUPreset{10, nullptr}, AUPreset{-1, nullptr}, AUPreset{42, notAString}})
    {
        EXPECT_EQ(u.set(kPresentPreset, p), 0);
        EXPECT_EQ(u.presentPreset().first, 4);
        EXPECT_EQ(u.parameters(), edited);
    }
    CFRelease(notAString);

    // Out of range with a name: a new preset of defaults under that name (non-ASCII included).
    String name("Réglage hôte ✓");
    ASSERT_EQ(u.set(kPresentPreset, AUPreset{42, name.get()}), 0);
    EXPECT_EQ(u.presentPreset(), std::make_pair(10, std::string("Réglage hôte ✓")));
    for (int j = 0; j < reference().client->paramCount(); ++j)
        EXPECT_EQ(u.parameter(static_cast<uint32_t>(j)), static_cast<float>(reference().client->param(j)->getNormalizedDefault())) << j;
    ASSERT_EQ(u.set(kPresentPreset, AUPreset{4, nullptr}), 0);
    EXPECT_EQ(u.parameters(), edited);
}

// The table of bad preset values that every format is tried with: as the present preset's number
// without a name, each changes neither the preset nor any value (the non-finite ones cannot be a
// preset number).
TEST(AUState, BadPresetNumbersChangeNothing)
{
    Unit u;
    ASSERT_EQ(u.set(kPresentPreset, AUPreset{4, nullptr}), 0);
    u.setParameter(3, 0.375f);
    const std::vector<float> before = u.parameters();
    for (const vh::BadPresetValue& bad : vh::badPresetValues())
    {
        if (!std::isfinite(bad.value))
            continue;
        SCOPED_TRACE(bad.name);
        EXPECT_EQ(u.set(kPresentPreset, AUPreset{int32_t(bad.value), nullptr}), 0);
        EXPECT_EQ(u.presentPreset().first, 4);
        EXPECT_EQ(u.parameters(), before);
    }
}

// A state saved while a preset the host added was current names an index a fresh instance does not
// have: the values still come back.
TEST(AUState, HostAddedPresetInASavedStateKeepsTheValues)
{
    Unit a;
    String name("Mine");
    ASSERT_EQ(a.set(kPresentPreset, AUPreset{-1, name.get()}), 0);
    ASSERT_EQ(a.presentPreset().first, 10);
    a.setParameter(1, 0.8125f);
    a.setParameter(4, 0.0625f);
    const void* dict = a.save();

    Unit b;
    ASSERT_EQ(b.restore(dict), 0);
    EXPECT_EQ(b.parameters(), a.parameters());
    EXPECT_EQ(b.presentPreset().first, 0); // a preset this instance has
    std::vector<uint8_t> expected = a.chunk();
    expected[16] = 0;
    EXPECT_EQ(b.chunk(), expected);
    CFRelease(dict);
}

TEST(AUState, HostIdentifierNamesTheDAW)
{
    struct Case
    {
        const char* name; // null: not a string
        nemra::DAW daw;
    };
    for (Case c : {Case{"reaper64 v6", nemra::DAW::Reaper}, {"Cubase", nemra::DAW::Unknown}, {"aulab", nemra::DAW::AULab},
                   {"Ébauche garageband ♪", nemra::DAW::GarageBand}, {nullptr, nemra::DAW::Unknown}})
    {
        Unit u;
        EXPECT_EQ(u.hostCommands()->getDAW(), nemra::DAW::Unknown);
        const void* name = c.name != nullptr ? CFStringCreateWithCString(nullptr, c.name, auhost::kUTF8) : CFDataCreate(nullptr, nullptr, 0);
        EXPECT_EQ(u.set(kHostIdentifier, HostIdentifier{name, 0x00010000}), 0);
        EXPECT_EQ(u.hostCommands()->getDAW(), c.daw) << (c.name != nullptr ? c.name : "not a string");
        CFRelease(name);
    }
}

// An edit from the editor reaches the host as a gesture around a value change, for this unit and
// this parameter.
TEST(AUState, EditGesturesReachTheHostAsParameterEvents)
{
    Unit u;
    Unit other;
    standin::audiotoolbox::clearEvents();
    nemra::IHostCommand* host = u.hostCommands();
    host->beginParamEdit(6);
    host->paramAutomate(6, 0.25f);
    host->paramAutomate(6, 0.5f);
    host->endParamEdit(6);
    other.hostCommands()->beginParamEdit(2);

    const std::vector<standin::audiotoolbox::Event> events = standin::audiotoolbox::events();
    ASSERT_EQ(events.size(), 5u);
    const uint32_t types[5] = {1, 0, 0, 2, 1};
    for (size_t i = 0; i < events.size(); ++i)
    {
        EXPECT_EQ(events[i].type, types[i]) << i;
        EXPECT_EQ(events[i].unit, i < 4 ? u.host.instance() : other.host.instance()) << i;
        EXPECT_EQ(events[i].parameter, i < 4 ? 6u : 2u) << i;
        EXPECT_EQ(events[i].scope, 0u) << i;
        EXPECT_EQ(events[i].element, 0u) << i;
    }
    EXPECT_FALSE(host->requestResize(800, 600));
}

// A reset clears every trace of what was played before it: after a preset change and the reset
// selector, the unit sounds exactly as a fresh one on that preset.
TEST(AUState, AfterAPresetChangeAndAResetTheUnitSoundsAsAFreshOne)
{
    constexpr int16_t kReset = 9;
    for (const auto& [a, b] : {std::pair<int32_t, int32_t>{1, 3}, {3, 0}, {5, 8}})
    {
        SCOPED_TRACE(std::to_string(a) + " -> " + std::to_string(b));
        Unit fresh;
        ASSERT_EQ(fresh.set(kPresentPreset, AUPreset{b, nullptr}), 0);
        const std::vector<float> expected = fresh.render(600);

        Unit used;
        ASSERT_EQ(used.set(kPresentPreset, AUPreset{a, nullptr}), 0);
        used.render(500);
        ASSERT_EQ(used.set(kPresentPreset, AUPreset{b, nullptr}), 0);
        ASSERT_EQ(used.host.call(kReset, used.storage, {0, 0}), 0);
        const std::vector<float> heard = used.render(600);
        ASSERT_EQ(heard.size(), expected.size());
        EXPECT_EQ(std::memcmp(heard.data(), expected.data(), heard.size() * sizeof(float)), 0);
    }
}

// A host that keeps its own copy of the values reads each one and sets it back: nothing changes, the
// defaults and the factory presets' values included (the sound stays that of a unit left alone).
TEST(AUState, ParametersSetBackAsTheyWereReadChangeNothing)
{
    for (int32_t preset : {-1, 0, 1, 4, 9})
    {
        SCOPED_TRACE(preset);
        Unit alone, echoed;
        if (preset >= 0)
        {
            ASSERT_EQ(alone.set(kPresentPreset, AUPreset{preset, nullptr}), 0);
            ASSERT_EQ(echoed.set(kPresentPreset, AUPreset{preset, nullptr}), 0);
        }
        const std::vector<float> values = echoed.parameters();
        for (size_t j = 0; j < values.size(); ++j)
            echoed.setParameter(static_cast<uint32_t>(j), values[j]);
        EXPECT_EQ(echoed.parameters(), values);
        EXPECT_EQ(echoed.chunk(), alone.chunk());
        const std::vector<float> a = alone.render(200), b = echoed.render(200);
        EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
    }
}

} // namespace
