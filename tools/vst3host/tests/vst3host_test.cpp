// Host-level tests: the built quiltra.vst3 is loaded through its exports and driven the way hosts
// drive plug-ins, with the host's own declarations of the interfaces. Its audio is compared with the
// effect engine driven directly.

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host.h"
#include "hostchecks.h"
#include "planar.h"
#include "main.h"
#include "nemra/core/cpuid.h"
#include "nemra/client/preset.h"
#include "random.h"

namespace vh {
namespace {

// Loads the built bundle through its exports and drives it with the host's own declarations of the
// VST3 interfaces, the way hosts call plug-ins: exports, the factory and its class description,
// parameter and bus tables, latency, state streams, restarts over run loops and threads, and
// audio. Audio is checked by comparing bits: hostRender feeds an Instance a block pattern, sending
// the first block's parameter changes through the parameter queue, while directRender gives the
// same blocks and changes to the engine's client with no host in between. HostTest loads a fresh
// Module for each test, and ready builds an instance that is initialized and prepared. Most tests
// end with teardown and expect it to succeed. The preset list has ten entries, and the preset
// parameter's normalized value for entry i is i / 9.
const char* const kBundle = QUILTRA_VST3_BUNDLE;
// Index i is preset i; with a stepCount of 9, preset 5 has the normalized value 5 / 9.
const char* const kPresetNames[10] = {"Default",         "More Dynamics",   "Less Dynamics",  "DRUMS Acoustic Gate",
                                      "KICK Declick",    "SNARE Piercing",  "SNARE More Room", "SNARE Less Room",
                                      "VOCALS Deesser",  "MASTER Clearer"};
// The titles of parameter IDs 0 to 19 in order, which appear as parameter infos 2 to 21 after
// bypass and preset.
const char* const kParamNames[20] = {"Gain",     "Gain Mul.",  "Speed",  "Rel. Ratio", "Gain Clip", "Weighting",
                                     "Detector Bass", "Saturation", "Drive", "Sat. Curve", "Sat. Smooth", "HP",
                                     "HP pre",   "LP",         "Mood",   "LP pre",     "Output",    "Amount",
                                     "Oversampling", "Dry Mix"};


// Decaying noise bursts over a low tone: attacks and tails for the shaper to work on.
Planar testSignal(int channels, size_t frames, double rate, uint32_t seed = 12345)
{
    // Noise is drawn once per frame and shared by all channels, so the same seed and rate give the
    // same signal whatever the channel count.
    Planar out(static_cast<size_t>(channels), std::vector<float>(frames));
    testsupport::Xorshift32 xorshift(seed);
    // A burst restarts every eighth of a second: at 44100 Hz the period is 5512 + 1 = 5513 frames,
    // and exp(-40 t) has fallen to about exp(-5) ≈ 0.0067 by the end of each one.
    size_t period = size_t(rate * 0.125) + 1;
    for (size_t i = 0; i < frames; ++i)
    {
        double noise = xorshift.bipolarDouble();
        double t = double(i % period) / rate;
        double s = 0.6 * noise * std::exp(-t * 40.0) + 0.2 * std::sin(double(i) * 2.0 * 3.14159265358979323846 * 110.0 / rate);
        // The second channel is 0.8 times the first, so the two stereo channels are not identical.
        for (int c = 0; c < channels; ++c)
            out[size_t(c)][i] = float(c == 0 ? s : s * 0.8);
    }
    return out;
}

// Cycles through the sizes and cuts the last block down to what is left: {512} over 1000 frames
// gives 512 and 488. A zero in the pattern becomes a zero-length block.
std::vector<int> blockPattern(std::initializer_list<int> sizes, size_t frames)
{
    std::vector<int> blocks;
    size_t done = 0;
    for (size_t k = 0; done < frames; ++k)
    {
        int n = int(std::min<size_t>(size_t(*(sizes.begin() + std::ptrdiff_t(k % sizes.size()))), frames - done));
        blocks.push_back(n);
        done += size_t(n);
    }
    return blocks;
}

// Parameter changes sent with the first block only; a preset of -1 means no preset change.
struct Changes
{
    int preset = -1;
    std::vector<std::pair<ParamID, double>> params;
};

// The engine without any host in between: reset, first-block parameters, then the same blocks. On the
// SSE2 kernels (baseline) or on those this processor selects; the plug-in library runs its own
// selection, so an equal render shows its kernels give the bits of both.
Planar directRender(const Planar& input, double rate, int maxBlock, const std::vector<int>& blocks, const Changes& ch,
                    bool baseline = false)
{
    int channels = int(input.size());
    auto* client = nemra::makeClient<quiltra::QuiltraClient>();
    Planar out(input.size(), std::vector<float>(input[0].size()));
    // Each block is copied into a scratch buffer, as hostRender also does, so the engine gets
    // writable input buffers and the const input stays unchanged for the next render.
    Planar scratch(input.size(), std::vector<float>(size_t(std::max(maxBlock, 1))));
    // The client advances every slot of its widest layout; unused ones stay null.
    std::vector<float*> ins(size_t(std::max(channels, client->widestInputCount())), nullptr);
    std::vector<float*> outs(size_t(std::max(channels, client->widestOutputCount())), nullptr);
    // The baseline choice is forced only around the reset and cleared right after it, so it does
    // not carry over to later clients or to the plug-in in the same process.
    nemra::forceBaselineKernels(baseline);
    client->resetFromHost(rate, maxBlock, channels, channels);
    nemra::forceBaselineKernels(false);
    size_t at = 0;
    bool first = true;
    for (int n : blocks)
    {
        // The preset goes in before the parameters, so a parameter set here overrides the preset's
        // value for it; hostRender queues them in the same order.
        if (first)
        {
            if (ch.preset >= 0)
                client->bank()->applyPreset(ch.preset);
            for (auto [id, v] : ch.params)
                client->setParameterFromHost(int(id), float(v));
            first = false;
        }
        for (int c = 0; c < channels; ++c)
        {
            // With n = 0 nothing is copied and the client is still called with zero frames,
            // matching what the plug-in receives.
            std::copy_n(input[size_t(c)].begin() + std::ptrdiff_t(at), n, scratch[size_t(c)].begin());
            ins[size_t(c)] = scratch[size_t(c)].data();
            outs[size_t(c)] = out[size_t(c)].data() + at;
        }
        // An empty TimeInfo here against hostRender's playing context at 120 bpm: equal bits also
        // show that transport information does not change the audio.
        client->processAudioFromHost(ins.data(), outs.data(), n, nemra::TimeInfo{});
        at += size_t(n);
    }
    // Frees the client made by makeClient above.
    nemra::destroyAndFree(client);
    return out;
}

// The same through an instance of the loaded plug-in.
Planar hostRender(Instance& plugin, const Planar& input, const std::vector<int>& blocks, const Changes& ch,
                  bool withContext = true)
{
    int channels = int(input.size());
    Planar out(input.size(), std::vector<float>(input[0].size()));
    // The scratch size comes from the largest block, so blocks must not be empty.
    size_t maxBlock = size_t(*std::max_element(blocks.begin(), blocks.end()));
    Planar scratch(input.size(), std::vector<float>(std::max<size_t>(maxBlock, 1)));
    std::vector<float*> ins(static_cast<size_t>(channels)), outs(static_cast<size_t>(channels));
    ParameterChanges changes;
    // The preset travels as parameter 999 at its normalized value, in the same queue as the other
    // changes, and only on the first block.
    if (ch.preset >= 0)
        changes.add(999, plugin.presetNormalized(ch.preset));
    for (auto [id, v] : ch.params)
        changes.add(id, v);
    ProcessContext context{};
    // A playing transport at 120 bpm whose sample position moves on by each block's length.
    context.state = kTempoValid | kPlaying;
    context.tempo = 120.0;
    size_t at = 0;
    bool first = true;
    for (int n : blocks)
    {
        for (int c = 0; c < channels; ++c)
        {
            std::copy_n(input[size_t(c)].begin() + std::ptrdiff_t(at), n, scratch[size_t(c)].begin());
            ins[size_t(c)] = scratch[size_t(c)].data();
            outs[size_t(c)] = out[size_t(c)].data() + at;
        }
        context.projectTimeSamples = int64_t(at);
        // EXPECT rather than ASSERT, so a refused block still lets the render finish and return
        // its output.
        EXPECT_EQ(plugin.process(ins.data(), channels, outs.data(), channels, n, first ? &changes : nullptr,
                                 withContext ? &context : nullptr),
                  result::ok);
        first = false;
        at += size_t(n);
    }
    return out;
}

double peakOf(const Planar& p)
{
    double m = 0;
    for (const auto& ch : p)
        for (float s : ch)
            m = std::max(m, double(std::fabs(s)));
    return m;
}

std::string text16(const u16char* t, size_t n) { return narrow(t, n); }

// Stops at the first NUL or after n bytes, so a fixed-size field with no terminator is not read
// past its end.
std::string field(const char* t, size_t n)
{
    size_t k = 0;
    while (k < n && t[k] != 0)
        ++k;
    return std::string(t, k);
}

class HostTest : public ::testing::Test
{
protected:
    // A fresh Module for each test, so the factory's reference count and any state held by the
    // plug-in library start again.
    void SetUp() override
    {
        module = std::make_unique<Module>(kBundle);
        ASSERT_NE(module->factory(), nullptr) << module->error();
        factory = module->factory();
    }

    // initialize and then prepare, each only EXPECTed, so the caller still gets the instance and
    // its later checks run.
    std::unique_ptr<Instance> ready(int channels = 2, double rate = 44100.0, int maxBlock = 512)
    {
        auto p = std::make_unique<Instance>(factory);
        EXPECT_TRUE(p->valid());
        EXPECT_EQ(p->initialize(), result::ok);
        EXPECT_EQ(p->prepare(channels, rate, maxBlock), result::ok);
        return p;
    }

    std::unique_ptr<Module> module;
    Factory* factory = nullptr;
};

TEST_F(HostTest, ExportsReportSuccess)
{
    using Entry = bool (*)(void*);
    using Exit = bool (*)();
    // Windows exports four entry points that must each return true; other builds export
    // ModuleEntry and ModuleExit and must not export InitDll.
    if (kWindows)
    {
        for (const char* name : {"InitDll", "ExitDll", "bundleExit"})
        {
            auto f = reinterpret_cast<Exit>(module->symbol(name));
            ASSERT_NE(f, nullptr) << name;
            EXPECT_TRUE(f()) << name;
        }
        auto entry = reinterpret_cast<Entry>(module->symbol("bundleEntry"));
        ASSERT_NE(entry, nullptr);
        EXPECT_TRUE(entry(nullptr));
    }
    else
    {
        auto entry = reinterpret_cast<Entry>(module->symbol("ModuleEntry"));
        auto exitFn = reinterpret_cast<Exit>(module->symbol("ModuleExit"));
        ASSERT_NE(entry, nullptr);
        ASSERT_NE(exitFn, nullptr);
        EXPECT_TRUE(entry(nullptr));
        EXPECT_TRUE(exitFn());
        EXPECT_EQ(module->symbol("InitDll"), nullptr);
    }
    // Internal names stay hidden.
    EXPECT_EQ(module->symbol("_ZN5nemra4vst316getPluginFactoryEPFPNS_6ClientEvE"), nullptr);
}

TEST_F(HostTest, FactoryIsSharedAndRebuiltAfterTheLastRelease)
{
    using GetFactory = Factory*(VH_CALL*)();
    // The factory has one reference from SetUp; get adds a second and returns the same pointer, so
    // addRef returns 3 and two releases bring the count back to 1.
    auto get = reinterpret_cast<GetFactory>(module->symbol("GetPluginFactory"));
    ASSERT_NE(get, nullptr);
    Factory* second = get();
    EXPECT_EQ(second, factory);
    EXPECT_EQ(factory->vtbl->addRef(factory), 3u);
    EXPECT_EQ(factory->vtbl->release(factory), 2u);
    EXPECT_EQ(factory->vtbl->release(factory), 1u);

    ClassInfo2 before{};
    ASSERT_EQ(factory->vtbl->getClassInfo2(factory, 0, &before), result::ok);
    // An instance may outlive the factory.
    void* object = nullptr;
    // The instance is created while the factory still exists and is kept past its last release.
    ASSERT_EQ(factory->vtbl->createInstance(factory, reinterpret_cast<const char*>(before.cid),
                                            iidPtr(iid::IAudioProcessor), &object),
              result::ok);
    // The last release destroys the factory while the processor made from it is still alive.
    EXPECT_EQ(factory->vtbl->release(factory), 0u);
    // A call after the last release builds a new factory whose class description must match the
    // old one byte for byte.
    Factory* fresh = get();
    ASSERT_NE(fresh, nullptr);
    ClassInfo2 after{};
    ASSERT_EQ(fresh->vtbl->getClassInfo2(fresh, 0, &after), result::ok);
    EXPECT_EQ(0, std::memcmp(&before, &after, sizeof before));
    auto* processor = static_cast<Processor*>(object);
    EXPECT_EQ(processor->vtbl->release(processor), 0u);
    // After adoptFactory the module releases the fresh factory, so the fixture's pointer has to
    // follow it.
    module->adoptFactory(fresh); // the module releases this one
    factory = fresh;
}

TEST_F(HostTest, FactoryAndClassDescription)
{
    FactoryInfo fi{};
    EXPECT_EQ(factory->vtbl->getFactoryInfo(factory, &fi), result::ok);
    EXPECT_EQ(fi.flags, 16);
    EXPECT_FALSE(field(fi.vendor, 64).empty());
    EXPECT_FALSE(field(fi.url, 256).empty());
    EXPECT_FALSE(field(fi.email, 128).empty());
    // A null destination is still answered with ok.
    EXPECT_EQ(factory->vtbl->getFactoryInfo(factory, nullptr), result::ok);
    EXPECT_EQ(factory->vtbl->countClasses(factory), 1);

    char classInfo[116];
    // With a single class, index 1, index -1 and a null destination are all refused as invalid
    // arguments.
    EXPECT_EQ(factory->vtbl->getClassInfo(factory, 1, classInfo), result::invalidArgument);
    EXPECT_EQ(factory->vtbl->getClassInfo(factory, -1, classInfo), result::invalidArgument);
    EXPECT_EQ(factory->vtbl->getClassInfo(factory, 0, nullptr), result::invalidArgument);
    EXPECT_EQ(factory->vtbl->getClassInfo(factory, 0, classInfo), result::ok);

    ClassInfo2 ci{};
    ASSERT_EQ(factory->vtbl->getClassInfo2(factory, 0, &ci), result::ok);
    // The first twelve bytes of the class ID are fixed, and the last four must be printable ASCII,
    // from 0x20 to 0x7E.
    const uint8_t prefix[12] = {0x92, 0xBA, 0x20, 0x0B, 0xE0, 0x0C, 0x45, 0xB1, 'l', 'v', 'r', 'O'};
    EXPECT_EQ(0, std::memcmp(ci.cid, prefix, 12));
    for (int i = 12; i < 16; ++i)
        EXPECT_TRUE(ci.cid[i] >= 0x20 && ci.cid[i] < 0x7F) << "product code byte " << i;
    // The plain class info must carry the same 16-byte class ID as ClassInfo2.
    EXPECT_EQ(0, std::memcmp(classInfo, ci.cid, 16));
    EXPECT_EQ(ci.cardinality, 0x7FFFFFFF);
    EXPECT_EQ(field(ci.category, 32), "Audio Module Class");
    EXPECT_EQ(field(ci.name, 64), "Quiltra");
    EXPECT_EQ(ci.classFlags, 2u);
    EXPECT_EQ(field(ci.subCategories, 128), "Fx|Dynamics");
    EXPECT_EQ(field(ci.version, 64), "1.2.0");
    EXPECT_EQ(field(ci.sdkVersion, 64), "VST 3.6.11");

    ClassInfoW cw{};
    ASSERT_EQ(factory->vtbl->getClassInfoUnicode(factory, 0, &cw), result::ok);
    EXPECT_EQ(0, std::memcmp(cw.cid, ci.cid, 16));
    EXPECT_EQ(text16(cw.name, 64), "Quiltra");
    EXPECT_EQ(text16(cw.sdkVersion, 64), "VST 3.6.11");
    EXPECT_EQ(field(cw.subCategories, 128), "Fx|Dynamics");
    EXPECT_EQ(factory->vtbl->setHostContext(factory, nullptr), result::notImplemented);

    void* obj = nullptr;
    // A successful query adds a reference and returns the factory itself, hence the release that
    // follows.
    EXPECT_EQ(factory->vtbl->queryInterface(factory, iidPtr(iid::IPluginFactory3), &obj), result::ok);
    EXPECT_EQ(obj, factory);
    factory->vtbl->release(factory);
    // An interface the factory lacks gives noInterface and clears the out pointer.
    EXPECT_EQ(factory->vtbl->queryInterface(factory, iidPtr(iid::IComponent), &obj), result::noInterface);
    EXPECT_EQ(obj, nullptr);
}

TEST_F(HostTest, CreateInstanceByClassAndInterface)
{
    ClassInfo2 ci{};
    factory->vtbl->getClassInfo2(factory, 0, &ci);
    uint8_t wrong[16];
    std::memcpy(wrong, ci.cid, 16);
    // Flipping the lowest bit of the last byte makes a class ID the factory does not know; the out
    // pointer starts at 1 so that clearing it can be seen.
    wrong[15] ^= 1;
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->vtbl->createInstance(factory, reinterpret_cast<char*>(wrong), iidPtr(iid::IComponent), &obj),
              result::noInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(factory->vtbl->createInstance(factory, reinterpret_cast<char*>(ci.cid), iidPtr(iid::IPlugView), &obj),
              result::noInterface);
    EXPECT_EQ(obj, nullptr);
    // Whichever of the four interfaces is asked for, the object starts at one reference and
    // reaches the controller by query. Releasing the queried pointer gives 2, not 1, so all
    // interfaces share one object and one count.
    for (const Iid* which : {&iid::IComponent, &iid::IAudioProcessor, &iid::IEditController, &iid::IUnitInfo})
    {
        ASSERT_EQ(factory->vtbl->createInstance(factory, reinterpret_cast<char*>(ci.cid), iidPtr(*which), &obj),
                  result::ok);
        auto* u = static_cast<Unknown*>(obj);
        EXPECT_EQ(u->vtbl->addRef(u), 2u);
        void* controller = nullptr;
        ASSERT_EQ(u->vtbl->queryInterface(u, iidPtr(iid::IEditController), &controller), result::ok);
        EXPECT_EQ(static_cast<Unknown*>(controller)->vtbl->release(controller), 2u);
        EXPECT_EQ(u->vtbl->release(u), 1u);
        EXPECT_EQ(u->vtbl->release(u), 0u);
    }
}

TEST_F(HostTest, ParameterTableIsStableAndAsHostsExpect)
{
    auto plugin = std::make_unique<Instance>(factory);
    ASSERT_EQ(plugin->initialize(), result::ok);
    // 22 entries: bypass, preset and the 20 engine parameters.
    ASSERT_EQ(plugin->parameterCount(), 22);
    std::vector<ParameterInfo> first;
    for (int i = 0; i < 22; ++i)
        first.push_back(plugin->parameterInfo(i));
    int bypassCount = 0;
    for (int i = 0; i < 22; ++i)
    {
        const ParameterInfo& p = first[size_t(i)];
        EXPECT_GE(p.defaultNormalizedValue, 0.0) << i;
        EXPECT_LE(p.defaultNormalizedValue, 1.0) << i;
        EXPECT_GE(p.stepCount, 0) << i;
        EXPECT_EQ(p.unitId, 0);
        if (p.flags & kIsBypass)
        {
            ++bypassCount;
            EXPECT_TRUE(p.flags & kCanAutomate);
        }
    }
    EXPECT_EQ(bypassCount, 1);
    // Bypass comes first as ID 998, a two-entry list (stepCount 1).
    EXPECT_EQ(first[0].id, 998u);
    EXPECT_EQ(text16(first[0].title, 128), "Bypass");
    EXPECT_EQ(text16(first[0].shortTitle, 128), "Byp");
    EXPECT_EQ(first[0].flags, kCanAutomate | kIsList | kIsBypass);
    EXPECT_EQ(first[0].stepCount, 1);
    EXPECT_EQ(first[1].id, 999u);
    EXPECT_EQ(text16(first[1].title, 128), "Preset");
    EXPECT_EQ(first[1].flags, kIsProgramChange | kIsList);
    // Preset comes second as ID 999, a program-change list whose stepCount of 9 covers the ten
    // presets.
    EXPECT_EQ(first[1].stepCount, 9);
    for (int i = 0; i < 20; ++i)
    {
        const ParameterInfo& p = first[size_t(i) + 2];
        EXPECT_EQ(p.id, ParamID(i));
        EXPECT_EQ(text16(p.title, 128), kParamNames[i]);
        EXPECT_EQ(text16(p.shortTitle, 128), kParamNames[i]);
        EXPECT_EQ(p.flags, kCanAutomate);
        EXPECT_EQ(p.stepCount, 0);
    }
    EXPECT_EQ(text16(first[2].units, 128), "dB");
    EXPECT_NEAR(first[2 + 13].defaultNormalizedValue, 0.9493572, 1e-6);
    ParameterInfo out{};
    // Index 22 is one past the end and -1 is before the start; both give isFalse rather than an
    // error code.
    EXPECT_EQ(plugin->controller->vtbl->getParameterInfo(plugin->controller, 22, &out), result::isFalse);
    EXPECT_EQ(plugin->controller->vtbl->getParameterInfo(plugin->controller, -1, &out), result::isFalse);

    // A host scans again and again and expects the same answers.
    for (int pass = 0; pass < 3; ++pass)
        for (int i = 0; i < 22; ++i)
        {
            ParameterInfo again = plugin->parameterInfo(i);
            EXPECT_EQ(0, std::memcmp(&again, &first[size_t(i)], sizeof again)) << i;
        }

    std::vector<std::string> names = plugin->programNames();
    ASSERT_EQ(names.size(), 10u);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(names[size_t(i)], kPresetNames[i]);
    u16char t[128];
    // The normalized value 1.0 names the last preset in the list.
    plugin->controller->vtbl->getParamStringByValue(plugin->controller, 999, 1.0, t);
    EXPECT_EQ(text16(t, 128), "MASTER Clearer");
    // Parameter 4 ("Gain Clip") at the normalized value 0.5 is shown as "20 dB".
    plugin->controller->vtbl->getParamStringByValue(plugin->controller, 4, 0.5, t);
    EXPECT_EQ(text16(t, 128), "20 dB");
    EXPECT_TRUE(plugin->teardown());
}

TEST_F(HostTest, BusesAreStableAndOnlyMatchedLayoutsAccepted)
{
    auto plugin = std::make_unique<Instance>(factory);
    ASSERT_EQ(plugin->initialize(), result::ok);
    Component* c = plugin->component;
    for (int pass = 0; pass < 3; ++pass)
    {
        // Each pass asks again and must get the same answers, as with the parameter table.
        ASSERT_EQ(c->vtbl->getBusCount(c, kAudio, kInput), 1);
        ASSERT_EQ(c->vtbl->getBusCount(c, kAudio, kOutput), 1);
        EXPECT_EQ(c->vtbl->getBusCount(c, kEvent, kInput), 0);
        EXPECT_EQ(c->vtbl->getBusCount(c, kEvent, kOutput), 0);
        BusInfo in{}, out{};
        ASSERT_EQ(c->vtbl->getBusInfo(c, kAudio, kInput, 0, &in), result::ok);
        ASSERT_EQ(c->vtbl->getBusInfo(c, kAudio, kOutput, 0, &out), result::ok);
        EXPECT_EQ(in.channelCount, 2);
        EXPECT_EQ(text16(in.name, 128), "Audio Input");
        EXPECT_EQ(text16(out.name, 128), "Audio Output");
        EXPECT_EQ(in.flags, 1u);
        EXPECT_EQ(c->vtbl->getBusInfo(c, kAudio, kInput, 1, &in), result::isFalse);
        // Media type 5 is not a bus type, so it is an invalid argument, while a missing bus index
        // above gives isFalse.
        EXPECT_EQ(c->vtbl->getBusInfo(c, 5, kInput, 0, &in), result::invalidArgument);
    }
    Processor* p = plugin->processor;
    uint64_t mono = 0x80000, stereo = 3;
    // Mono in with stereo out is refused, a negative count is an invalid argument, and matching
    // mono or stereo pairs are accepted.
    EXPECT_EQ(p->vtbl->setBusArrangements(p, &mono, 1, &stereo, 1), result::isFalse);
    EXPECT_EQ(p->vtbl->setBusArrangements(p, &stereo, -1, &stereo, 1), result::invalidArgument);
    EXPECT_EQ(p->vtbl->setBusArrangements(p, &mono, 1, &mono, 1), result::ok);
    EXPECT_EQ(p->vtbl->setBusArrangements(p, &stereo, 1, &stereo, 1), result::ok);
    EXPECT_TRUE(plugin->teardown());
}

TEST_F(HostTest, LatencyTailAndResultCodes)
{
    auto plugin = ready(2, 44100.0, 512);
    Processor* p = plugin->processor;
    // The tail is two seconds at each rate: 88200 samples at 44100 Hz and 96000 at 48000 Hz. The
    // latency is read again after each setupProcessing because it changes with the rate.
    EXPECT_EQ(p->vtbl->getLatencySamples(p), 606u);
    EXPECT_EQ(p->vtbl->getTailSamples(p), 88200u);
    ProcessSetup s{kRealtime, kSample32, 512, 0, 48000.0};
    EXPECT_EQ(p->vtbl->setupProcessing(p, &s), result::ok);
    EXPECT_EQ(p->vtbl->getLatencySamples(p), 631u);
    EXPECT_EQ(p->vtbl->getTailSamples(p), 96000u);
    s.sampleRate = 96000.0;
    p->vtbl->setupProcessing(p, &s);
    EXPECT_EQ(p->vtbl->getLatencySamples(p), 1256u);
    EXPECT_EQ(p->vtbl->canProcessSampleSize(p, kSample64), result::isFalse);
    char cid[16];
    EXPECT_EQ(plugin->component->vtbl->getControllerClassId(plugin->component, cid), result::notImplemented);
    EXPECT_EQ(plugin->component->vtbl->setIoMode(plugin->component, 0), result::notImplemented);
    EXPECT_EQ(plugin->controller->vtbl->setState(plugin->controller, nullptr), result::notImplemented);
    EXPECT_EQ(plugin->controller->vtbl->setComponentState(plugin->controller, nullptr), result::notImplemented);
    EXPECT_EQ(plugin->controller2->vtbl->setKnobMode(plugin->controller2, 2), result::ok);
    EXPECT_EQ(plugin->controller2->vtbl->openHelp(plugin->controller2, 1), result::isFalse);
    EXPECT_EQ(plugin->units->vtbl->getProgramInfo(plugin->units, 999, 0, "x", nullptr), result::notImplemented);
    // View names are matched case by case: "Editor" and null give no view, while "editor" does.
    EXPECT_EQ(plugin->controller->vtbl->createView(plugin->controller, "Editor"), nullptr);
    EXPECT_EQ(plugin->controller->vtbl->createView(plugin->controller, nullptr), nullptr);
    // The editor's view is there on every build (Linux refuses every window type it is offered).
    auto* view = static_cast<Unknown*>(plugin->controller->vtbl->createView(plugin->controller, "editor"));
    ASSERT_NE(view, nullptr);
    // The release count of 0 shows the test held the view's only reference.
    EXPECT_EQ(view->vtbl->release(view), 0u);
    EXPECT_TRUE(plugin->teardown());
}

TEST_F(HostTest, RenderEqualsTheEngineDrivenDirectly)
{
    const double rate = 44100.0;
    Planar input = testSignal(2, 30000, rate);
    // The pattern mixes one-frame, zero-frame and 1024-frame blocks; 1024 is also the maximum
    // given to prepare and to directRender.
    std::vector<int> blocks = blockPattern({512, 1, 17, 1024, 333, 0, 700}, input[0].size());
    Changes ch;
    ch.preset = 1; // More Dynamics
    ch.params = {{16, 0.6}, {19, 0.3}};
    auto plugin = ready(2, rate, 1024);
    Planar got = hostRender(*plugin, input, blocks, ch);
    // Both the baseline kernels and the processor's own selection must give the host's bits.
    for (bool baseline : {true, false})
        EXPECT_TRUE(sameBits(got, directRender(input, rate, 1024, blocks, ch, baseline))) << baseline;
    EXPECT_GT(peakOf(got), 0.01);
    EXPECT_TRUE(plugin->teardown());

    // Mono in, mono out.
    Planar mono(1, input[0]);
    auto single = ready(1, rate, 1024);
    Planar gotMono = hostRender(*single, mono, blocks, ch);
    for (bool baseline : {true, false})
        EXPECT_TRUE(sameBits(gotMono, directRender(mono, rate, 1024, blocks, ch, baseline))) << baseline;
    EXPECT_TRUE(single->teardown());
}

TEST_F(HostTest, ProcessOnAnotherThreadThanTheSetUp)
{
    Planar input = testSignal(2, 20000, 48000.0, 99);
    std::vector<int> blocks = blockPattern({256, 100}, input[0].size());
    Changes ch;
    ch.preset = 3;
    // The expected render runs on the test thread and the plug-in is set up there too; only
    // process runs on the other thread.
    Planar expected = directRender(input, 48000.0, 256, blocks, ch);
    auto plugin = ready(2, 48000.0, 256);
    Planar got;
    std::thread audio([&] { got = hostRender(*plugin, input, blocks, ch); });
    // The join finishes the audio thread before got is read.
    audio.join();
    EXPECT_TRUE(sameBits(got, expected));
    EXPECT_TRUE(plugin->teardown());
}

TEST_F(HostTest, StateMovesToAFreshInstance)
{
    Planar warmup = testSignal(2, 6000, 44100.0, 7);
    Planar next = testSignal(2, 9000, 44100.0, 8);
    std::vector<int> blocks = blockPattern({512}, next[0].size());
    auto a = ready();
    Changes ch;
    ch.preset = 5;
    // The warm-up runs with bypass on (998 = 1.0), so the saved state has to carry the bypass as
    // well.
    ch.params = {{0, 0.8}, {17, 0.7}, {998, 1.0}};
    hostRender(*a, warmup, blockPattern({512}, warmup[0].size()), ch);
    tresult r = result::isFalse;
    std::vector<uint8_t> state = a->saveState(&r);
    ASSERT_EQ(r, result::ok);
    // 2 header bytes plus 104 bytes of body; the second byte holds the bypass.
    ASSERT_EQ(state.size(), 2u + 104u);
    EXPECT_EQ(state[0], 0);
    EXPECT_EQ(state[1], 1); // bypass saved
    EXPECT_EQ(a->controller->vtbl->getParamNormalized(a->controller, 998), 1.0);

    auto b = std::make_unique<Instance>(factory);
    ASSERT_EQ(b->initialize(), result::ok);
    ASSERT_EQ(b->loadState(state), result::ok);
    EXPECT_EQ(b->controller->vtbl->getParamNormalized(b->controller, 998), 1.0); // bypass back
    // Preset 5 of ten lists as 5 / 9.
    EXPECT_DOUBLE_EQ(b->controller->vtbl->getParamNormalized(b->controller, 999), 5.0 / 9.0);
    ASSERT_EQ(b->prepare(2, 44100.0, 512), result::ok);

    // Both switch bypass off and go on with the same audio after a reset: identical output.
    Changes off;
    off.params = {{998, 0.0}};
    // Instance a is stopped and prepared again so both instances start the next audio from a
    // reset, and only the parameter values taken from the state can make their outputs differ.
    a->stop();
    ASSERT_EQ(a->prepare(2, 44100.0, 512), result::ok);
    Planar outA = hostRender(*a, next, blocks, off);
    Planar outB = hostRender(*b, next, blocks, off);
    EXPECT_TRUE(sameBits(outA, outB));
    EXPECT_GT(peakOf(outA), 0.01);
    EXPECT_TRUE(a->teardown());
    EXPECT_TRUE(b->teardown());
}

TEST_F(HostTest, RefusedStateStreams)
{
    auto plugin = ready();
    std::vector<uint8_t> good = plugin->saveState();
    MemoryStream shortStream(good);
    // The stream says 16 more bytes remain than it holds, so the read comes up short and the state
    // is refused.
    shortStream.claimedExtra = 16; // says it holds more than it has
    Component* c = plugin->component;
    EXPECT_EQ(c->vtbl->setState(c, &shortStream), result::isFalse);
    MemoryStream headerOnly(std::vector<uint8_t>{0, 0});
    EXPECT_EQ(c->vtbl->setState(c, &headerOnly), result::isFalse);
    // A first byte of 1 is refused, the same bytes that the tool's format1.state holds.
    MemoryStream v1(std::vector<uint8_t>{1, 0, 0x0B, 0x20, 0xBA, 0x92});
    EXPECT_EQ(c->vtbl->setState(c, &v1), result::isFalse);
    std::vector<uint8_t> badMagic = good;
    // Byte 5 is changed, which the test's name for it puts in the magic part of the header.
    badMagic[5] ^= 0xFF;
    EXPECT_EQ(plugin->loadState(badMagic), result::isFalse);
    std::vector<uint8_t> cut(good.begin(), good.begin() + 40);
    EXPECT_EQ(plugin->loadState(cut), result::isFalse);
    // After the refusals the original state still loads.
    EXPECT_EQ(plugin->loadState(good), result::ok);
    MemoryStream full;
    // Writes past 10 bytes fail, so getState cannot write the whole state and reports isFalse.
    full.writeLimit = 10;
    EXPECT_EQ(c->vtbl->getState(c, &full), result::isFalse);
    EXPECT_TRUE(plugin->teardown());
}

TEST_F(HostTest, InitializeAndTerminateRepeatedlyAndSwitchProcessing)
{
    auto plugin = std::make_unique<Instance>(factory);
    for (int i = 0; i < 5; ++i)
    {
        // The component is initialized and terminated five times and the controller initialized
        // each time. The host context's count of 1 afterwards shows the plug-in gives back every
        // reference it took.
        EXPECT_EQ(plugin->component->vtbl->initialize(plugin->component, &plugin->hostApp), result::ok);
        EXPECT_EQ(plugin->controller->vtbl->initialize(plugin->controller, &plugin->hostApp), result::ok);
        EXPECT_EQ(plugin->component->vtbl->terminate(plugin->component), result::ok);
    }
    EXPECT_EQ(plugin->hostApp.refs, 1);
    ASSERT_EQ(plugin->initialize(), result::ok);
    ASSERT_EQ(plugin->prepare(2, 44100.0, 512), result::ok);
    Planar input = testSignal(2, 512, 44100.0);
    std::vector<float> l(512), r(512);
    float* in[2] = {input[0].data(), input[1].data()};
    float* out[2] = {l.data(), r.data()};
    Processor* p = plugin->processor;
    Component* c = plugin->component;
    // Each row sets active and processing twice in a different order, and some leave the processor
    // inactive before process is called; every call must still succeed with finite output.
    const int orders[][4] = {{1, 1, 0, 0}, {1, 0, 1, 0}, {0, 1, 1, 1}, {0, 0, 0, 1}};
    for (const auto& o : orders)
    {
        c->vtbl->setActive(c, uint8_t(o[0]));
        p->vtbl->setProcessing(p, uint8_t(o[1]));
        c->vtbl->setActive(c, uint8_t(o[2]));
        p->vtbl->setProcessing(p, uint8_t(o[3]));
        EXPECT_EQ(plugin->process(in, 2, out, 2, 512), result::ok);
        EXPECT_TRUE(allFinite({l, r}));
    }
    EXPECT_TRUE(plugin->teardown());
}

TEST_F(HostTest, ParameterFlushAppliesChangesWithoutReset)
{
    Planar input = testSignal(2, 8192, 44100.0, 3);
    std::vector<int> blocks = blockPattern({512}, input[0].size());
    Changes ch;
    ch.preset = 1;
    auto straight = ready();
    Planar expected = hostRender(*straight, input, blocks, ch);

    auto flushed = ready();
    Planar got(2, std::vector<float>(input[0].size()));
    ParameterChanges first;
    first.add(999, flushed->presetNormalized(1));
    std::vector<float*> ins(2), outs(2);
    size_t at = 0;
    for (size_t k = 0; k < blocks.size(); ++k)
    {
        for (int c = 0; c < 2; ++c)
        {
            ins[size_t(c)] = input[size_t(c)].data() + at;
            outs[size_t(c)] = got[size_t(c)].data() + at;
        }
        // No context is passed here, the remaining arguments of process being left at their
        // defaults.
        flushed->process(ins.data(), 2, outs.data(), 2, blocks[k], k == 0 ? &first : nullptr);
        at += size_t(blocks[k]);
        // After the sixth block the flush lands between two audio blocks.
        if (k == 5)
        {
            // A flush as hosts send it: no buffers, no frames, one change.
            ParameterChanges flush;
            // Setting a value it already has changes nothing, so output equal to the uninterrupted
            // render bit for bit shows the flush caused no reset.
            flush.add(7, 0.0); // Saturation off, as it already is
            ProcessData d{};
            d.symbolicSampleSize = kSample32;
            d.inputParameterChanges = &flush;
            EXPECT_EQ(flushed->processor->vtbl->process(flushed->processor, &d), result::ok);
        }
    }
    EXPECT_TRUE(sameBits(got, expected));

    // A flush without even a sample size still applies its change, which the controller then
    // reports.
    ParameterChanges change;
    change.add(16, 0.25);
    ProcessData d{};
    d.inputParameterChanges = &change;
    flushed->processor->vtbl->process(flushed->processor, &d);
    EXPECT_DOUBLE_EQ(flushed->controller->vtbl->getParamNormalized(flushed->controller, 16), 0.25);
    EXPECT_TRUE(straight->teardown());
    EXPECT_TRUE(flushed->teardown());
}

TEST_F(HostTest, BlockSizesAndSampleRatesHostsUse)
{
    for (double rate : {22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0, 1234.5678})
    {
        // A quarter second capped at 30000 frames: 5512 at 22050 Hz, 30000 at 192 kHz, and 308 at
        // 1234.5678 Hz.
        size_t frames = size_t(std::min(rate * 0.25, 30000.0));
        Planar input = testSignal(2, frames, rate);
        // Starts with an empty block and includes 8191, one below the maximum of 8192 given to
        // prepare.
        std::vector<int> blocks = blockPattern({0, 8191, 1, 64, 4000, 7, 513}, frames);
        Changes ch;
        ch.preset = 4;
        auto plugin = ready(2, rate, 8192);
        Planar got = hostRender(*plugin, input, blocks, ch);
        EXPECT_TRUE(allFinite(got)) << rate;
        for (bool baseline : {true, false})
            EXPECT_TRUE(sameBits(got, directRender(input, rate, 8192, blocks, ch, baseline))) << rate << " " << baseline;
        EXPECT_GT(plugin->processor->vtbl->getLatencySamples(plugin->processor), 0u) << rate;
        EXPECT_TRUE(plugin->teardown());
    }
}

TEST_F(HostTest, OddRateAsksForOneLatencyRestart)
{
    auto plugin = std::make_unique<Instance>(factory);
    ASSERT_EQ(plugin->initialize(), result::ok);
    ProcessSetup s{kRealtime, kSample32, 512, 0, 1234.5678};
    for (int i = 0; i < 4; ++i)
    {
        plugin->processor->vtbl->setupProcessing(plugin->processor, &s);
        // Right after the first call the count is still 0, so the restart is never sent from
        // inside setupProcessing; after later calls with the same rate it stays 1.
        EXPECT_EQ(plugin->handler.restartCount(kLatencyChanged), i == 0 ? 0 : 1) << "asked inside the call";
        // The first pump waits for the restart; the later ones run the loop out to catch a second.
        if (i == 0)
            plugin->runLoop.pump([&] { return plugin->handler.restartCount(kLatencyChanged) > 0; });
        else
            plugin->runLoop.pump();
    }
    EXPECT_EQ(plugin->handler.restartCount(kLatencyChanged), 1);
    // A real change of rate must bring a second restart.
    s.sampleRate = 48000.0;
    plugin->processor->vtbl->setupProcessing(plugin->processor, &s);
    plugin->runLoop.pump([&] { return plugin->handler.restartCount(kLatencyChanged) > 1; });
    EXPECT_EQ(plugin->handler.restartCount(kLatencyChanged), 2);
    EXPECT_TRUE(plugin->teardown());
}

// A host that lends its run loop with the context of initialize and lets the loop tick before it
// hands over its component handler: a state loaded meanwhile finds no one to tell, and the restart
// waits for the handler, which hears it once.
TEST_F(HostTest, ARestartAskedBeforeTheHandlerReachesTheHandlerSetLater)
{
    std::vector<uint8_t> state;
    {
        auto source = ready();
        Controller* c = source->controller;
        ASSERT_EQ(c->vtbl->setParamNormalized(c, 999, source->presetNormalized(3)), result::ok);
        state = source->saveState();
        EXPECT_TRUE(source->teardown());
    }
    auto plugin = std::make_unique<Instance>(factory);
    // The run loop comes through the host context only; the handler gets none.
    plugin->hostApp.runLoop = &plugin->runLoop;
    plugin->handler.runLoop = nullptr;
    // Initialized without a component handler being given, which is set by hand further down.
    ASSERT_EQ(plugin->initialize(false), result::ok);
    ASSERT_EQ(plugin->loadState(state), result::ok);
    // Two pumps with no handler set, so anything delivered now would find no one to tell.
    plugin->runLoop.pump();
    plugin->runLoop.pump();
    Controller* c = plugin->controller;
    ASSERT_EQ(c->vtbl->setComponentHandler(c, &plugin->handler), result::ok);
    plugin->runLoop.pump([&] { return plugin->handler.restartCount(kParamValuesChanged) > 0; });
    // One more pump after the first delivery, to catch a duplicate.
    plugin->runLoop.pump();
    EXPECT_EQ(plugin->handler.restartCount(kParamValuesChanged), 1);
    EXPECT_TRUE(plugin->teardown());
}

// A host's loader thread, which runs no message loop, sets up processing and goes; the user-interface
// thread then picks a preset. Both restarts reach the host, in one delivery from the loop that runs.
TEST_F(HostTest, ARestartAskedOnAThreadWithoutALoopGoesOutWithTheNextOne)
{
    auto plugin = ready();
    // ready's own setup asks for a latency restart; it is let through and takeEdits empties the
    // record so only this test's restarts are counted.
    plugin->runLoop.pump([&] { return plugin->handler.restartCount(kLatencyChanged) > 0; });
    plugin->handler.takeEdits();
    std::thread loader([&] {
        ProcessSetup s{kRealtime, kSample32, 512, 0, 48000.0};
        plugin->processor->vtbl->setupProcessing(plugin->processor, &s);
    });
    loader.join();
    Controller* c = plugin->controller;
    ASSERT_EQ(c->vtbl->setParamNormalized(c, 999, plugin->presetNormalized(3)), result::ok);
    plugin->runLoop.pump([&] { return plugin->handler.restartCount(kParamValuesChanged) > 0; });
    plugin->runLoop.pump();
    std::vector<int32_t> restarts;
    for (const ComponentHandler::Edit& e : plugin->handler.takeEdits())
        if (e.kind == 'r')
            restarts.push_back(int32_t(e.id));
    // The loader's latency restart and the preset's value restart reach the host together, as one
    // delivery with both flags.
    EXPECT_EQ(restarts, std::vector<int32_t>{kLatencyChanged | kParamValuesChanged});
    EXPECT_TRUE(plugin->teardown());
}

// A loader thread that lives on without a message loop asks again and again, each time after the
// user-interface thread's loop has delivered: every restart goes out with the next one from the loop,
// and the loader's queue holds at most one timer of the instance, not one more per request (a timer
// there never runs while the thread lives).
TEST_F(HostTest, AThreadWithoutALoopThatAsksAgainKeepsOneTimer)
{
    auto plugin = ready();
    plugin->runLoop.pump([&] { return plugin->handler.restartCount(kLatencyChanged) > 0; });
    plugin->handler.takeEdits();

    std::mutex lock;
    std::condition_variable wake;
    int asked = 0, done = 0;
    bool quit = false;
    int loaderTimers = -1;
    std::thread loader([&] {
        std::unique_lock<std::mutex> g(lock);
        for (;;)
        {
            // Woken for a new request or to quit; asked == done after the wait means quit with
            // nothing pending.
            wake.wait(g, [&] { return quit || asked > done; });
            if (asked == done)
                break;
            g.unlock();
            // The rate alternates between 48000 and 44100 Hz, so every request changes the
            // latency.
            ProcessSetup s{kRealtime, kSample32, 512, 0, done % 2 == 0 ? 48000.0 : 44100.0};
            plugin->processor->vtbl->setupProcessing(plugin->processor, &s);
            g.lock();
            ++done;
            wake.notify_all();
        }
        g.unlock();
        // Counts the instance's timers due on the loader's own queue just before the thread ends;
        // read only after join.
        loaderTimers = takeDueThreadTimers();
    });

    constexpr int kCycles = 24;
    Controller* c = plugin->controller;
    for (int i = 0; i < kCycles; ++i)
    {
        {
            std::unique_lock<std::mutex> g(lock);
            ++asked;
            wake.notify_all();
            // Waits until the loader has finished this request before the preset changes, so each
            // cycle is one latency restart followed by one value restart.
            wake.wait(g, [&] { return done == asked; });
        }
        // Presets 3 and 4 alternate so the values change in every cycle.
        ASSERT_EQ(c->vtbl->setParamNormalized(c, 999, plugin->presetNormalized(i % 2 == 0 ? 3 : 4)), result::ok);
        plugin->runLoop.pump([&] { return plugin->handler.restartCount(kParamValuesChanged) > 0; });
        std::vector<int32_t> restarts;
        for (const ComponentHandler::Edit& e : plugin->handler.takeEdits())
            if (e.kind == 'r')
                restarts.push_back(int32_t(e.id));
        EXPECT_EQ(restarts, std::vector<int32_t>{kLatencyChanged | kParamValuesChanged}) << i;
    }
    {
        std::lock_guard<std::mutex> g(lock);
        quit = true;
        wake.notify_all();
    }
    loader.join();
    EXPECT_LE(loaderTimers, 1);
    EXPECT_TRUE(plugin->teardown());
}

TEST_F(HostTest, SilenceFlagsAndLongSilence)
{
    auto plugin = ready(2, 44100.0, 512);
    Planar input = testSignal(2, 512, 44100.0);
    std::vector<float> l(512), r(512);
    // Flag values 0 to 3 cover every on and off setting of the two channels' silence bits, for
    // input and output, 16 combinations; the input is not actually silent.
    for (uint64_t inFlags = 0; inFlags < 4; ++inFlags)
        for (uint64_t outFlags = 0; outFlags < 4; ++outFlags)
        {
            AudioBusBuffers in{}, out{};
            float* ins[2] = {input[0].data(), input[1].data()};
            float* outs[2] = {l.data(), r.data()};
            in.numChannels = out.numChannels = 2;
            in.silenceFlags = inFlags;
            out.silenceFlags = outFlags;
            in.channelBuffers32 = ins;
            out.channelBuffers32 = outs;
            ProcessData d{};
            d.symbolicSampleSize = kSample32;
            d.numSamples = 512;
            d.numInputs = d.numOutputs = 1;
            d.inputs = &in;
            d.outputs = &out;
            EXPECT_EQ(plugin->processor->vtbl->process(plugin->processor, &d), result::ok);
            EXPECT_TRUE(allFinite({l, r}));
        }
    EXPECT_TRUE(plugin->teardown());

    // 20 s of digital silence.
    auto quiet = ready(2, 44100.0, 512);
    std::vector<float> zl(512, 0.0f), zr(512, 0.0f);
    float* zin[2] = {zl.data(), zr.data()};
    float* zout[2] = {l.data(), r.data()};
    double peak = 0;
    bool finite = true;
    // 44100 × 20 / 512 = 1722 blocks, almost 20 seconds.
    for (int k = 0; k < 44100 * 20 / 512; ++k)
    {
        quiet->process(zin, 2, zout, 2, 512);
        for (int i = 0; i < 512; ++i)
        {
            finite = finite && std::isfinite(l[size_t(i)]) && std::isfinite(r[size_t(i)]);
            // The peak adds both channels' magnitudes, so it stays 0 only if every output sample
            // is exactly zero.
            peak = std::max(peak, double(std::fabs(l[size_t(i)])) + std::fabs(r[size_t(i)]));
        }
    }
    EXPECT_TRUE(finite);
    EXPECT_EQ(peak, 0.0);
    EXPECT_TRUE(quiet->teardown());
}

TEST_F(HostTest, SizesFromTheHostAreChecked)
{
    Planar input = testSignal(3, 9000, 44100.0);
    // The outputs are filled with 5.0 beforehand, so a sample that was written can be told from
    // one that was not.
    Planar output(3, std::vector<float>(9000, 5.0f));
    std::vector<float*> ins = {input[0].data(), input[1].data(), input[2].data()};
    std::vector<float*> outs = {output[0].data(), output[1].data(), output[2].data()};

    // Before any setupProcessing.
    auto early = std::make_unique<Instance>(factory);
    ASSERT_EQ(early->initialize(), result::ok);
    EXPECT_EQ(early->process(ins.data(), 2, outs.data(), 2, 700), result::ok);
    EXPECT_TRUE(allFinite({output[0], output[1]}));
    EXPECT_TRUE(early->teardown());

    auto plugin = ready(2, 44100.0, 256);
    EXPECT_EQ(plugin->process(ins.data(), 2, outs.data(), 2, 256), result::ok);
    // Longer than announced.
    EXPECT_EQ(plugin->process(ins.data(), 2, outs.data(), 2, 9000), result::ok);
    EXPECT_TRUE(allFinite({output[0], output[1]}));
    // Negative frame count: nothing is written.
    std::fill(output[0].begin(), output[0].end(), 5.0f);
    EXPECT_EQ(plugin->process(ins.data(), 2, outs.data(), 2, -7), result::ok);
    // The first sample still holds 5.0, so a negative frame count writes nothing.
    EXPECT_EQ(output[0][0], 5.0f);
    // More channels than the effect has.
    EXPECT_EQ(plugin->process(ins.data(), 3, outs.data(), 3, 256), result::ok);
    // No input channels with frames; no output channels with frames.
    EXPECT_EQ(plugin->process(nullptr, 0, outs.data(), 2, 256), result::ok);
    EXPECT_TRUE(allFinite({output[0], output[1]}));
    EXPECT_EQ(plugin->process(ins.data(), 2, nullptr, 0, 256), result::ok);
    // Null channel pointers inside a bus.
    std::vector<float*> holes = {nullptr, input[1].data()};
    std::vector<float*> outHoles = {output[0].data(), nullptr};
    EXPECT_EQ(plugin->process(holes.data(), 2, outHoles.data(), 2, 256), result::ok);
    EXPECT_TRUE(plugin->teardown());
}

TEST_F(HostTest, PresetParameterIsClampedToTheList)
{
    auto plugin = ready();
    Controller* c = plugin->controller;
    for (double v : {-0.5, 0.0})
    {
        // 0.95 × 9 = 8.55 rounds to step 9 and reads back as 1.0; the negative value and 0.0 both
        // read back as 0.0.
        c->vtbl->setParamNormalized(c, 999, 0.95);
        EXPECT_DOUBLE_EQ(c->vtbl->getParamNormalized(c, 999), 1.0);
        EXPECT_EQ(c->vtbl->setParamNormalized(c, 999, v), result::ok);
        EXPECT_EQ(c->vtbl->getParamNormalized(c, 999), 0.0) << v;
    }
    // NaN becomes plain 0 and 7.0 becomes 9, the largest preset index.
    EXPECT_EQ(c->vtbl->normalizedParamToPlain(c, 999, std::numeric_limits<double>::quiet_NaN()), 0.0);
    EXPECT_EQ(c->vtbl->normalizedParamToPlain(c, 999, 7.0), 9.0);
    u16char t[128];
    EXPECT_EQ(c->vtbl->getParamStringByValue(c, 999, -3.0, t), result::ok);
    EXPECT_EQ(text16(t, 128), "Default");
    // Through a parameter queue as well.
    ParameterChanges changes;
    changes.add(999, 0.95);
    // Two points on one queue: the last one, -1.0, clamps to 0 and is the value that stays.
    changes.add(999, -1.0);
    ProcessData d{};
    d.inputParameterChanges = &changes;
    plugin->processor->vtbl->process(plugin->processor, &d);
    EXPECT_EQ(c->vtbl->getParamNormalized(c, 999), 0.0);
    EXPECT_TRUE(plugin->teardown());
}

TEST_F(HostTest, EditsReachTheComponentHandler)
{
    auto plugin = ready();
    Controller* c = plugin->controller;
    // One reference is the test's own and one the plug-in's; after teardown only the test's is
    // left.
    EXPECT_EQ(plugin->handler.refs, 2); // the plug-in holds it
    EXPECT_EQ(c->vtbl->setParamNormalized(c, 0, 0.25), result::ok);
    EXPECT_DOUBLE_EQ(c->vtbl->getParamNormalized(c, 0), 0.25);
    // 20 is not a parameter ID, since the engine's run from 0 to 19 beside 998 and 999.
    EXPECT_EQ(c->vtbl->setParamNormalized(c, 20, 0.25), result::isFalse);
    u16char text[128] = {u'1', u'.', u'5', 0};
    double v = -1;
    EXPECT_EQ(c->vtbl->getParamValueByString(c, 0, text, &v), result::ok);
    // Text is mapped linearly from ±9.300000190734863 onto 0 to 1: "1.5" gives 10.8 / 18.6 ≈
    // 0.5806.
    EXPECT_NEAR(v, (1.5 + 9.300000190734863) / (2 * 9.300000190734863), 1e-6);
    // The bypass takes no value from text.
    EXPECT_EQ(c->vtbl->getParamValueByString(c, 998, text, &v), result::isFalse);
    EXPECT_TRUE(plugin->teardown());
    EXPECT_EQ(plugin->handler.refs, 1);
}


// Parameter 998 through the parameter queue: the bypassed output is the input one latency ago, and
// the effect runs on underneath, so both switches are in time and seamless.
TEST_F(HostTest, BypassStaysInTimeWithTheLatency)
{
    // Each call makes its own instance, and the shared_ptr captured by the renderer keeps it alive
    // as long as the renderer is.
    auto make = [this]() -> BlockRenderer {
        std::shared_ptr<Instance> plugin = ready(2, 44100.0, 1024);
        return [plugin](float* const* in, float* const* out, int channels, int frames, bool bypass) {
            ParameterChanges changes;
            changes.add(998, bypass ? 1.0 : 0.0);
            EXPECT_EQ(plugin->process(in, channels, out, channels, frames, &changes, nullptr), result::ok);
            // The latency is read after every block and given back with it.
            return int(plugin->processor->vtbl->getLatencySamples(plugin->processor));
        };
    };
    checkBypassInTime(make, testSignal(2, 40000, 44100.0, 5), bypassSchedules());
}

// A host thread that leaves flush-to-zero off and rounds toward zero: the square wave and the denormal
// DC after it give the bits of the engine under the plug-in's own words (as the VST2 callbacks run
// it), no denormal reaches the output, and the caller's words come back exactly.
TEST_F(HostTest, RenderIgnoresTheCallersFloatingPointState)
{
    const Planar input = squareThenDenormal(2, 44100.0);
    const std::vector<int> blocks = blockPattern({512}, input[0].size());
    Planar expected;
    // The expected bits come from the engine driven directly under the fixed pair of words passed
    // here.
    withCallerWords(0x9FFF, 0x037F, [&] { expected = directRender(input, 44100.0, 512, blocks, Changes{}); });
    auto plugin = ready(2, 44100.0, 512);
    Planar got;
    EXPECT_TRUE(withCallerWords(kHostileSSE, kHostileFPU, [&] { got = hostRender(*plugin, input, blocks, Changes{}); }));
    EXPECT_TRUE(sameBits(got, expected));
    EXPECT_FALSE(anyDenormal(got));
    EXPECT_TRUE(plugin->teardown());
}

// NaN and infinities for the preset parameter are refused and change nothing, through the controller
// and through the audio thread's queue; so are they for the bypass.
TEST_F(HostTest, NonFiniteValuesForThePresetAndBypassChangeNothing)
{
    auto plugin = ready();
    Controller* c = plugin->controller;
    ASSERT_EQ(c->vtbl->setParamNormalized(c, 999, plugin->presetNormalized(4)), result::ok);
    ASSERT_EQ(c->vtbl->setParamNormalized(c, 3, 0.375), result::ok);
    const std::vector<uint8_t> before = plugin->saveState();
    // The finite values of the table are preset indices (0 to 1 here, clamped): valid choices.
    for (ParamID id : {ParamID(999), ParamID(998)})
        for (const BadPresetValue& bad : badPresetValues())
        {
            // Only the NaN and infinite values are tried.
            if (std::isfinite(bad.value))
                continue;
            const double v = bad.value;
            SCOPED_TRACE("id " + std::to_string(id) + ", " + bad.name);
            EXPECT_EQ(c->vtbl->setParamNormalized(c, id, v), result::isFalse);
            // Comparing the whole saved state shows that no value moved, through the controller or
            // the queue.
            EXPECT_EQ(plugin->saveState(), before);
            ParameterChanges changes;
            changes.add(id, v);
            ProcessData d{};
            d.inputParameterChanges = &changes;
            plugin->processor->vtbl->process(plugin->processor, &d);
            EXPECT_EQ(plugin->saveState(), before);
        }
    // The preset set at the start, 4 of ten, still reads 4 / 9.
    EXPECT_DOUBLE_EQ(c->vtbl->getParamNormalized(c, 999), 4.0 / 9.0);
    EXPECT_TRUE(plugin->teardown());
}

} // namespace
} // namespace vh
