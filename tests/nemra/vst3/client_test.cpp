#include "nemra/vst3/client.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "memstream.h"
#include "nemra/client/params.h"
#include "nemra/client/preset.h"
#include "nemra/vst3/helpers.h"

namespace nemra::vst3 {
namespace {

using testing::MemStream;

// A client that records what the VST3 client asks of it. processAudio writes inputs * 0.5.
class SpyClient : public Client
{
public:
    int presets = 3;
    std::atomic<int> resets{0};
    std::atomic<int> processCalls{0};
    double lastRate = 0;
    int lastMaxFrames = 0, lastIns = -1, lastOuts = -1;
    int maxFramesSeen = 0;
    TimeInfo lastInfo;
    bool* gone = nullptr; // set when the client is destroyed
    std::function<void()> duringProcess; // run inside processAudio

    ~SpyClient() noexcept override
    {
        if (gone != nullptr)
            *gone = true;
    }

    IGraphics* createGraphics() noexcept override { return nullptr; }
    void reset(double rate, int maxFrames, int ins, int outs) noexcept override
    {
        ++resets;
        lastRate = rate;
        lastMaxFrames = maxFrames;
        lastIns = ins;
        lastOuts = outs;
    }
    float tailSizeInSeconds() noexcept override { return 0.5f; }
    int maxFramesInProcess() noexcept override { return 512; }
    int latencySamples(double rate) noexcept override { return int(rate / 100); }
    void processAudio(const float* const* in, float** out, int frames, TimeInfo info) noexcept override
    {
        ++processCalls;
        if (duringProcess)
            duringProcess();
        lastInfo = info;
        maxFramesSeen = std::max(maxFramesSeen, frames);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i)
                out[c][i] = in[c][i] * 0.5f;
    }
    Buffer<Parameter*> buildParameters() noexcept override
    {
        Vec<Parameter*> p;
        p.pushBack(mallocNew<LinearFloatParameter>(0, "Gain", "dB", -10.0, 10.0, 0.0));
        p.pushBack(mallocNew<BoolParameter>(1, "Switch", false));
        return p.detachData();
    }
    Buffer<Preset*> buildPresets() noexcept override
    {
        Vec<Preset*> p;
        const char* names[] = {"First", "Second", "Third"};
        for (int i = 0; i < presets; ++i)
        {
            Preset* preset = makeDefaultPreset();
            preset->setName(names[i]);
            preset->setNormalizedValue(0, 0.25f * float(i));
            p.pushBack(preset);
        }
        return p.detachData();
    }
    PluginInfo buildPluginInfo() noexcept override
    {
        PluginInfo info;
        info.vendor = "Test Vendor";
        std::memcpy(info.vendorCode, "Orvl", 4);
        info.productName = "Spy";
        std::memcpy(info.productCode, "Spy1", 4);
        info.releaseVersion = {1, 2, 0};
        info.categoryCode = 3;
        return info;
    }
    Buffer<LegalIO> buildLegalIO() noexcept override
    {
        Vec<LegalIO> l;
        l.pushBack({1, 1});
        l.pushBack({2, 2});
        return l.detachData();
    }
};

class RecordingHandler final : public IComponentHandler
{
public:
    std::atomic<int32_t> refs{1};
    std::vector<std::pair<char, ParamID>> calls;
    std::vector<int32> restarts;
    tresult NEMRA_VST3_API queryInterface(const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 NEMRA_VST3_API addRef() override { return uint32(++refs); }
    uint32 NEMRA_VST3_API release() override { return uint32(--refs); }
    tresult NEMRA_VST3_API beginEdit(ParamID id) override
    {
        calls.push_back({'b', id});
        return kResultOk;
    }
    tresult NEMRA_VST3_API performEdit(ParamID id, ParamValue) override
    {
        calls.push_back({'p', id});
        return kResultOk;
    }
    tresult NEMRA_VST3_API endEdit(ParamID id) override
    {
        calls.push_back({'e', id});
        return kResultOk;
    }
    tresult NEMRA_VST3_API restartComponent(int32 flags) override
    {
        restarts.push_back(flags);
        return kResultOk;
    }
};

class HostApp final : public IHostApplication
{
public:
    std::u16string name;
    std::atomic<int32_t> refs{1};
    tresult NEMRA_VST3_API queryInterface(const TUID iid, void** obj) override
    {
        if (iidIHostApplication.matches(iid))
        {
            ++refs;
            *obj = static_cast<IHostApplication*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 NEMRA_VST3_API addRef() override { return uint32(++refs); }
    uint32 NEMRA_VST3_API release() override { return uint32(--refs); }
    tresult NEMRA_VST3_API getName(TChar* out) override
    {
        std::memset(out, 0, 256);
        std::memcpy(out, name.data(), std::min<size_t>(name.size(), 128) * 2);
        return kResultOk;
    }
    tresult NEMRA_VST3_API createInstance(TUID, TUID, void**) override { return kNoInterface; }
};

struct Vst3ClientTest : ::testing::Test
{
    SpyClient* spy = makeClient<SpyClient>();
    VST3Client* plugin = mallocNew<VST3Client>(spy);
    RecordingHandler handler;

    // A test whose host lets go of the instance itself sets plugin to null.
    void TearDown() override
    {
        if (plugin != nullptr)
        {
            EXPECT_EQ(plugin->release(), 0u);
        }
    }

    void setup(double rate, int maxBlock, int32 sampleSize = kSample32)
    {
        ProcessSetup s{kRealtime, sampleSize, maxBlock, rate};
        plugin->setupProcessing(&s);
    }

    // One block through ProcessData with planar buffers.
    tresult run(std::vector<float*> in, std::vector<float*> out, int frames, IParameterChanges* changes = nullptr,
                ProcessContext* context = nullptr)
    {
        AudioBusBuffers inBus{}, outBus{};
        inBus.numChannels = int32(in.size());
        inBus.channelBuffers32 = in.data();
        outBus.numChannels = int32(out.size());
        outBus.channelBuffers32 = out.data();
        ProcessData d{};
        d.symbolicSampleSize = kSample32;
        d.numSamples = frames;
        d.numInputs = in.empty() ? 0 : 1;
        d.numOutputs = out.empty() ? 0 : 1;
        d.inputs = in.empty() ? nullptr : &inBus;
        d.outputs = out.empty() ? nullptr : &outBus;
        d.inputParameterChanges = changes;
        d.processContext = context;
        return plugin->process(&d);
    }
};

TEST_F(Vst3ClientTest, FirstProcessResetsAndProcessingOffNever)
{
    plugin->initialize(nullptr);
    setup(48000, 256);
    std::vector<float> l(256, 1.0f), r(256, 1.0f), ol(256), orr(256);
    run({l.data(), r.data()}, {ol.data(), orr.data()}, 256);
    EXPECT_EQ(spy->resets, 1);
    EXPECT_EQ(spy->lastRate, 48000.0);
    EXPECT_EQ(spy->lastMaxFrames, 256);
    EXPECT_EQ(spy->lastIns, 2);
    EXPECT_EQ(ol[10], 0.5f);
    plugin->setProcessing(0);
    run({l.data(), r.data()}, {ol.data(), orr.data()}, 256);
    EXPECT_EQ(spy->resets, 1);
    plugin->setProcessing(1);
    run({l.data(), r.data()}, {ol.data(), orr.data()}, 256);
    EXPECT_EQ(spy->resets, 2);
    // A change of channel count between blocks resets too.
    run({l.data()}, {ol.data()}, 256);
    EXPECT_EQ(spy->resets, 3);
    EXPECT_EQ(spy->lastIns, 1);
}

TEST_F(Vst3ClientTest, SixtyFourBitSetupIsRefusedButStored)
{
    setup(96000, 128, kSample64);
    ProcessSetup s{kRealtime, kSample64, 128, 96000};
    EXPECT_EQ(plugin->setupProcessing(&s), kResultFalse);
    EXPECT_EQ(plugin->canProcessSampleSize(kSample64), kResultFalse);
    EXPECT_EQ(plugin->canProcessSampleSize(kSample32), kResultOk);
    std::vector<float> a(64, 1.0f), o(64);
    run({a.data()}, {o.data()}, 64);
    EXPECT_EQ(spy->lastRate, 96000.0);
    EXPECT_EQ(spy->lastMaxFrames, 128);
    ProcessSetup bad{kRealtime, kSample32, 128, 0.0};
    EXPECT_EQ(plugin->setupProcessing(&bad), kInvalidArgument);
    EXPECT_EQ(plugin->setupProcessing(nullptr), kInvalidArgument);
}

TEST_F(Vst3ClientTest, LatencyRestartIsOwedNotAskedInsideTheCall)
{
    // The host hears of it after setupProcessing has returned (the host tests count the deliveries).
    plugin->setComponentHandler(&handler);
    plugin->initialize(nullptr);
    setup(44100.0, 512);
    EXPECT_TRUE(handler.restarts.empty());
    EXPECT_EQ(plugin->pendingRestarts(), kLatencyChanged);
    setup(48000.0, 512);
    EXPECT_EQ(plugin->getLatencySamples(), 480u);
    EXPECT_EQ(plugin->getTailSamples(), 24000u);
    plugin->terminate();
    EXPECT_EQ(plugin->pendingRestarts(), 0);
    EXPECT_TRUE(handler.restarts.empty());
    EXPECT_EQ(handler.refs, 1);
}

TEST_F(Vst3ClientTest, BusArrangements)
{
    plugin->initialize(nullptr);
    SpeakerArrangement stereo = kStereo, mono = kMono, left = 1, five = 0x1F;
    struct Case
    {
        SpeakerArrangement* in;
        int32 nIn;
        SpeakerArrangement* out;
        int32 nOut;
        tresult expected;
    } cases[] = {
        {&stereo, 1, &stereo, 1, kResultOk}, {&mono, 1, &mono, 1, kResultOk},    {&left, 1, &mono, 1, kResultOk},
        {&mono, 1, &stereo, 1, kResultFalse}, {&five, 1, &five, 1, kResultFalse}, {&stereo, -1, &stereo, 1, kInvalidArgument},
        {&stereo, 2, &stereo, 1, kResultFalse}, {&stereo, 0, &stereo, 0, kResultFalse},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plugin->setBusArrangements(c.in, c.nIn, c.out, c.nOut), c.expected) << c.nIn << " " << *c.in;
    plugin->setBusArrangements(&mono, 1, &mono, 1);
    SpeakerArrangement arr = 0;
    EXPECT_EQ(plugin->getBusArrangement(kOutput, 0, &arr), kResultOk);
    EXPECT_EQ(arr, kMono);
    BusInfo info{};
    EXPECT_EQ(plugin->getBusInfo(kAudio, kInput, 0, &info), kResultOk);
    EXPECT_EQ(info.channelCount, 1);
    EXPECT_EQ(plugin->getBusArrangement(kOutput, 1, &arr), kInvalidArgument);
    EXPECT_EQ(plugin->getBusArrangement(kInput, -1, &arr), kInvalidArgument);
    EXPECT_EQ(plugin->getBusInfo(kAudio, kInput, 1, &info), kResultFalse);
    EXPECT_EQ(plugin->getBusInfo(2, kInput, 0, &info), kInvalidArgument);
    EXPECT_EQ(plugin->getBusCount(kEvent, kInput), 0);
    // initialize brings the default arrangement back.
    plugin->initialize(nullptr);
    plugin->getBusArrangement(kOutput, 0, &arr);
    EXPECT_EQ(arr, kStereo);
}

TEST_F(Vst3ClientTest, StateStreamAndBypass)
{
    plugin->initialize(nullptr);
    plugin->setParamNormalized(0, 0.75);
    plugin->setParamNormalized(998, 1.0);
    MemStream saved;
    ASSERT_EQ(plugin->getState(&saved), kResultOk);
    ASSERT_EQ(saved.bytes.size(), 2u + 24u + 8u);
    EXPECT_EQ(saved.bytes[0], 0);
    EXPECT_EQ(saved.bytes[1], 1);

    plugin->setParamNormalized(0, 0.1);
    plugin->setParamNormalized(998, 0.0);
    saved.pos = 0;
    EXPECT_EQ(plugin->setState(&saved), kResultOk);
    EXPECT_TRUE(plugin->bypassed());
    EXPECT_DOUBLE_EQ(plugin->getParamNormalized(0), 0.75);

    // A first byte of 1 is refused and changes nothing.
    MemStream v1({1, 0, 0x0B, 0x20, 0xBA, 0x92});
    EXPECT_EQ(plugin->setState(&v1), kResultFalse);
    EXPECT_TRUE(plugin->bypassed());
    // 00 00 and a refused chunk: nothing changes, bypass included.
    MemStream bad({0, 0, 0x0B, 0x20, 0xBA, 0x93, 0, 0, 0, 0});
    EXPECT_EQ(plugin->setState(&bad), kResultFalse);
    EXPECT_TRUE(plugin->bypassed());
    // A stream that claims more bytes than it has is refused, never read as zeros.
    MemStream shortStream(saved.bytes);
    shortStream.claimedExtra = 40;
    plugin->setParamNormalized(0, 0.3);
    EXPECT_EQ(plugin->setState(&shortStream), kResultFalse);
    EXPECT_NEAR(plugin->getParamNormalized(0), 0.3, 1e-12);
    MemStream headerOnly({0, 1});
    EXPECT_EQ(plugin->setState(&headerOnly), kResultFalse);
}

TEST_F(Vst3ClientTest, BypassDelaysInputsByTheLatencyAndSilencesExtraOutputs)
{
    plugin->initialize(nullptr);
    setup(4410, 64); // the spy's latency: rate / 100 = 44 frames
    plugin->setParamNormalized(998, 1.0);
    std::vector<float> in(128), o0(128, 7.0f), o1(128, 7.0f);
    for (int i = 0; i < 128; ++i)
        in[size_t(i)] = float(i + 1);
    int before = spy->processCalls;
    run({in.data()}, {o0.data(), o1.data()}, 64);
    run({in.data() + 64}, {o0.data() + 64, o1.data() + 64}, 64);
    EXPECT_EQ(spy->processCalls, before + 2); // the client runs on under the bypass
    for (size_t i = 0; i < 128; ++i)
        EXPECT_EQ(o0[i], i < 44 ? 0.0f : in[i - 44]) << i;
    EXPECT_EQ(o1, std::vector<float>(128, 0.0f));
}

TEST_F(Vst3ClientTest, MissingHostPointersReadSilenceAndWriteNowhere)
{
    plugin->initialize(nullptr);
    setup(44100, 64);
    std::vector<float> r(64, 1.0f), ol(64, 7.0f);
    run({nullptr, r.data()}, {ol.data(), nullptr}, 64);
    EXPECT_EQ(spy->processCalls, 1);
    EXPECT_EQ(ol, std::vector<float>(64, 0.0f));
}

TEST_F(Vst3ClientTest, HostSizesAreChecked)
{
    plugin->initialize(nullptr);
    std::vector<float> a(9000, 1.0f), b(9000, 1.0f), c(9000, 1.0f), oa(9000), ob(9000), oc(9000);
    // Before any set-up: the block itself gives the size.
    EXPECT_EQ(run({a.data(), b.data()}, {oa.data(), ob.data()}, 100), kResultOk);
    EXPECT_EQ(spy->lastMaxFrames, 100);
    EXPECT_EQ(oa[99], 0.5f);
    setup(44100, 256);
    run({a.data(), b.data()}, {oa.data(), ob.data()}, 256);
    // Longer than announced: the copies grow; slices stay within the client's limit.
    run({a.data(), b.data()}, {oa.data(), ob.data()}, 8191);
    EXPECT_LE(spy->maxFramesSeen, 512);
    EXPECT_EQ(oa[8190], 0.5f);
    // Negative and zero frame counts: no audio, no reset.
    oa[0] = 3.0f;
    run({a.data(), b.data()}, {oa.data(), ob.data()}, -5);
    run({a.data(), b.data()}, {oa.data(), ob.data()}, 0);
    EXPECT_EQ(oa[0], 3.0f);
    // More channels than the widest layout: clamped.
    run({a.data(), b.data(), c.data()}, {oa.data(), ob.data(), oc.data()}, 256);
    EXPECT_EQ(spy->lastIns, 2);
    // No input channels with frames: the client reads silence.
    run({}, {oa.data(), ob.data()}, 256);
    EXPECT_EQ(spy->lastIns, 0);
    EXPECT_EQ(oa[5], 0.0f);
    // A null ProcessData is survived.
    EXPECT_EQ(plugin->process(nullptr), kResultOk);
}

TEST_F(Vst3ClientTest, LargeBlockBeforeSetupResetsTheClientForIt)
{
    // A client without a frame limit of its own must be reset for the longer block.
    plugin->initialize(nullptr);
    setup(44100, 64);
    std::vector<float> a(4096, 1.0f), o(4096);
    run({a.data()}, {o.data()}, 64);
    run({a.data()}, {o.data()}, 400);
    EXPECT_EQ(spy->lastMaxFrames, 400);
    EXPECT_EQ(o[399], 0.5f);
}

class Changes final : public IParameterChanges
{
public:
    struct Q final : IParamValueQueue
    {
        ParamID id;
        std::vector<double> v;
        tresult NEMRA_VST3_API queryInterface(const TUID, void**) override { return kNoInterface; }
        uint32 NEMRA_VST3_API addRef() override { return 1; }
        uint32 NEMRA_VST3_API release() override { return 1; }
        ParamID NEMRA_VST3_API getParameterId() override { return id; }
        int32 NEMRA_VST3_API getPointCount() override { return int32(v.size()); }
        tresult NEMRA_VST3_API getPoint(int32 i, int32* o, ParamValue* x) override
        {
            *o = 0;
            *x = v[size_t(i)];
            return kResultOk;
        }
        tresult NEMRA_VST3_API addPoint(int32, ParamValue, int32*) override { return kResultFalse; }
    };
    std::vector<Q> queues;
    void add(ParamID id, std::vector<double> v)
    {
        Q q;
        q.id = id;
        q.v = std::move(v);
        queues.push_back(q);
    }
    tresult NEMRA_VST3_API queryInterface(const TUID, void**) override { return kNoInterface; }
    uint32 NEMRA_VST3_API addRef() override { return 1; }
    uint32 NEMRA_VST3_API release() override { return 1; }
    int32 NEMRA_VST3_API getParameterCount() override { return int32(queues.size()); }
    IParamValueQueue* NEMRA_VST3_API getParameterData(int32 i) override
    {
        return i >= 0 && size_t(i) < queues.size() ? &queues[size_t(i)] : nullptr;
    }
    IParamValueQueue* NEMRA_VST3_API addParameterData(const ParamID*, int32*) override { return nullptr; }
};

TEST_F(Vst3ClientTest, ParameterQueuesAndFlush)
{
    plugin->initialize(nullptr);
    setup(44100, 64);
    std::vector<float> a(64, 1.0f), o(64);
    run({a.data()}, {o.data()}, 64);
    int resets = spy->resets;
    Changes changes;
    changes.add(998, {0.9, 0.2});
    changes.add(0, {0.1, 1.0});
    changes.add(999, {1.0});
    changes.add(12345, {0.5});
    // A flush: 0 frames and no buses.
    ProcessData d{};
    d.inputParameterChanges = &changes;
    plugin->process(&d);
    EXPECT_EQ(spy->resets, resets);
    EXPECT_FALSE(plugin->bypassed());
    EXPECT_EQ(spy->bank()->currentPresetIndex(), 2);
    // The preset (applied after parameter 0 in queue order) set parameter 0 to its own value.
    EXPECT_DOUBLE_EQ(plugin->getParamNormalized(0), 0.5);
    Changes nan;
    nan.add(999, {std::numeric_limits<double>::quiet_NaN()});
    run({a.data()}, {o.data()}, 64, &nan);
    EXPECT_EQ(spy->bank()->currentPresetIndex(), 2); // refused
}

// A host that picks a preset on the controller sends the same change to one of the processor's next
// blocks. Until then some hosts hold their copy of the values from before the pick and may write it
// back to the controller (reading a parameter flushes it). While a pick waits for its echo (the first
// two process calls that begin after it), a preset change from a queue loads the preset as stored; from
// the third call on it stores the live values first, as any preset change does.
TEST_F(Vst3ClientTest, TheProcessorsEchoOfAPickLoadsThePresetAsStored)
{
    constexpr int kNone = -1;
    struct Case
    {
        const char* name;
        std::vector<int> picks;      // presets picked on the controller, in order
        bool duringCall;             // the picks come while a process call runs, after it began
        double writtenBack;          // the host's old value of parameter 0 written back after the picks, or -1
        std::vector<int> calls;      // the preset each following call's queue changes to, or kNone
        double editedBefore;         // parameter 0 set on the controller just before the last call, or -1
        std::array<float, 3> stored; // parameter 0 of each preset afterwards
        float live;                  // parameter 0 afterwards; the last preset of `calls` is current
    };
    // The presets hold 0, 0.25 and 0.5; the user's edit of the first one is 0.9.
    const Case cases[] = {
        {"stale write-back, the echo in the first call", {2}, false, 0.9, {2}, -1, {0.9f, 0.25f, 0.5f}, 0.5f},
        {"the echo alone", {2}, false, -1, {2}, -1, {0.9f, 0.25f, 0.5f}, 0.5f},
        {"the echo in the second call, the last that takes it: an edit just before is lost", {2}, false, 0.9,
         {kNone, 2}, 0.8, {0.9f, 0.25f, 0.5f}, 0.5f},
        {"the third call takes no echo: the edit just before is kept", {2}, false, -1, {kNone, kNone, 2}, 0.8,
         {0.9f, 0.25f, 0.8f}, 0.8f},
        {"the call running at the pick does not count", {2}, true, 0.9, {kNone, 2}, -1, {0.9f, 0.25f, 0.5f}, 0.5f},
        {"two quick picks, stale write-back, the echoes in consecutive calls", {1, 2}, false, 0.9, {1, 2}, -1,
         {0.9f, 0.25f, 0.5f}, 0.5f},
        {"two quick picks, the echoes a call later", {1, 2}, false, 0.9, {kNone, 1, 2}, -1, {0.9f, 0.25f, 0.5f}, 0.5f},
        {"two quick picks, one echo of the last", {1, 2}, false, 0.9, {2}, -1, {0.9f, 0.25f, 0.5f}, 0.5f},
    };
    auto normalized = [](int preset) { return double(preset) / 2.0; };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (&c != cases) // a fresh instance for each case; the last goes at the fixture's end
        {
            EXPECT_EQ(plugin->release(), 0u);
            spy = makeClient<SpyClient>();
            plugin = mallocNew<VST3Client>(spy);
        }
        plugin->initialize(nullptr);
        setup(44100, 64);
        std::vector<float> a(64, 1.0f), o(64);
        run({a.data()}, {o.data()}, 64);
        ASSERT_EQ(plugin->setParamNormalized(0, 0.9), kResultOk); // the user's edit of the first preset
        auto pick = [&] {
            for (int p : c.picks)
                ASSERT_EQ(plugin->setParamNormalized(999, normalized(p)), kResultOk);
            if (c.writtenBack >= 0)
                plugin->setParamNormalized(0, c.writtenBack);
        };
        if (c.duringCall)
        {
            spy->duringProcess = pick;
            run({a.data()}, {o.data()}, 64);
            spy->duringProcess = nullptr;
        }
        else
            pick();
        for (size_t i = 0; i < c.calls.size(); ++i)
        {
            if (i + 1 == c.calls.size() && c.editedBefore >= 0)
                plugin->setParamNormalized(0, c.editedBefore);
            Changes queued;
            if (c.calls[i] != kNone)
                queued.add(999, {normalized(c.calls[i])});
            run({a.data()}, {o.data()}, 64, &queued);
        }
        PresetBank* bank = spy->bank();
        EXPECT_EQ(bank->currentPresetIndex(), c.calls.back());
        EXPECT_FLOAT_EQ(float(plugin->getParamNormalized(0)), c.live);
        for (int p = 0; p < 3; ++p)
            EXPECT_FLOAT_EQ(bank->presetAt(p)->normalizedValue(0), c.stored[size_t(p)]) << "preset " << p;
    }
}

// Picks are counted without end: the pick that turns the count over keeps its echo.
TEST_F(Vst3ClientTest, APickKeepsItsEchoWhereThePickCountTurnsOver)
{
    plugin->initialize(nullptr);
    setup(44100, 64);
    std::vector<float> a(64, 1.0f), o(64);
    Changes third, first;
    third.add(999, {1.0});
    first.add(999, {0.0});
    plugin->setParamNormalized(0, 0.3); // the user's edit of "First"
    plugin->setParamNormalized(999, 1.0);
    run({a.data()}, {o.data()}, 64, &third);
    plugin->setParamNormalized(0, 0.9); // the user's edit of "Third"
    plugin->setPresetPickCountForTest(std::numeric_limits<uint64_t>::max());
    plugin->setParamNormalized(999, 0.0);
    plugin->setParamNormalized(0, 0.9); // the host's stale copy
    run({a.data()}, {o.data()}, 64, &first);
    PresetBank* bank = spy->bank();
    EXPECT_EQ(bank->currentPresetIndex(), 0);
    EXPECT_FLOAT_EQ(float(plugin->getParamNormalized(0)), 0.3f);
    EXPECT_FLOAT_EQ(bank->presetAt(0)->normalizedValue(0), 0.3f);
    EXPECT_FLOAT_EQ(bank->presetAt(2)->normalizedValue(0), 0.9f);
}

TEST_F(Vst3ClientTest, TransportFromContextOrOwnCount)
{
    plugin->initialize(nullptr);
    setup(44100, 64);
    std::vector<float> a(64, 1.0f), o(64);
    run({a.data()}, {o.data()}, 64);
    EXPECT_EQ(spy->lastInfo.positionInSamples, 64); // counts its own blocks, starting at one block
    ProcessContext ctx{};
    ctx.state = kPlaying | kTempoValid;
    ctx.tempo = 93.0;
    ctx.projectTimeSamples = 1000;
    run({a.data()}, {o.data()}, 64, nullptr, &ctx);
    EXPECT_EQ(spy->lastInfo.positionInSamples, 1000);
    EXPECT_EQ(spy->lastInfo.bpm, 93.0);
    EXPECT_TRUE(spy->lastInfo.playing);
    ctx.state = 0;
    ctx.tempo = 10.0;
    run({a.data()}, {o.data()}, 64, nullptr, &ctx);
    EXPECT_EQ(spy->lastInfo.bpm, 93.0);
    EXPECT_FALSE(spy->lastInfo.playing);
}

std::string text(const TChar* t)
{
    std::string s;
    for (int i = 0; i < 128 && t[i] != 0; ++i)
        s.push_back(char(t[i]));
    return s;
}

TEST_F(Vst3ClientTest, ParameterTableAndConversions)
{
    EXPECT_EQ(plugin->getParameterCount(), 4);
    ParameterInfo info{};
    ASSERT_EQ(plugin->getParameterInfo(0, &info), kResultOk);
    EXPECT_EQ(info.id, 998u);
    EXPECT_EQ(text(info.title), "Bypass");
    EXPECT_EQ(info.flags, kCanAutomate | kIsList | kIsBypass);
    ASSERT_EQ(plugin->getParameterInfo(1, &info), kResultOk);
    EXPECT_EQ(info.id, 999u);
    EXPECT_EQ(info.stepCount, 2);
    EXPECT_EQ(info.flags & kIsProgramChange, kIsProgramChange);
    ASSERT_EQ(plugin->getParameterInfo(2, &info), kResultOk);
    EXPECT_EQ(info.id, 0u);
    EXPECT_EQ(text(info.units), "dB");
    EXPECT_DOUBLE_EQ(info.defaultNormalizedValue, 0.5);
    EXPECT_EQ(plugin->getParameterInfo(4, &info), kResultFalse);
    EXPECT_EQ(plugin->getParameterInfo(-1, &info), kResultFalse);

    TChar t[128];
    plugin->getParamStringByValue(998, 0.49, t);
    EXPECT_EQ(text(t), "No");
    plugin->getParamStringByValue(998, 0.5, t);
    EXPECT_EQ(text(t), "Yes");
    plugin->getParamStringByValue(999, 1.0, t);
    EXPECT_EQ(text(t), "Third");
    EXPECT_EQ(plugin->getParamStringByValue(999, 1.0, nullptr), kResultFalse);
    EXPECT_EQ(plugin->getParamStringByValue(2, 0.5, t), kResultFalse);
    EXPECT_EQ(plugin->getParamStringByValue(1, 0.7, t), kResultOk);
    EXPECT_EQ(text(t), "yes");

    const TChar yes[] = {u'n', u'o', 0};
    ParamValue v = -1;
    EXPECT_EQ(plugin->getParamValueByString(1, const_cast<TChar*>(yes), &v), kResultOk);
    EXPECT_EQ(v, 0.0);
    EXPECT_EQ(plugin->getParamValueByString(998, const_cast<TChar*>(yes), &v), kResultFalse);
    EXPECT_EQ(plugin->getParamValueByString(999, const_cast<TChar*>(yes), &v), kResultFalse);

    EXPECT_EQ(plugin->normalizedParamToPlain(998, 0.6), 1.0);
    EXPECT_EQ(plugin->normalizedParamToPlain(998, 0.4), 0.0);
    EXPECT_EQ(plugin->normalizedParamToPlain(999, 0.7), 2.0);
    EXPECT_EQ(plugin->plainParamToNormalized(999, 1.0), 0.5);
    EXPECT_EQ(plugin->plainParamToNormalized(77, 1.0), 0.0);
    EXPECT_EQ(plugin->normalizedParamToPlain(0, 0.3), 0.3);
    EXPECT_EQ(plugin->setParamNormalized(5, 0.3), kResultFalse);
    EXPECT_EQ(plugin->setParamNormalized(999, -3.0), kResultOk);
    EXPECT_EQ(spy->bank()->currentPresetIndex(), 0);
    EXPECT_EQ(plugin->setKnobMode(kLinearMode), kResultOk);
    EXPECT_EQ(plugin->setKnobMode(kCircularMode), kResultFalse);
}

TEST_F(Vst3ClientTest, UnitsAndProgramList)
{
    UnitInfo unit{};
    ASSERT_EQ(plugin->getUnitInfo(0, &unit), kResultOk);
    EXPECT_EQ(unit.parentUnitId, -1);
    EXPECT_EQ(unit.programListId, 999);
    EXPECT_EQ(text(unit.name), "Root Unit");
    EXPECT_EQ(plugin->getUnitInfo(1, &unit), kResultFalse);
    ProgramListInfo list{};
    ASSERT_EQ(plugin->getProgramListInfo(0, &list), kResultOk);
    EXPECT_EQ(list.programCount, 3);
    EXPECT_EQ(text(list.name), "Factory Presets");
    TChar name[128];
    EXPECT_EQ(plugin->getProgramName(999, 1, name), kResultOk);
    EXPECT_EQ(text(name), "Second");
    EXPECT_EQ(plugin->getProgramName(999, 3, name), kResultFalse);
    EXPECT_EQ(plugin->getProgramName(998, 0, name), kResultFalse);
    EXPECT_EQ(plugin->selectUnit(0), kResultOk);
    EXPECT_EQ(plugin->selectUnit(1), kResultFalse);
}

TEST_F(Vst3ClientTest, HostNameAndEditsThroughTheHandler)
{
    HostApp app;
    app.name = std::u16string(200, u'x');
    app.name.replace(0, 6, u"reaper");
    app.name[10] = 0x00E9;
    plugin->initialize(&app);
    EXPECT_EQ(std::strlen(plugin->hostName()), 127u);
    EXPECT_EQ(plugin->hostName()[10], '?');
    EXPECT_EQ(plugin->daw(), DAW::Reaper);
    EXPECT_EQ(spy->hostCommands()->getDAW(), DAW::Reaper);

    EXPECT_EQ(plugin->setComponentHandler(&handler), kResultOk);
    EXPECT_EQ(plugin->setComponentHandler(&handler), kResultOk);
    EXPECT_EQ(handler.refs, 2);
    spy->param(0)->beginParamEdit();
    static_cast<FloatParameter*>(spy->param(0))->setFromGUINormalized(0.3);
    spy->param(0)->endParamEdit();
    EXPECT_EQ(handler.calls, (std::vector<std::pair<char, ParamID>>{{'b', 0}, {'p', 0}, {'e', 0}}));
    plugin->setComponentHandler(nullptr);
    EXPECT_EQ(handler.refs, 1);
    plugin->terminate();
    EXPECT_EQ(app.refs, 1);
}

// A handler that a host deletes once terminate has returned: performEdit holds until the test lets it
// go, or terminates the instance itself; calls made after the deletion are counted.
class SlowHandler final : public IComponentHandler
{
public:
    std::atomic<int32_t> refs{1};
    std::atomic<bool> inside{false}, letGo{false}, deleted{false};
    std::atomic<int> lateCalls{0};
    VST3Client* terminateInside = nullptr;

    void touch()
    {
        if (deleted.load())
            ++lateCalls;
    }
    tresult NEMRA_VST3_API queryInterface(const TUID, void** obj) override
    {
        touch();
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 NEMRA_VST3_API addRef() override
    {
        touch();
        return uint32(++refs);
    }
    uint32 NEMRA_VST3_API release() override
    {
        touch();
        return uint32(--refs);
    }
    tresult NEMRA_VST3_API beginEdit(ParamID) override
    {
        touch();
        return kResultOk;
    }
    tresult NEMRA_VST3_API performEdit(ParamID, ParamValue) override
    {
        touch();
        inside = true;
        if (terminateInside != nullptr)
            terminateInside->terminate();
        for (int i = 0; i < 10000 && !letGo.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        touch();
        return kResultOk;
    }
    tresult NEMRA_VST3_API endEdit(ParamID) override
    {
        touch();
        return kResultOk;
    }
    tresult NEMRA_VST3_API restartComponent(int32) override
    {
        touch();
        return kResultOk;
    }
};

// An edit made in the editor on its own thread while the host terminates the instance on another:
// terminate returns only once the call into the handler has returned and the handler has its
// reference back, so that a host may delete the handler then. A host that terminates from inside
// the handler's own call, on the editor's thread, is not kept waiting for itself.
TEST_F(Vst3ClientTest, NothingReachesTheHandlerAfterTerminateReturns)
{
    auto edit = [this] {
        auto* p = static_cast<FloatParameter*>(spy->param(0));
        p->beginParamEdit();
        p->setFromGUINormalized(0.3f);
        p->endParamEdit();
    };

    SlowHandler other;
    plugin->initialize(nullptr);
    ASSERT_EQ(plugin->setComponentHandler(&other), kResultOk);
    std::thread editor(edit);
    while (!other.inside.load())
        std::this_thread::yield();
    std::atomic<bool> returned{false};
    std::thread host([&] {
        plugin->terminate();
        other.deleted = true;
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned.load()) << "terminate returned while the handler was still being called";
    other.letGo = true;
    host.join();
    editor.join();
    EXPECT_EQ(other.lateCalls.load(), 0);
    EXPECT_EQ(other.refs.load(), 1);

    SlowHandler same;
    same.terminateInside = plugin;
    same.letGo = true;
    plugin->initialize(nullptr);
    ASSERT_EQ(plugin->setComponentHandler(&same), kResultOk);
    std::thread own(edit);
    own.join();
    EXPECT_EQ(same.refs.load(), 1);
}

// Terminate waits for the calls that had the handler when it began, and for no call that began after:
// such a call finds no handler, so that steady edits on other threads never hold terminate up.
TEST_F(Vst3ClientTest, TerminateWaitsOnlyForCallsThatHadTheHandler)
{
    SlowHandler slow;
    plugin->initialize(nullptr);
    ASSERT_EQ(plugin->setComponentHandler(&slow), kResultOk);
    std::thread editor([this] { spy->hostCommands()->paramAutomate(0, 0.3f); });
    while (!slow.inside.load())
        std::this_thread::yield();
    std::atomic<bool> returned{false};
    std::thread host([&] {
        plugin->terminate();
        returned = true;
    });
    while (plugin->componentHandler() != nullptr)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    // A call that began once terminate was waiting, and is still running when the old one returns.
    std::atomic<bool> lateInside{false}, lateGo{false};
    std::thread late([&] {
        VST3Client::HandlerCall call(*plugin);
        EXPECT_EQ(call.handler(), nullptr);
        lateInside = true;
        while (!lateGo.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!lateInside.load())
        std::this_thread::yield();
    EXPECT_FALSE(returned.load()) << "terminate returned while the handler was still being called";
    slow.letGo = true;
    for (int i = 0; i < 2000 && !returned.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(returned.load()) << "terminate waited for a call that began after it";
    lateGo = true;
    late.join();
    host.join();
    editor.join();
    EXPECT_EQ(slow.refs.load(), 1);
}

// A host that terminates the instance and lets go of its last reference from inside a call into its
// handler: the call returns into a live instance, which goes once the call has given the handler back.
class DroppingHandler final : public IComponentHandler
{
public:
    std::atomic<int32_t> refs{1};
    char dropIn = 0; // 'b' beginEdit, 'p' performEdit, 'e' endEdit
    VST3Client* plugin = nullptr;

    void maybeDrop(char kind)
    {
        if (kind != dropIn || plugin == nullptr)
            return;
        plugin->terminate();
        plugin->release();
        plugin = nullptr;
    }
    tresult NEMRA_VST3_API queryInterface(const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 NEMRA_VST3_API addRef() override { return uint32(++refs); }
    uint32 NEMRA_VST3_API release() override { return uint32(--refs); }
    tresult NEMRA_VST3_API beginEdit(ParamID) override
    {
        maybeDrop('b');
        return kResultOk;
    }
    tresult NEMRA_VST3_API performEdit(ParamID, ParamValue) override
    {
        maybeDrop('p');
        return kResultOk;
    }
    tresult NEMRA_VST3_API endEdit(ParamID) override
    {
        maybeDrop('e');
        return kResultOk;
    }
    tresult NEMRA_VST3_API restartComponent(int32) override { return kResultOk; }
};

TEST_F(Vst3ClientTest, AHostMayDropTheInstanceInsideAnyCallIntoItsHandler)
{
    for (char kind : {'b', 'p', 'e'})
    {
        SCOPED_TRACE(kind);
        if (plugin == nullptr)
        {
            spy = makeClient<SpyClient>();
            plugin = mallocNew<VST3Client>(spy);
        }
        bool gone = false;
        spy->gone = &gone;
        DroppingHandler dropping;
        dropping.dropIn = kind;
        dropping.plugin = plugin;
        plugin->initialize(nullptr);
        ASSERT_EQ(plugin->setComponentHandler(&dropping), kResultOk);
        // The calls an edit in the editor makes; the instance is gone after the one that drops it.
        IHostCommand* host = spy->hostCommands();
        if (kind == 'b')
            host->beginParamEdit(0);
        else if (kind == 'p')
            host->paramAutomate(0, 0.3f);
        else
            host->endParamEdit(0);
        EXPECT_EQ(dropping.plugin, nullptr);
        EXPECT_TRUE(gone);
        EXPECT_EQ(dropping.refs.load(), 1);
        plugin = nullptr;
    }
}

TEST_F(Vst3ClientTest, InterfacesAndReferences)
{
    void* obj = nullptr;
    for (const Uid* iid : {&iidIComponent, &iidIAudioProcessor, &iidIEditController, &iidIEditController2,
                           &iidIUnitInfo, &iidIPluginBase, &iidFUnknown})
    {
        ASSERT_EQ(plugin->queryInterface(iid->data(), &obj), kResultOk);
        ASSERT_NE(obj, nullptr);
        EXPECT_EQ(static_cast<FUnknown*>(obj)->release(), 1u);
    }
    EXPECT_EQ(plugin->queryInterface(iidIPlugView.data(), &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(plugin->queryInterface(iidIComponent.data(), nullptr), kInvalidArgument);
    // The component's and the controller's state calls are different entries.
    MemStream s;
    EXPECT_EQ(plugin->controllerView()->getState(&s), kNotImplemented);
    EXPECT_EQ(plugin->componentView()->getState(&s), kResultOk);
    IPlugView* view = plugin->controllerView()->createView("editor");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->release(), 0u);
    EXPECT_EQ(plugin->controllerView()->createView("other"), nullptr);
}

TEST_F(Vst3ClientTest, ProcessOnAnotherThread)
{
    plugin->initialize(nullptr);
    setup(44100, 128);
    plugin->setProcessing(1);
    std::vector<float> a(128, 1.0f), o(128);
    std::thread audio([&] {
        for (int i = 0; i < 200; ++i)
            run({a.data()}, {o.data()}, 1 + i % 128);
    });
    for (int i = 0; i < 200; ++i)
    {
        plugin->setParamNormalized(0, (i % 10) / 10.0);
        plugin->getParamNormalized(0);
        plugin->setParamNormalized(998, 0.0);
    }
    audio.join();
    EXPECT_EQ(o[0], 0.5f);
}

} // namespace
} // namespace nemra::vst3
