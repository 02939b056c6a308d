// The Audio Unit's connection, fast-dispatch, text and layout properties, driven through
// nemraAUEntryPoint by the stand-in host; upstream units reached through the stand-in Component
// Manager.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../../vst3host/tests/hostchecks.h"
#include "main.h"
#include "nemra/core/nogc.h"
#include "infocase.h"
#include "unit.h"
#include "random.h"

extern "C" void SetComponentInstanceStorage(const void* instance, void* handle);

namespace {

using auhost::Host;
using auhost::Unit;
namespace scope = auhost::scope;
namespace sel = auhost::selector;
using auhost::kUTF8;

// Takes a CFString handed to the host: its text, released.
std::string take(const void* string)
{
    return auhost::takeString(string, "<null>", "<unconvertible>");
}

struct Opened : ::testing::Test
{
    Unit unit{QUILTRA_AU_LIBRARY};
    void SetUp() override { ASSERT_TRUE(unit.open()); }
};

struct StringFromValue
{
    uint32_t paramID;
    const float* value;
    const void* outString;
};
struct NameInfo
{
    uint32_t id;
    int32_t desiredLength;
    const void* outName;
};
struct ValueFromString
{
    uint32_t paramID;
    const void* string;
    float outValue;
};

// Size, writability and status of every property added here, asked in each scope that matters.
TEST_F(Opened, PropertyTable)
{
    using Case = auhost::InfoCase;
    const Case cases[] = {
        {1, scope::global, 0, 0, 16, 1},      {1, scope::input, 0, 0, 16, 1},     {1, scope::output, 0, -10866, 0, 0},
        {5, scope::global, 14, 0, 8, 0},      {5, scope::input, 6, 0, 8, 0},      {5, scope::global, 7, 0, 8, 0},
        {5, scope::global, 4, -10877, 0, 0},  {16, scope::global, 1, 0, 8, 0},    {16, scope::global, 0, -10879, 0, 0},
        {16, scope::global, 7, -10879, 0, 0}, {16, scope::input, 1, -10866, 0, 0}, {16, scope::global, 20, -10877, 0, 0},
        {19, scope::global, 0, -10879, 0, 0}, {26, scope::global, 0, -10879, 0, 0}, {29, scope::global, 0, -10879, 0, 0},
        {30, scope::input, 0, 0, 8, 0},       {30, scope::output, 0, 0, 8, 0},    {30, scope::global, 0, -10866, 0, 0},
        {30, scope::output, 1, -10877, 0, 0}, {32, scope::global, 0, 0, 4, 1},    {32, scope::output, 0, -10866, 0, 0},
        {32, scope::input, 0, -10866, 0, 0},  {32, 3, 0, -10877, 0, 0},           {32, scope::global, 1, -10877, 0, 0},
        {33, scope::global, 0, 0, 24, 0},     {33, scope::input, 0, 0, 24, 0},    {34, scope::global, 0, 0, 16, 0},
        {35, scope::global, 0, 0, 16, 0},     {37, scope::global, 0, -10879, 0, 0}, {38, scope::global, 0, 0, 24, 0},
        {1000, scope::global, 0, -10879, 0, 0}, {1000, scope::input, 0, -10866, 0, 0},
    };
    for (const Case& c : cases)
    {
        auhost::expectInfo(unit, c);
    }
}

TEST_F(Opened, ValueNamesOnlyForIntegerParameters)
{
    const void* names = nullptr;
    ASSERT_EQ(unit.get(16, scope::global, 1, names), 0); // "Gain Mul."
    ASSERT_NE(names, nullptr);
    ASSERT_EQ(CFArrayGetCount(names), 3);
    const char* expected[] = {"x1", "x2", "x3"};
    for (long i = 0; i < 3; ++i)
    {
        char text[16] = {};
        ASSERT_TRUE(CFStringGetCString(CFArrayGetValueAtIndex(names, i), text, sizeof text, kUTF8));
        EXPECT_STREQ(text, expected[i]);
    }
    CFRelease(names);
    // A switch and a continuous parameter have none: size 0.
    for (uint32_t id : {0u, 7u})
    {
        uint32_t size = 99;
        EXPECT_EQ(unit.get(16, scope::global, id, names, &size), -10879);
        EXPECT_EQ(size, 0u);
    }
}

TEST_F(Opened, ParameterAndBusTexts)
{
    // Value to text: the given value, or the current one when none is given.
    const float half = 0.5f;
    StringFromValue sv{16, &half, nullptr}; // "Output"
    ASSERT_EQ(unit.get(33, scope::global, 0, sv), 0);
    const std::string atHalf = take(sv.outString);
    EXPECT_FALSE(atHalf.empty());
    ASSERT_EQ(unit.setParameter(16, 0.5f), 0);
    sv = {16, nullptr, nullptr};
    ASSERT_EQ(unit.get(33, scope::global, 0, sv), 0);
    EXPECT_EQ(take(sv.outString), atHalf);
    sv = {16, &half, nullptr};
    EXPECT_EQ(unit.get(33, scope::input, 0, sv), 0); // other scopes: nothing done
    EXPECT_EQ(sv.outString, nullptr);
    sv = {9999, &half, nullptr};
    EXPECT_EQ(unit.get(33, scope::global, 0, sv), -10878);

    // Text to value, back again.
    ValueFromString vs{16, CFStringCreateWithCString(nullptr, atHalf.c_str(), kUTF8), -1.0f};
    ASSERT_EQ(unit.get(38, scope::global, 0, vs), 0);
    EXPECT_NEAR(vs.outValue, 0.5f, 0.01f); // the text has one decimal
    CFRelease(vs.string);
    vs = {1, CFStringCreateWithCString(nullptr, "x3", kUTF8), -1.0f};
    ASSERT_EQ(unit.get(38, scope::global, 0, vs), 0);
    EXPECT_EQ(vs.outValue, 1.0f);
    CFRelease(vs.string);
    // A text of more UTF-8 bytes than UTF-16 units (each micro sign is two bytes, one unit) converts
    // in full: it reads as its leading number.
    float plain = -1.0f;
    for (const char* text : {"6.0", "6.0 \xC2\xB5\xC2\xB5\xC2\xB5\xC2\xB5"})
    {
        vs = {16, CFStringCreateWithCString(nullptr, text, kUTF8), -1.0f};
        ASSERT_EQ(unit.get(38, scope::global, 0, vs), 0) << text;
        CFRelease(vs.string);
        if (plain < 0.0f)
            plain = vs.outValue;
        EXPECT_EQ(vs.outValue, plain) << text;
    }
    EXPECT_GT(plain, 0.5f);
    // Texts that are no value are refused.
    for (const char* bad : {"\xE2\x88\x92\xE2\x88\x92\xE2\x88\x92 dB", "loud", ""})
    {
        vs = {16, CFStringCreateWithCString(nullptr, bad, kUTF8), -1.0f};
        EXPECT_EQ(unit.get(38, scope::global, 0, vs), -10879) << bad;
        EXPECT_EQ(vs.outValue, -1.0f);
        CFRelease(vs.string);
    }
    vs = {16, nullptr, -1.0f};
    EXPECT_EQ(unit.get(38, scope::global, 0, vs), -10879);
    vs = {9999, nullptr, -1.0f};
    EXPECT_EQ(unit.get(38, scope::global, 0, vs), -10878);

    // Names cut to the length asked for; -1, other negatives and longer lengths give the whole name.
    struct NameCase
    {
        int32_t length;
        const char* name;
    };
    for (NameCase c : {NameCase{-1, "Detector Bass"}, {-7, "Detector Bass"}, {100, "Detector Bass"}, {8, "Detector"}, {0, ""}})
    {
        NameInfo n{6, c.length, nullptr};
        ASSERT_EQ(unit.get(34, scope::global, 0, n), 0);
        EXPECT_EQ(take(n.outName), c.name) << c.length;
    }
    NameInfo n{9999, -1, nullptr};
    EXPECT_EQ(unit.get(34, scope::global, 0, n), -10878);

    // One clump.
    n = {1, -1, nullptr};
    ASSERT_EQ(unit.get(35, scope::global, 0, n), 0);
    EXPECT_EQ(take(n.outName), "All params");
    for (uint32_t clump : {0u, 0xFFFFFFFFu})
    {
        n = {clump, -1, nullptr};
        EXPECT_EQ(unit.get(35, scope::global, 0, n), -10850);
    }

    // Bus names and the output layout tag.
    const void* name = nullptr;
    ASSERT_EQ(unit.get(30, scope::input, 0, name), 0);
    EXPECT_EQ(take(name), "input #0");
    ASSERT_EQ(unit.get(30, scope::output, 0, name), 0);
    EXPECT_EQ(take(name), "output #0");
    uint32_t tag = 0;
    ASSERT_EQ(unit.get(32, scope::global, 0, tag), 0);
    EXPECT_EQ(tag, (101u << 16) | 2u);

    // Offline rendering is accepted and changes nothing.
    EXPECT_EQ(unit.set(37, scope::global, 0, 1u), 0);
}

// The fast-dispatch procedures behave as the selectors.
TEST_F(Opened, FastDispatchProcedures)
{
    using GetProc = int32_t (*)(void*, uint32_t, uint32_t, uint32_t, float*);
    using SetProc = int32_t (*)(void*, uint32_t, uint32_t, uint32_t, float, uint32_t);
    using RenderProc = int32_t (*)(void*, uint32_t*, const auhost::AudioTimeStamp*, uint32_t, uint32_t,
                                   auhost::AudioBufferList2*);
    void* procs[3] = {};
    const uint32_t selectors[3] = {6, 7, 14};
    for (uint32_t i = 0; i < 3; ++i)
        ASSERT_EQ(unit.get(5, scope::global, selectors[i], procs[i]), 0);
    auto getProc = reinterpret_cast<GetProc>(procs[0]);
    auto setProc = reinterpret_cast<SetProc>(procs[1]);
    auto renderProc = reinterpret_cast<RenderProc>(procs[2]);

    ASSERT_EQ(setProc(unit.storage(), 3, 7, 9, 0.375f, 100), 0); // scope, element and offset ignored
    float v = -1.0f, viaSelector = -1.0f;
    ASSERT_EQ(getProc(unit.storage(), 3, 0, 0, &v), 0);
    ASSERT_EQ(unit.getParameter(3, viaSelector), 0);
    EXPECT_EQ(v, viaSelector);
    EXPECT_NEAR(v, 0.375f, 1e-6f);
    EXPECT_EQ(setProc(unit.storage(), 20, 0, 0, 0.5f, 0), -10878);
    EXPECT_EQ(getProc(unit.storage(), 20, 0, 0, &v), -10878);

    // The render procedure gives what the render selector gives for the same input.
    Unit twin{QUILTRA_AU_LIBRARY};
    ASSERT_TRUE(twin.open());
    ASSERT_EQ(twin.setParameter(3, 0.375f), 0);
    auhost::PlanarSource source{{std::vector<float>(1024), std::vector<float>(1024)}};
    for (size_t i = 0; i < 1024; ++i)
        source.channels[0][i] = source.channels[1][i] = std::sin(0.05f * static_cast<float>(i)) * (i % 300 < 20 ? 1.0f : 0.1f);
    for (Unit* u : {&unit, &twin})
        ASSERT_EQ(u->set(23, scope::input, 0, source.callbackRecord()), 0);
    std::vector<float> a[2] = {std::vector<float>(256), std::vector<float>(256)};
    std::vector<float> b[2] = {std::vector<float>(256), std::vector<float>(256)};
    for (uint32_t k = 0; k < 4; ++k)
    {
        auhost::AudioBufferList2 list{2, {{1, 1024, a[0].data()}, {1, 1024, a[1].data()}}};
        auhost::AudioTimeStamp t{};
        t.mSampleTime = 256.0 * k;
        t.mFlags = 1;
        uint32_t flags = 0;
        ASSERT_EQ(renderProc(unit.storage(), &flags, &t, 0, 256, &list), 0);
        float* outs[2] = {b[0].data(), b[1].data()};
        ASSERT_EQ(twin.render(256.0 * k, 256, outs, 2), 0);
        EXPECT_EQ(a[0], b[0]) << "block " << k;
        EXPECT_EQ(a[1], b[1]) << "block " << k;
    }
}

// Channel counts are checked against the legal layouts (1 in 1 out, 2 in 2 out); the other side
// binds only once the unit is initialised.
TEST_F(Opened, LegalChannelLayouts)
{
    const auto mono = Unit::format(1, 44100.0), stereo = Unit::format(2, 44100.0);
    auhost::AudioStreamBasicDescription f{};
    EXPECT_EQ(unit.set(8, scope::output, 0, stereo), 0);
    EXPECT_EQ(unit.set(8, scope::input, 0, mono), 0); // not initialised: any legal input count
    EXPECT_EQ(unit.set(8, scope::input, 0, stereo), 0);
    ASSERT_EQ(unit.call(sel::initialize, {}), 0);
    EXPECT_EQ(unit.set(8, scope::input, 0, mono), -10879); // no layout 1 in, 2 out
    ASSERT_EQ(unit.get(8, scope::input, 0, f), 0);
    EXPECT_EQ(f.mChannelsPerFrame, 2u);
    EXPECT_EQ(unit.set(8, scope::output, 0, mono), -10879);
    EXPECT_EQ(unit.set(8, scope::input, 0, stereo), 0);
    ASSERT_EQ(unit.call(sel::uninitialize, {}), 0);
    EXPECT_EQ(unit.set(8, scope::input, 0, mono), 0);
    EXPECT_EQ(unit.set(8, scope::output, 0, mono), 0);
    ASSERT_EQ(unit.call(sel::initialize, {}), 0);
    EXPECT_EQ(unit.set(8, scope::output, 0, stereo), -10879);
    EXPECT_EQ(unit.set(8, scope::output, 0, mono), 0);
}

// ---- Connections

// A source unit of the test's own: a component entry that answers the stream format, its fast render
// procedure and the render selector, counting which render path it was reached through.
struct Source
{
    double rate = 48000.0;
    uint32_t channels = 2;
    bool formatRefused = false;
    bool offersFastRender = true;
    int selectorRenders = 0;
    int fastRenders = 0;
    long instanceRecord = 0;

    static void fill(uint32_t frames, auhost::AudioBufferList2* list, const auhost::AudioTimeStamp* t)
    {
        for (uint32_t b = 0; b < list->mNumberBuffers; ++b)
            for (uint32_t i = 0; i < frames; ++i)
                static_cast<float*>(list->mBuffers[b].mData)[i] =
                    0.5f * std::sin(0.02f * static_cast<float>(t->mSampleTime + i) + static_cast<float>(b));
    }
    static int32_t fastRender(void* storage, uint32_t*, const auhost::AudioTimeStamp* t, uint32_t, uint32_t frames,
                              auhost::AudioBufferList2* list)
    {
        ++static_cast<Source*>(storage)->fastRenders;
        fill(frames, list, t);
        return 0;
    }
    static int32_t entry(const uint8_t* block, void* storage)
    {
        int16_t what;
        std::memcpy(&what, block + 2, 2);
        uint64_t w[5];
        std::memcpy(w, block + 16, sizeof w);
        auto* self = static_cast<Source*>(storage);
        if (what == sel::getProperty && w[0] == 8 && w[1] == scope::output)
        {
            if (self->formatRefused)
                return -10877;
            const auto f = Unit::format(self->channels, self->rate);
            std::memcpy(reinterpret_cast<void*>(w[3]), &f, sizeof f);
            *reinterpret_cast<uint32_t*>(w[4]) = sizeof f;
            return 0;
        }
        if (what == sel::getProperty && w[0] == 5 && w[2] == 14 && self->offersFastRender)
        {
            auto proc = &fastRender;
            std::memcpy(reinterpret_cast<void*>(w[3]), &proc, sizeof proc);
            *reinterpret_cast<uint32_t*>(w[4]) = sizeof proc;
            return 0;
        }
        if (what == sel::render)
        {
            ++self->selectorRenders;
            fill(static_cast<uint32_t>(w[3]), reinterpret_cast<auhost::AudioBufferList2*>(w[4]),
                 reinterpret_cast<const auhost::AudioTimeStamp*>(w[1]));
            return 0;
        }
        return -10879;
    }
    // Opened through the stand-in Component Manager, which hands the entry this record as storage.
    void* open()
    {
        ::SetComponentInstanceStorage(&instanceRecord, this);
        standin::coreservices::registerInstance(&instanceRecord, &entry);
        return &instanceRecord;
    }
    ~Source() { standin::coreservices::registerInstance(&instanceRecord, nullptr); }
};

struct Heard
{
    std::vector<uint32_t> ids;
};
void listener(void* refCon, void*, uint32_t id, uint32_t, uint32_t)
{
    static_cast<Heard*>(refCon)->ids.push_back(id);
}

std::vector<float> renderBlocks(Unit& unit, uint32_t blocks, uint32_t frames)
{
    std::vector<float> all;
    std::vector<float> l(frames), r(frames);
    for (uint32_t k = 0; k < blocks; ++k)
    {
        float* outs[2] = {l.data(), r.data()};
        if (unit.render(static_cast<double>(k) * frames, frames, outs, 2) != 0)
            return {};
        all.insert(all.end(), l.begin(), l.end());
        all.insert(all.end(), r.begin(), r.end());
    }
    return all;
}

TEST_F(Opened, ConnectionTakesTheSourceFormatAndItsRenderProcedure)
{
    Source source;
    void* sourceUnit = source.open();
    Heard heard;
    for (uint32_t id : {1u, 8u})
        ASSERT_EQ(unit.call(10, {id, Host::w(reinterpret_cast<void*>(&listener)), Host::w(&heard)}), 0);

    auhost::AudioUnitConnection c{sourceUnit, 0, 0};
    EXPECT_EQ(unit.set(1, scope::output, 0, c), -10866);
    c.destInputNumber = 1;
    EXPECT_EQ(unit.set(1, scope::input, 0, c), -10877);
    EXPECT_TRUE(heard.ids.empty());
    c.destInputNumber = 0;
    ASSERT_EQ(unit.set(1, scope::input, 0, c), 0);
    EXPECT_EQ(heard.ids, (std::vector<uint32_t>{8, 1})); // the nested format set, then the connection
    double rate = 0.0;
    ASSERT_EQ(unit.get(2, scope::global, 0, rate), 0);
    EXPECT_EQ(rate, 48000.0);

    std::vector<float> out = renderBlocks(unit, 3, 256);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(source.fastRenders, 3);
    EXPECT_EQ(source.selectorRenders, 0);

    // Without a fast procedure the pull goes through the Component Manager, with the same result.
    Source plain;
    plain.offersFastRender = false;
    Unit other{QUILTRA_AU_LIBRARY};
    ASSERT_TRUE(other.open());
    ASSERT_EQ(other.set(1, scope::global, 0, auhost::AudioUnitConnection{plain.open(), 0, 0}), 0);
    EXPECT_EQ(renderBlocks(other, 3, 256), out);
    EXPECT_EQ(plain.selectorRenders, 3);
    EXPECT_EQ(plain.fastRenders, 0);
}

TEST_F(Opened, FailedConnectionLeavesTheBusEmpty)
{
    // Connected to a source that refuses its format: refused, and the earlier callback is gone.
    auhost::PlanarSource input{{std::vector<float>(512, 0.25f), std::vector<float>(512, 0.25f)}};
    ASSERT_EQ(unit.set(23, scope::input, 0, input.callbackRecord()), 0);
    ASSERT_EQ(unit.set(21, scope::global, 0, 1u), 0); // bypass: the output is the input, one latency late
    std::vector<float> out = renderBlocks(unit, 4, 256);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[6 * 256], 0.25f); // the fourth block's left channel

    EXPECT_EQ(unit.set(1, scope::input, 0, auhost::AudioUnitConnection{unit.instance(), 0, 0}), -10879);
    Source refusing;
    refusing.formatRefused = true;
    EXPECT_EQ(unit.set(1, scope::input, 0, auhost::AudioUnitConnection{refusing.open(), 0, 0}), -10879);
    // A mono source into a stereo-only initialised unit is refused by the layout check.
    Source mono;
    mono.channels = 1;
    ASSERT_EQ(unit.set(8, scope::output, 0, Unit::format(2, 44100.0)), 0);
    ASSERT_EQ(unit.call(sel::initialize, {}), 0);
    EXPECT_EQ(unit.set(1, scope::input, 0, auhost::AudioUnitConnection{mono.open(), 0, 0}), -10879);

    // Nothing is pulled any more: bypass copies no input (the pull pointers are cleared).
    const int pulls = input.pulls;
    out = renderBlocks(unit, 1, 256);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(input.pulls, pulls);
    EXPECT_EQ(refusing.selectorRenders + refusing.fastRenders + mono.selectorRenders + mono.fastRenders, 0);
}

// A chain of two effect units pulls as the host's callback would feed the second one: the output is
// the same, bit for bit.
TEST_F(Opened, ChainedUnitsEqualTheCallbackPath)
{
    auhost::PlanarSource drums{{std::vector<float>(4096), std::vector<float>(4096)}};
    testsupport::Lcg lcg(99);
    for (auto& ch : drums.channels)
        for (size_t i = 0; i < ch.size(); ++i)
            ch[i] = (i % 1000 < 30 ? 0.9f : 0.05f) * lcg.bipolar();
    // First unit of the chain, fed by the host's callback; the second pulls from it.
    Unit first{QUILTRA_AU_LIBRARY};
    ASSERT_TRUE(first.open());
    ASSERT_EQ(first.set(23, scope::input, 0, drums.callbackRecord()), 0);
    ASSERT_EQ(first.setParameter(0, 0.9f), 0);
    ASSERT_EQ(unit.setParameter(16, 0.7f), 0);
    ASSERT_EQ(unit.set(1, scope::input, 0, auhost::AudioUnitConnection{first.instance(), 0, 0}), 0);
    const std::vector<float> chained = renderBlocks(unit, 16, 256);
    ASSERT_FALSE(chained.empty());

    // The same two settings, the first unit rendered by the host and handed to the second by callback.
    Unit a{QUILTRA_AU_LIBRARY}, b{QUILTRA_AU_LIBRARY};
    ASSERT_TRUE(a.open() && b.open());
    auhost::PlanarSource drums2{drums.channels};
    ASSERT_EQ(a.set(23, scope::input, 0, drums2.callbackRecord()), 0);
    ASSERT_EQ(a.setParameter(0, 0.9f), 0);
    ASSERT_EQ(b.setParameter(16, 0.7f), 0);
    auhost::PlanarSource middle{{std::vector<float>(4096), std::vector<float>(4096)}};
    ASSERT_EQ(b.set(23, scope::input, 0, middle.callbackRecord()), 0);
    std::vector<float> l(256), r(256), expected;
    for (uint32_t k = 0; k < 16; ++k)
    {
        float* outs[2] = {middle.channels[0].data() + 256 * k, middle.channels[1].data() + 256 * k};
        ASSERT_EQ(a.render(256.0 * k, 256, outs, 2), 0);
        float* finals[2] = {l.data(), r.data()};
        ASSERT_EQ(b.render(256.0 * k, 256, finals, 2), 0);
        expected.insert(expected.end(), l.begin(), l.end());
        expected.insert(expected.end(), r.begin(), r.end());
    }
    ASSERT_EQ(chained.size(), expected.size());
    EXPECT_EQ(std::memcmp(chained.data(), expected.data(), chained.size() * 4), 0);
    float loudest = 0.0f;
    for (float s : chained)
        loudest = std::max(loudest, std::fabs(s));
    EXPECT_GT(loudest, 0.01f);
}


// Property 21: the bypassed output is the input one latency ago and the effect runs on underneath, so
// both switches are in time and seamless; the latency the host reads (property 12) never changes.
TEST(AURender, BypassStaysInTimeWithTheLatency)
{
    std::vector<std::unique_ptr<Unit>> units;
    auto make = [&units]() -> vh::BlockRenderer {
        units.push_back(std::make_unique<Unit>(QUILTRA_AU_LIBRARY));
        Unit* unit = units.back().get();
        auto source = std::make_shared<auhost::PlanarSource>();
        EXPECT_TRUE(unit->open());
        EXPECT_EQ(unit->set(23, scope::input, 0, source->callbackRecord()), 0);
        EXPECT_EQ(unit->call(sel::initialize, {}), 0);
        auto at = std::make_shared<size_t>(0);
        return [unit, source, at](float* const* in, float* const* out, int channels, int frames, bool bypass) {
            EXPECT_EQ(unit->set(21, scope::global, 0, uint32_t(bypass ? 1 : 0)), 0);
            source->channels.resize(size_t(channels));
            for (int c = 0; c < channels; ++c)
                source->channels[size_t(c)].insert(source->channels[size_t(c)].end(), in[c], in[c] + frames);
            EXPECT_EQ(unit->render(double(*at), uint32_t(frames), out, uint32_t(channels)), 0);
            *at += size_t(frames);
            double seconds = -1.0;
            EXPECT_EQ(unit->get(12, scope::global, 0, seconds), 0);
            return int(std::lround(seconds * 44100.0));
        };
    };
    vh::Planar input(2, std::vector<float>(40000));
    testsupport::Lcg lcg(3);
    for (size_t i = 0; i < input[0].size(); ++i)
    {
        const float s = (i % 4410 < 200 ? 0.8f : 0.1f) * lcg.bipolar();
        input[0][i] = s;
        input[1][i] = -0.5f * s;
    }
    vh::checkBypassInTime(make, input, vh::bypassSchedules());
}

// A host thread that leaves flush-to-zero off and rounds toward zero: the square wave and the denormal
// DC after it give the bits of the engine under the plug-in's own words (as the VST2 callbacks run
// it), no denormal reaches the output, and the caller's words come back exactly.
TEST_F(Opened, RenderIgnoresTheCallersFloatingPointState)
{
    const vh::Planar input = vh::squareThenDenormal(2, 44100.0);
    const size_t frames = input[0].size();
    constexpr int kBlock = 512;
    vh::Planar expected(2, std::vector<float>(frames));
    vh::withCallerWords(0x9FFF, 0x037F, [&] {
        auto* direct = nemra::makeClient<quiltra::QuiltraClient>();
        direct->resetFromHost(44100.0, 1024, 2, 2);
        for (size_t at = 0; at < frames; at += kBlock)
        {
            const int n = int(std::min<size_t>(kBlock, frames - at));
            std::vector<float> l(input[0].begin() + long(at), input[0].begin() + long(at) + n);
            std::vector<float> r(input[1].begin() + long(at), input[1].begin() + long(at) + n);
            float* ins[2] = {l.data(), r.data()};
            float* outs[2] = {expected[0].data() + at, expected[1].data() + at};
            direct->processAudioFromHost(ins, outs, n, nemra::TimeInfo{});
        }
        nemra::destroyAndFree(direct);
    });

    auhost::PlanarSource source{input};
    ASSERT_EQ(unit.set(23, scope::input, 0, source.callbackRecord()), 0);
    ASSERT_EQ(unit.call(sel::initialize, {}), 0);
    vh::Planar got(2, std::vector<float>(frames));
    EXPECT_TRUE(vh::withCallerWords(vh::kHostileSSE, vh::kHostileFPU, [&] {
        for (size_t at = 0; at < frames; at += kBlock)
        {
            const uint32_t n = uint32_t(std::min<size_t>(kBlock, frames - at));
            float* outs[2] = {got[0].data() + at, got[1].data() + at};
            ASSERT_EQ(unit.render(double(at), n, outs, 2), 0);
        }
    }));
    EXPECT_TRUE(vh::sameBits(got, expected));
    EXPECT_FALSE(vh::anyDenormal(got));
}
} // namespace

// ---- The stand-in host as a tool: its render equals the VST3 host's render, file for file.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace {

struct ToolRun
{
    int status;
    std::string out, err;
};

ToolRun runTool(const std::string& tool, const std::string& args)
{
    mkdir(QUILTRA_RENDERS, 0755);
    // Tests run in parallel processes: each keeps its own capture files.
    const std::string base = std::string(QUILTRA_RENDERS) + "/tool-" + std::to_string(getpid());
    const std::string out = base + ".out", err = base + ".err";
    const int r = std::system(("'" + tool + "' " + args + " >'" + out + "' 2>'" + err + "'").c_str());
    auto slurp = [](const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    };
    ToolRun run{WIFEXITED(r) ? WEXITSTATUS(r) : -1, slurp(out), slurp(err)};
    std::remove(out.c_str());
    std::remove(err.c_str());
    return run;
}

std::string fileBytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string renders(const std::string& name)
{
    return std::string(QUILTRA_RENDERS) + "/" + name;
}

// Renders one input through both hosts with the settings given to each; the two files must be equal.
void expectSameRender(const std::string& input, const std::string& name, const std::string& auArgs,
                      const std::string& vst3Args)
{
    const std::string au = renders(name + "-au.wav"), vst3 = renders(name + "-vst3.wav");
    std::remove(au.c_str());
    std::remove(vst3.c_str());
    const ToolRun a = runTool(AUHOST_TOOL, "render '" QUILTRA_AU_LIBRARY "' '" + input + "' '" + au + "' " + auArgs);
    ASSERT_EQ(a.status, 0) << a.err;
    const ToolRun v = runTool(VST3HOST_TOOL, "render '" QUILTRA_VST3_BUNDLE "' '" + input + "' '" + vst3 + "' " + vst3Args);
    ASSERT_EQ(v.status, 0) << v.err;
    const std::string ab = fileBytes(au), vb = fileBytes(vst3);
    ASSERT_GT(ab.size(), 1000u) << name;
    EXPECT_TRUE(ab == vb) << name << ": " << au << " differs from " << vst3;
    // The same frames, latency and levels are reported.
    EXPECT_EQ(a.out.substr(0, a.out.find("  wrote")), v.out.substr(0, v.out.find("  wrote"))) << name;
}

TEST(AuhostTool, RendersTheDrumLoopAsTheVst3HostDoes)
{
    expectSameRender(QUILTRA_DRUMLOOP, "default", "", "");
    // Parameters by index and by name, blocks longer than the announced maximum, the raw stream.
    expectSameRender(QUILTRA_DRUMLOOP, "params", "--param 0=0.9 --param Output=0.7 --param 'Gain Mul.=1' --block 300 --max-block 256",
                     "--param 0=0.9 --param 16=0.7 --param 1=1 --block 300 --max-block 256");
    expectSameRender(QUILTRA_DRUMLOOP, "raw", "--raw --block 64 --param Weighting=0", "--raw --block 64 --param 5=0");

    // A mono input: the unit runs one channel in and one out.
    std::vector<float> mono(20000);
    testsupport::Lcg lcg(7);
    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = (i % 5000 < 40 ? 0.8f : 0.03f) * lcg.bipolar();
    const std::string raw = renders("mono.f32");
    std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(mono.data()), std::streamsize(mono.size() * 4));
    expectSameRender(raw, "mono", "--channels 1 --rate 48000 --param 17=0.5", "--channels 1 --rate 48000 --param 17=0.5");
}

TEST(AuhostTool, FactoryPresetRendersAsInTheVst3Host)
{
    const ToolRun info = runTool(AUHOST_TOOL, "info '" QUILTRA_AU_LIBRARY "'");
    ASSERT_EQ(info.status, 0) << info.err;
    if (info.out.find("\n0 presets:") != std::string::npos)
        GTEST_SKIP() << "this unit lists no factory presets";
    expectSameRender(QUILTRA_DRUMLOOP, "preset", "--preset 'More Dynamics' --param 0=0.2",
                     "--preset 'More Dynamics' --param 0=0.2");
}

TEST(AuhostTool, RefusalsAndExitStatuses)
{
    const std::string lib = "'" QUILTRA_AU_LIBRARY "' ", in = "'" QUILTRA_DRUMLOOP "' ";
    const std::string out = renders("refused.wav");
    struct Case
    {
        std::string args;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {"", 2, "usage:"},
        {"play " + lib, 2, "unknown command \"play\""},
        {"info", 2, "usage: auhost info <library>"},
        {"render " + lib + in + "'" + out + "' --block 0", 2, "--block"},
        {"render " + lib + in + "'" + out + "' --param Gain=2", 2, "--param Gain"},
        {"render " + lib + in + "'" + out + "' --param Gain", 2, "is not NAME=VALUE"},
        {"render " + lib + in + "'" + out + "' --param Loudness=0.5", 2, "no parameter \"Loudness\""},
        {"render " + lib + in + "'" + out + "' --param 20=0.5", 2, "no parameter \"20\""},
        {"render " + lib + in + "'" + out + "' --preset Nowhere", 2, "no preset \"Nowhere\""},
        {"render " + lib + in + "'" + renders("x.ogg") + "'", 2, ".wav"},
        {"render " + lib + "'" + renders("missing.wav") + "' '" + out + "'", 1, "missing.wav"},
        {"info '" + renders("missing.so") + "'", 1, "missing.so"},
    };
    for (const Case& c : cases)
    {
        std::remove(out.c_str());
        const ToolRun r = runTool(AUHOST_TOOL, c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
        struct stat st;
        EXPECT_NE(stat(out.c_str(), &st), 0) << c.args << ": wrote a file";
    }
    const ToolRun help = runTool(AUHOST_TOOL, "help");
    EXPECT_EQ(help.status, 0);
    for (const char* option : {"--preset", "--param", "--block", "--max-block", "--raw", "--channels", "--rate"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

} // namespace
