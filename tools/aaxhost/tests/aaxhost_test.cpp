// Host-level tests: the built AAX library is loaded through its exports and driven as an AAX host
// drives it, with the stand-in host's own declarations. Every test ends by checking that the library
// gave back every reference to the host's objects and says it can be unloaded.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include "../../vst3host/host.h"
#include "../../vst3host/tests/hostchecks.h"
#include "planar.h"
#include "../host.h"
#include "hosttool.h"

namespace ah {
namespace {

using vh::BadPresetValue;
using vh::badPresetValues;
using vh::BlockRenderer;
using vh::bypassSchedules;
using vh::checkBypassInTime;
using vh::kHostileFPU;
using vh::kHostileSSE;
using vh::Planar;
using vh::squareThenDenormal;
using vh::withCallerWords;
using vh::anyDenormal;

// The bundle path comes from the build, and every Session and Library here is opened through it.
const char* const kBundle = QUILTRA_AAX_BUNDLE;

// Bursts of a falling sawtooth with sharp onsets and exponential tails.
Planar burstSignal(int channels, size_t frames, double rate)
{
    // The period is a tenth of a second, for example 4410 frames at 44100 Hz; because t restarts
    // every period, the decay exp(-30t) restarts too, giving a sharp onset on a 220 Hz sawtooth,
    // plus a small sine. Channel 0 gets the signal and every other channel gets it at -0.5 times.
    Planar out(static_cast<size_t>(channels), std::vector<float>(frames));
    const size_t period = size_t(rate * 0.1);
    for (size_t i = 0; i < frames; ++i)
    {
        const double t = double(i % period) / rate;
        const double saw = std::fmod(double(i) * 220.0 / rate, 1.0) * 2.0 - 1.0;
        const double s = 0.7 * saw * std::exp(-t * 30.0) + 0.05 * std::sin(double(i) * 0.01);
        for (int c = 0; c < channels; ++c)
            out[size_t(c)][i] = float(c == 0 ? s : -0.5 * s);
    }
    return out;
}

// Each value keeps only its low byte.
std::vector<uint8_t> bytesOf(std::initializer_list<int> list)
{
    std::vector<uint8_t> v;
    for (int b : list)
        v.push_back(uint8_t(b));
    return v;
}

// Reads four bytes most significant first; for example, the preset files start with 00 00 00 A0,
// which gives 160, their length.
uint32_t be32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// Reads four bytes least significant first, the order used by the chunk's header fields and its
// value count.
uint32_t le32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at + 3]) << 24 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 1]) << 8 | b[at];
}

class AAXHost : public ::testing::Test
{
protected:
    // A library that fails to load or start stops the test here, before its body runs.
    void SetUp() override
    {
        ASSERT_TRUE(session.library.ok()) << session.library.error;
        ASSERT_TRUE(session.start()) << session.error;
    }

    // After every test: all references returned and nothing alive.
    void TearDown() override
    {
        // Shutdown comes first so that the definition is released before the leftover references
        // are counted and the unload question is asked.
        session.shutdown();
        EXPECT_EQ(session.heldReferences(), std::vector<std::string>{});
        // canUnloadNow is only called through a library that loaded.
        if (session.library.ok())
        {
            EXPECT_EQ(session.library.canUnloadNow(), 0);
        }
    }

    // Each test gets its own session, loaded and started in SetUp.
    Session session{kBundle};
};

// The view a host hands to the editor: a real window on Windows (the editor opens its own window
// inside it), any address elsewhere (no window back-end there).
struct HostView
{
#ifdef _WIN32
    // The window is made visible and destroyed with the view, so an editor opened inside it goes
    // away at the end of the scope.
    HWND window = CreateWindowExW(0, L"STATIC", L"aax host view", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 700, 560,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ~HostView() { DestroyWindow(window); }
    void* native() { return window; }
#else
    // Any non-null address serves as the view where there is no window back-end.
    int placeholder = 0;
    void* native() { return &placeholder; }
#endif
};

// Uses a bare Library, with no session or start-up, to check the exports' fixed answers.
TEST(AAXExports, FixedAnswersOfTheEntryPoints)
{
    Library lib(bundleBinaryPath(kBundle));
    ASSERT_TRUE(lib.ok()) << lib.error;
    uint64_t sdk = 0;
    EXPECT_EQ(lib.getSDKVersion(&sdk), 0);
    EXPECT_EQ(sdk, 0x0000020300BF7318ull);
    // The out pointer is primed with a non-null address so the test can see that the call clears
    // it.
    void* out = &sdk;
    EXPECT_EQ(lib.getClassFactory(nullptr, &iid::Unknown, &iid::Unknown, &out), status::unimplemented);
    EXPECT_EQ(out, nullptr);
    out = &sdk;
    EXPECT_EQ(lib.registerComponent(nullptr, &iid::Unknown, &out), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(lib.canUnloadNow(), 0);
    // Start-up without a host, and shut-down without a start-up, change nothing.
    EXPECT_EQ(lib.startup(nullptr), 0);
    EXPECT_EQ(lib.shutdown(), 0);
    // Two shut-downs after one start-up both answer 0.
    EXPECT_EQ(lib.shutdown(), 0);
}

TEST_F(AAXHost, RecordedDescription)
{
    Collection& c = *session.collection;
    EXPECT_EQ(c.manufacturer, "Orvale");
    EXPECT_EQ(c.packageNames, std::vector<std::string>{"Quiltra"});
    EXPECT_EQ(c.packageVersions, std::vector<uint32_t>{1});
    ASSERT_EQ(c.effects.size(), 1u);
    EXPECT_EQ(c.effects[0].first, "example.orvale.quiltra.aax");
    EffectDescriptor& e = *c.effects[0].second;
    EXPECT_EQ(e.names, std::vector<std::string>{"Quiltra"});
    EXPECT_EQ(e.categories, std::vector<uint32_t>{0x0002});
    ASSERT_EQ(e.procs.size(), 2u);
    EXPECT_EQ(e.procs[0].second, 0);
    EXPECT_EQ(e.procs[1].second, 1);
    EXPECT_NE(e.procs[0].first, nullptr);
    EXPECT_NE(e.procs[1].first, nullptr);
    ASSERT_EQ(e.components.size(), 2u);

    // The layouts are one and two channels, with their stems; the stems are the values
    // componentFor matches against properties 51 and 52.
    const int layouts[2] = {1, 2};
    const int32_t stems[2] = {0x1, 0x10002};
    for (int k = 0; k < 2; ++k)
    {
        SCOPED_TRACE(k);
        ComponentDescriptor& comp = *e.components[size_t(k)];
        std::vector<std::string> order;
        for (auto& f : comp.fields)
            order.push_back(f.what + " " + std::to_string(f.field) + " " + std::to_string(f.a) + " " + std::to_string(f.b) + " " + f.name);
        // Fields 3, 4, 6 and 7 are private data of sizes 4, 4, 8 and 4; these are the slots
        // Instance::resetFields backs with memory, and field 6 is passed to the process procedure
        // as its private data.
        EXPECT_EQ(order, (std::vector<std::string>{"privateData 4 4 0 ", "privateData 3 4 0 ", "midiNode 5 3 65535 Transport",
                                                    "audioIn 0 0 0 ", "audioOut 1 0 0 ", "bufferLength 2 0 0 ",
                                                    "privateData 6 8 0 ", "privateData 7 4 0 "}));
        ASSERT_EQ(comp.processes.size(), 1u);
        const ProcessRegistration& p = comp.processes[0];
        EXPECT_NE(p.procedure, nullptr);
        EXPECT_EQ(p.instanceInit, nullptr);
        EXPECT_EQ(p.background, nullptr);
        ASSERT_NE(p.properties, nullptr);
        // The digit '1' or '2' of the layout goes into properties 13 and 14.
        const char io = char('0' + layouts[k]);
        // Packs four characters into one 32-bit value, first character in the highest byte.
        auto code = [](char a, char b, char c, char d) {
            return int32_t(uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 | uint8_t(d));
        };
        const std::vector<std::pair<int32_t, int32_t>> expected = {
            {56, 606}, {51, stems[k]}, {52, stems[k]}, {60, 1}, {11, code('O', 'r', 'v', 'l')}, {12, code('Q', 'l', 't', 'r')},
            {13, code('Q', 'l', io, io)}, {14, code('Q', 'm', io, io)}, {118, 1}};
        EXPECT_EQ(p.properties->properties, expected);
    }
    EXPECT_NE(session.definition, nullptr);
}

// One run without the component-factory answer, and one without the plug-in definition; both
// registrations fail. ACFStartup succeeded, so shutdown() still has to call ACFShutdown.
TEST(AAXRegistration, HostsWithoutFactoryOrDefinitionAreRefused)
{
    for (int variant = 0; variant < 2; ++variant)
    {
        SCOPED_TRACE(variant);
        Versions v;
        if (variant == 0)
        {
            v.componentFactory = false;
        }
        else
        {
            v.pluginDefinition = false;
        }
        Session s(kBundle, v);
        ASSERT_TRUE(s.library.ok());
        EXPECT_FALSE(s.start());
        EXPECT_NE(s.registerStatus, 0);
        EXPECT_EQ(s.definition, nullptr);
        if (variant == 1)
        {
            EXPECT_EQ(s.registerStatus, status::nullObject);
        }
        s.shutdown();
        EXPECT_EQ(s.heldReferences(), std::vector<std::string>{});
        EXPECT_EQ(s.library.canUnloadNow(), 0);
    }
}

TEST_F(AAXHost, ParameterIdentifiersNamesAndSteps)
{
    Instance plugin(session, 2, 2, 44100.0f);
    ASSERT_TRUE(plugin.valid());
    ASSERT_EQ(plugin.initialize(), 0);
    // 21 parameters: the bypass at index 0, then identifiers "0" to "19" at indices 1 to 20.
    EXPECT_EQ(plugin.parameterCount(), 21);

    struct IdCase
    {
        int32_t index;
        const char* id;
        int32_t status;
    };
    for (const IdCase& c : {IdCase{0, "MasterBypassID", 0}, IdCase{1, "0", 0}, IdCase{20, "19", 0},
                            IdCase{21, "?", status::invalidParameterIndex}, IdCase{-1, "?", status::invalidParameterIndex}})
    {
        int32_t st = 1;
        EXPECT_EQ(plugin.idFromIndex(c.index, &st), c.id) << c.index;
        EXPECT_EQ(st, c.status) << c.index;
    }

    // Identifier parsing, through the parameter's name.
    struct NameCase
    {
        const char* id;
        const char* name;
    };
    for (const NameCase& c : {NameCase{"MasterBypassID", "Master Bypass"}, NameCase{"0", "Gain"}, NameCase{"05", "Weighting"},
                              NameCase{"+5", "Weighting"}, NameCase{" 5", "Weighting"}, NameCase{"19", "Dry Mix"}})
    {
        int32_t st = 1;
        EXPECT_EQ(plugin.name(c.id, &st), c.name) << c.id;
        EXPECT_EQ(st, 0) << c.id;
    }
    // Refused: empty, trailing characters or a trailing space, negative, 20 (one past the last),
    // values too large for 32 bits (4294967301 is 2^32 + 5, which wraps to 5 if truncated), and
    // the bypass identifier in lower case.
    for (const char* bad : {"", "5x", "-1", "20", "99999999999", "4294967301", "masterbypassid", "5 "})
    {
        int32_t st = 0;
        plugin.name(bad, &st);
        EXPECT_EQ(st, status::invalidParameterID) << '"' << bad << '"';
        plugin.get(bad, &st);
        EXPECT_EQ(st, status::invalidParameterID) << '"' << bad << '"';
        EXPECT_EQ(plugin.set(bad, 0.5), status::invalidParameterID) << '"' << bad << '"';
    }

    // Steps: bypass, enumerations by their value count, flags, continuous.
    struct StepCase
    {
        const char* id;
        int32_t steps;
    };
    // Continuous parameters report 2048 steps, while the bypass and flags report 2.
    for (const StepCase& c : {StepCase{"MasterBypassID", 2}, StepCase{"1", 3}, StepCase{"4", 2}, StepCase{"9", 6},
                              StepCase{"18", 9}, StepCase{"7", 2}, StepCase{"0", 2048}, StepCase{"19", 2048}})
        EXPECT_EQ(plugin.steps(c.id), c.steps) << c.id;

    // Name of a given length.
    HostString s("?");
    // A maximum length of one gives parameter 13's name as a single letter.
    EXPECT_EQ(call<int32_t>(plugin.params, ep::GetParameterNameOfLength, "13", static_cast<void*>(&s), int32_t(1)), 0);
    EXPECT_EQ(s.text, "L");
    EXPECT_EQ(call<int32_t>(plugin.params, ep::GetParameterNameOfLength, "MasterBypassID", static_cast<void*>(&s), int32_t(6)), 0);
    EXPECT_EQ(s.text, "Master");

    // Fixed answers.
    int32_t v = -1;
    EXPECT_EQ(call<int32_t>(plugin.params, ep::GetParameterIndex, "MasterBypassID", &v), 0);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(call<int32_t>(plugin.params, ep::GetParameterIndex, "19", &v), 0);
    EXPECT_EQ(v, 20);
    EXPECT_EQ(call<int32_t>(plugin.params, ep::GetParameterType, "1", &v), 0);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(call<int32_t>(plugin.params, ep::GetParameterType, "0", &v), 0);
    EXPECT_EQ(v, 1);
    uint8_t automatable = 0;
    EXPECT_EQ(call<int32_t>(plugin.params, ep::GetParameterIsAutomatable, "anything", &automatable), 0);
    EXPECT_EQ(automatable, 1);
    EXPECT_EQ(call<int32_t>(plugin.params, ep::SetParameterDefaultNormalizedValue, "0", 0.5), status::unimplemented);
    v = 5;
    // v is primed with 5 to show the unimplemented call still clears it to 0.
    EXPECT_EQ(call<int32_t>(plugin.params, ep::GetParameterValueInfo, "0", int32_t(0), &v), status::unimplemented);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(call<int32_t>(plugin.params, ep::GetParameter, "0", static_cast<void*>(nullptr)), status::invalidParameterID);
    HostString bypass("?");
    EXPECT_EQ(call<int32_t>(plugin.params, ep::GetMasterBypassParameter, static_cast<void*>(&bypass)), 0);
    EXPECT_EQ(bypass.text, "MasterBypassID");
}

TEST_F(AAXHost, ValuesTextsBypassAndChangeCount)
{
    Instance plugin(session, 2, 2, 44100.0f);
    ASSERT_EQ(plugin.initialize(), 0);
    // The automation delegate knows every effect parameter, not the bypass.
    EXPECT_EQ(plugin.delegate->registered.size(), 20u);
    EXPECT_EQ(plugin.delegate->registered.count("MasterBypassID"), 0u);
    EXPECT_EQ(plugin.delegate->registered.count("19"), 1u);

    // Each accepted set counts as a change, including one with an unchanged value, so two sets add
    // 2.
    const int32_t before = plugin.changes();
    EXPECT_EQ(plugin.set("17", 0.25), 0);
    EXPECT_DOUBLE_EQ(plugin.get("17"), 0.25);
    EXPECT_EQ(plugin.valueString("17"), "25");
    EXPECT_EQ(plugin.set("17", 0.25), 0); // the same value counts too
    EXPECT_EQ(plugin.changes(), before + 2);

    // Relative changes clamp into [0, 1].
    EXPECT_EQ(plugin.set("17", 0.9), 0);
    EXPECT_EQ(call<int32_t>(plugin.params, ep::SetParameterNormalizedRelative, "17", 0.3), 0);
    EXPECT_DOUBLE_EQ(plugin.get("17"), 1.0);
    EXPECT_EQ(call<int32_t>(plugin.params, ep::UpdateParameterNormalizedRelative, "17", -2.0), 0);
    EXPECT_DOUBLE_EQ(plugin.get("17"), 0.0);
    EXPECT_EQ(call<int32_t>(plugin.params, ep::UpdateParameterNormalizedValue, "17", 0.5, int32_t(3)), 0);
    EXPECT_DOUBLE_EQ(plugin.get("17"), 0.5);

    // Texts of values, and values of texts.
    EXPECT_EQ(plugin.stringFromValue("1", 1.0), "x3");
    // The bypass reads as on from 0.5 upward, so 0.49 is off.
    EXPECT_EQ(plugin.stringFromValue("MasterBypassID", 0.5), "on");
    EXPECT_EQ(plugin.stringFromValue("MasterBypassID", 1.0), "on");
    EXPECT_EQ(plugin.stringFromValue("MasterBypassID", 0.49), "off");
    int32_t st = 1;
    EXPECT_DOUBLE_EQ(plugin.valueFromString("1", "x2", &st), 0.5);
    EXPECT_EQ(st, 0);
    plugin.valueFromString("1", "x7", &st);
    EXPECT_EQ(st, status::invalidStringConversion);
    // Only the exact text "on" gives 1; different case, a trailing space, the empty text and "off"
    // all give 0, each with a success status.
    for (auto [text, value] : {std::pair<const char*, double>{"on", 1.0}, {"ON", 0.0}, {"on ", 0.0}, {"", 0.0}, {"off", 0.0}})
    {
        EXPECT_DOUBLE_EQ(plugin.valueFromString("MasterBypassID", text, &st), value) << '"' << text << '"';
        EXPECT_EQ(st, 0);
    }

    // The bypass: its value, its text, relative changes.
    EXPECT_DOUBLE_EQ(plugin.get("MasterBypassID"), 0.0);
    EXPECT_EQ(plugin.valueString("MasterBypassID"), "off");
    const int32_t counted = plugin.changes();
    // Setting 0.5 stores 1.0, the same threshold the texts use.
    EXPECT_EQ(plugin.set("MasterBypassID", 0.5), 0);
    EXPECT_DOUBLE_EQ(plugin.get("MasterBypassID"), 1.0);
    EXPECT_EQ(plugin.valueString("MasterBypassID"), "on");
    EXPECT_EQ(plugin.changes(), counted); // the bypass is no framework parameter
    // From 1.0, -0.4 leaves 0.6, still on (1.0); the next -0.6 leaves 0.4, which is off (0.0).
    EXPECT_EQ(call<int32_t>(plugin.params, ep::SetParameterNormalizedRelative, "MasterBypassID", -0.4), 0);
    EXPECT_DOUBLE_EQ(plugin.get("MasterBypassID"), 1.0);
    EXPECT_EQ(call<int32_t>(plugin.params, ep::SetParameterNormalizedRelative, "MasterBypassID", -0.6), 0);
    EXPECT_DOUBLE_EQ(plugin.get("MasterBypassID"), 0.0);

    // Display texts are cut to the host's maximum length (at most 32).
    EXPECT_EQ(plugin.set("13", 1.0), 0);
    // With a maximum of 32 the whole text comes back; a maximum of 3 leaves two characters, and 0
    // leaves none.
    EXPECT_EQ(plugin.valueString("13", 32), "60000");
    EXPECT_EQ(plugin.valueString("13", 3), "60");
    EXPECT_EQ(plugin.valueString("13", 0), "");
}

TEST_F(AAXHost, ChunksRoundTripCompareAndRefusal)
{
    Instance plugin(session, 2, 2, 44100.0f);
    ASSERT_EQ(plugin.initialize(), 0);
    int32_t count = 0;
    // Exactly one chunk is listed; index 1 writes id 0 and an unknown id writes size 0, both with
    // an error status.
    EXPECT_EQ(call<int32_t>(plugin.params, ep::GetNumberOfChunks, &count), 0);
    EXPECT_EQ(count, 1);
    uint32_t id = 7;
    EXPECT_EQ(call<int32_t>(plugin.params, ep::GetChunkIDFromIndex, int32_t(0), &id), 0);
    EXPECT_EQ(id, 0x4E656D72u); // 'Nemr'
    EXPECT_EQ(call<int32_t>(plugin.params, ep::GetChunkIDFromIndex, int32_t(1), &id), status::invalidChunkIndex);
    EXPECT_EQ(id, 0u);
    uint32_t size = 7;
    EXPECT_EQ(call<int32_t>(plugin.params, ep::GetChunkSize, uint32_t(0x41424344), &size), status::invalidChunkID);
    EXPECT_EQ(size, 0u);

    ASSERT_EQ(plugin.set("0", 0.75), 0);
    ASSERT_EQ(plugin.set("5", 1.0), 0);
    int32_t st = 1;
    const std::vector<uint8_t> chunk = plugin.getChunk(&st);
    ASSERT_EQ(st, 0);
    // A 24-byte head plus 20 four-byte values gives 104 bytes; the head's last field, read at
    // offset 20, is the value count.
    ASSERT_EQ(chunk.size(), 24u + 4u * 20u);
    EXPECT_EQ(std::vector<uint8_t>(chunk.begin(), chunk.begin() + 4), bytesOf({0x0B, 0x20, 0xBA, 0x92}));
    EXPECT_EQ(le32(chunk, 20), 20u);
    EXPECT_TRUE(plugin.chunkEquals(chunk));
    ASSERT_EQ(plugin.set("0", 0.25), 0);
    // A single changed parameter makes the stored chunk compare unequal.
    EXPECT_FALSE(plugin.chunkEquals(chunk));

    // A second instance restores it.
    Instance other(session, 2, 2, 44100.0f);
    ASSERT_EQ(other.initialize(), 0);
    EXPECT_EQ(other.setChunk(chunk), 0);
    EXPECT_DOUBLE_EQ(other.get("0"), 0.75);
    EXPECT_DOUBLE_EQ(other.get("5"), 1.0);
    EXPECT_EQ(other.getChunk(), chunk);

    // Refused chunks change nothing: bad magic, cut short, a preset index out of range, another id.
    std::vector<uint8_t> badMagic = chunk;
    badMagic[0] ^= 0xFF;
    std::vector<uint8_t> shortened(chunk.begin(), chunk.end() - 3);
    std::vector<uint8_t> badPreset = chunk;
    badPreset[19] = 0x80; // negative
    // The state is changed first, so a refused chunk that was still applied would make the final
    // comparison fail.
    ASSERT_EQ(other.set("0", 0.125), 0);
    const std::vector<uint8_t> current = other.getChunk();
    for (const auto* bad : {&badMagic, &shortened, &badPreset})
        EXPECT_EQ(other.setChunk(*bad), status::invalidChunkID);
    // Valid bytes under an unknown id are refused as well.
    EXPECT_EQ(other.setChunk(chunk, 0x41424344), status::invalidChunkID);
    EXPECT_EQ(other.getChunk(), current);
}

// Renders through the AAX library and through the VST3 library with the same settings.
Planar vst3Render(const Planar& input, float rate, int block, const std::vector<std::pair<uint32_t, double>>& params)
{
    vh::Module module(QUILTRA_VST3_BUNDLE);
    EXPECT_NE(module.factory(), nullptr) << module.error();
    if (module.factory() == nullptr)
        return {};
    vh::RenderOptions o;
    o.sampleRate = rate;
    o.blockSize = block;
    o.params = params;
    vh::RenderResult r = vh::render(module.factory(), input, o);
    EXPECT_TRUE(r.ok) << r.error;
    return r.output;
}

TEST_F(AAXHost, RenderEqualsTheVST3RenderBitForBit)
{
    // Values that single precision holds exactly: the VST3 client passes parameter values on as floats.
    const std::vector<std::pair<uint32_t, double>> settings = {{0, 0.875}, {2, 0.3125}, {5, 1.0}, {7, 1.0}, {8, 0.375}, {17, 0.75}};
    struct Case
    {
        int channels;
        float rate;
        int aaxBlock;
    };
    // The AAX block sizes vary (512, 4096, and 333, which does not divide evenly) while the
    // reference uses 512, so the output must not depend on how the host splits blocks.
    for (const Case& c : {Case{2, 44100.0f, 512}, Case{1, 48000.0f, 512}, Case{2, 44100.0f, 4096}, Case{2, 96000.0f, 333}})
    {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, " + std::to_string(c.rate) + " Hz, block " + std::to_string(c.aaxBlock));
        const Planar input = burstSignal(c.channels, 30000, c.rate);
        RenderOptions o;
        o.sampleRate = c.rate;
        o.blockSize = c.aaxBlock;
        for (auto [id, v] : settings)
            o.params.emplace_back(std::to_string(id), v);
        RenderResult r = render(session, input, o);
        ASSERT_TRUE(r.ok) << r.error;
        // The latency is reported once, at the first render of the rate.
        ASSERT_FALSE(r.latencies.empty());
        // Only 44100 Hz has a known latency; at other rates the expression compares the value with
        // itself.
        EXPECT_EQ(r.latencies.back(), c.rate == 44100.0f ? 606 : r.latencies.back());
        const Planar reference = vst3Render(input, c.rate, 512, settings);
        EXPECT_TRUE(vh::sameBits(r.output, reference));
        EXPECT_TRUE(vh::allFinite(r.output));
    }
}

#if !defined(_WIN32)
// The bundled drum loop, written next to the tests for listening.
TEST_F(AAXHost, DrumLoopRenderEqualsTheVST3Render)
{
    hosttool::AudioReader reader;
    std::string error;
    ASSERT_TRUE(reader.open(QUILTRA_DRUMLOOP, error)) << error;
    const int channels = reader.channels();
    // The reader's interleaved frames are split into one vector per channel for the planar render.
    std::vector<float> interleaved(size_t(reader.frames()) * size_t(channels));
    ASSERT_EQ(reader.read(interleaved.data(), reader.frames(), error), reader.frames()) << error;
    Planar input(static_cast<size_t>(channels), std::vector<float>(size_t(reader.frames())));
    for (size_t i = 0; i < input[0].size(); ++i)
        for (int c = 0; c < channels; ++c)
            input[size_t(c)][i] = interleaved[i * size_t(channels) + size_t(c)];
    RenderOptions o;
    o.sampleRate = float(reader.sampleRate());
    // The AAX render takes parameter ids as strings, the VST3 reference takes them as numbers.
    o.params = {{"0", 1.0}, {"17", 1.0}};
    RenderResult r = render(session, input, o);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(vh::sameBits(r.output, vst3Render(input, o.sampleRate, 512, {{0, 1.0}, {17, 1.0}})));

    hosttool::AudioWriter writer;
    // The render is interleaved again into the same buffer and written as a file, kept only if
    // commit succeeds.
    ASSERT_TRUE(writer.open(std::string(AAXHOST_OUTPUT_DIR) + "/drumloop_aax.wav", channels, reader.sampleRate(), error)) << error;
    for (size_t i = 0; i < input[0].size(); ++i)
        for (int c = 0; c < channels; ++c)
            interleaved[i * size_t(channels) + size_t(c)] = r.output[size_t(c)][i];
    EXPECT_TRUE(writer.write(interleaved.data(), int64_t(input[0].size()), error)) << error;
    EXPECT_TRUE(writer.commit(error)) << error;
}
#endif

TEST_F(AAXHost, ResetsLatencyAndFieldResets)
{
    Instance plugin(session, 2, 2, 44100.0f);
    ASSERT_EQ(plugin.initialize(), 0);
    // Initialize reports 606 at 44100 Hz; takeLatencies empties the list, so each later check sees
    // only new reports.
    EXPECT_EQ(plugin.controller->takeLatencies(), std::vector<int32_t>{606}); // at initialisation
    const Planar input = burstSignal(2, 2048, 44100.0);
    Planar output(2, std::vector<float>(2048, 5.0f));
    float* in[2] = {const_cast<float*>(input[0].data()), const_cast<float*>(input[1].data())};
    float* out[2] = {output[0].data(), output[1].data()};
    auto block = [&](int frames) { plugin.render(in, out, frames); };

    block(256);
    EXPECT_EQ(plugin.controller->takeLatencies(), std::vector<int32_t>{606}); // first render: a new rate
    block(256);
    EXPECT_EQ(plugin.controller->takeLatencies(), std::vector<int32_t>{});
    // A new rate on the controller makes the next render report a larger latency.
    plugin.controller->sampleRate = 96000.0f;
    block(256);
    const std::vector<int32_t> at96 = plugin.controller->takeLatencies();
    ASSERT_EQ(at96.size(), 1u);
    EXPECT_GT(at96[0], 606);
    plugin.resetFields(); // a reset, but no new latency at the same rate
    block(256);
    EXPECT_EQ(plugin.controller->takeLatencies(), std::vector<int32_t>{});

    // A controller that cannot answer leaves the outputs alone.
    plugin.controller->failQueries = true;
    std::fill(output[0].begin(), output[0].end(), 5.0f);
    block(256);
    EXPECT_EQ(output[0][0], 5.0f);
    plugin.controller->failQueries = false;
}

TEST_F(AAXHost, BypassDelaysInputsAndSilencesTheRest)
{
    Instance plugin(session, 1, 2, 44100.0f);
    ASSERT_EQ(plugin.initialize(), 0);
    // One input, two outputs: the stems are set for that layout before rendering.
    plugin.controller->inputStem = 0x1;
    plugin.controller->outputStem = 0x10002;
    ASSERT_EQ(plugin.set("MasterBypassID", 1.0), 0);
    const Planar input = burstSignal(1, 3000, 44100.0);
    Planar output(2, std::vector<float>(3000, 5.0f));
    float* in[1] = {const_cast<float*>(input[0].data())};
    float* out[2] = {output[0].data(), output[1].data()};
    // 3000 frames in one call: the first 606 output frames are silent, each later frame is the
    // input 606 frames earlier, and the second output stays zero.
    plugin.render(in, out, 3000); // longer than the working block
    for (size_t i = 0; i < 3000; ++i)
        ASSERT_EQ(output[0][i], i < 606 ? 0.0f : input[0][i - 606]) << i; // in time with the latency
    EXPECT_EQ(output[1], std::vector<float>(3000, 0.0f));
}

// The master bypass: the bypassed output is the input one latency ago and the effect runs on
// underneath, so both switches are in time and seamless; the latency reported never changes.
TEST_F(AAXHost, BypassStaysInTimeWithTheLatency)
{
    // Each renderer owns its instance through a shared pointer, so it lives as long as any copy of
    // the closure; latency remembers the last reported value because takeLatencies only returns
    // new reports.
    auto make = [this]() -> BlockRenderer {
        auto plugin = std::make_shared<Instance>(session, 2, 2, 44100.0f);
        EXPECT_EQ(plugin->initialize(), 0);
        auto latency = std::make_shared<int>(-1);
        return [plugin, latency](float* const* in, float* const* out, int, int frames, bool bypass) {
            EXPECT_EQ(plugin->set("MasterBypassID", bypass ? 1.0 : 0.0), 0);
            plugin->render(in, out, frames);
            for (int32_t l : plugin->controller->takeLatencies())
                *latency = l;
            return *latency;
        };
    };
    checkBypassInTime(make, burstSignal(2, 40000, 44100.0), bypassSchedules());
}

// A host thread that leaves flush-to-zero off and rounds toward zero: the square wave and the denormal
// DC after it give the bits of the VST3 render under the plug-in's own words (which the VST2 render
// equals), no denormal reaches the output, and the caller's words come back exactly.
TEST_F(AAXHost, RenderIgnoresTheCallersFloatingPointState)
{
    const Planar input = squareThenDenormal(2, 44100.0);
    Planar expected;
    // The expected bits come from the VST3 render under one fixed pair of control words; the AAX
    // render under the hostile pair must match them.
    withCallerWords(0x9FFF, 0x037F, [&] { expected = vst3Render(input, 44100.0f, 512, {}); });
    RenderOptions o;
    RenderResult r;
    EXPECT_TRUE(withCallerWords(kHostileSSE, kHostileFPU, [&] { r = render(session, input, o); }));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(vh::sameBits(r.output, expected));
    EXPECT_FALSE(anyDenormal(r.output));
}

// Chunks (and the factory-preset files, which hold one) with bad preset indices or values: a negative
// index is refused, an index past the bank keeps the current preset, a value that is not finite keeps
// its parameter; nothing else changes.
TEST_F(AAXHost, BadPresetIndicesAndValuesInAChunk)
{
    Instance plugin(session, 2, 2, 44100.0f);
    ASSERT_EQ(plugin.initialize(), 0);
    // A non-default value makes the reference chunk differ from a fresh state.
    ASSERT_EQ(plugin.set("3", 0.375), 0);
    const std::vector<uint8_t> before = plugin.getChunk();
    ASSERT_GE(before.size(), 24u + 4u * 20u);
    for (const BadPresetValue& bad : badPresetValues())
    {
        SCOPED_TRACE(bad.name);
        std::vector<uint8_t> chunk = before;
        if (std::isfinite(bad.value))
        {
            // A finite value goes in as the preset index at bytes 16 to 19; only a negative index
            // is refused, and in every case the state stays as before.
            const int32_t index = int32_t(bad.value);
            std::memcpy(chunk.data() + 16, &index, 4);
            EXPECT_EQ(plugin.setChunk(chunk), index < 0 ? -20007 : 0);
        }
        else
        {
            // A non-finite value replaces all 20 stored values at offset 24 onward; the chunk is
            // accepted but no parameter takes such a value.
            const float value = float(bad.value);
            for (size_t j = 0; j < 20; ++j)
                std::memcpy(chunk.data() + 24 + 4 * j, &value, 4);
            EXPECT_EQ(plugin.setChunk(chunk), 0);
        }
        EXPECT_EQ(plugin.getChunk(), before);
    }
    // The master bypass and the parameters take no value or step that is not finite.
    ASSERT_EQ(plugin.set("MasterBypassID", 1.0), 0);
    for (const BadPresetValue& bad : badPresetValues())
    {
        if (std::isfinite(bad.value))
            continue;
        SCOPED_TRACE(bad.name);
        for (const char* id : {"MasterBypassID", "3"})
        {
            EXPECT_EQ(plugin.set(id, bad.value), 0);
            EXPECT_EQ(call<int32_t>(plugin.params, ep::SetParameterNormalizedRelative, id, bad.value), 0);
        }
        EXPECT_EQ(plugin.get("MasterBypassID"), 1.0);
        EXPECT_EQ(plugin.getChunk(), before);
    }
}

TEST_F(AAXHost, MoreChannelsThanTheWidestLayoutStayInBounds)
{
    // Eight channels each way: the effect works on two, the other host outputs are silent.
    Instance plugin(session, 8, 8, 44100.0f);
    ASSERT_EQ(plugin.initialize(), 0);
    const Planar input = burstSignal(8, 5000, 44100.0);
    Planar output(8, std::vector<float>(5000, 5.0f));
    std::vector<float*> in, out;
    for (int c = 0; c < 8; ++c)
    {
        in.push_back(const_cast<float*>(input[size_t(c)].data()));
        out.push_back(output[size_t(c)].data());
    }
    plugin.render(in.data(), out.data(), 5000);
    EXPECT_TRUE(vh::allFinite(output));
    for (int c = 2; c < 8; ++c)
        EXPECT_EQ(output[size_t(c)], std::vector<float>(5000, 0.0f)) << c;
}

TEST_F(AAXHost, RenderSkipsContextsWithoutPrivateData)
{
    Instance a(session, 2, 2, 44100.0f);
    Instance b(session, 2, 2, 44100.0f);
    ASSERT_EQ(a.initialize(), 0);
    ASSERT_EQ(b.initialize(), 0);
    ASSERT_EQ(a.set("MasterBypassID", 1.0), 0);
    const Planar input = burstSignal(2, 64, 44100.0);
    float* in[2] = {const_cast<float*>(input[0].data()), const_cast<float*>(input[1].data())};
    Planar outA(2, std::vector<float>(64, 5.0f)), outB(2, std::vector<float>(64, 5.0f));
    float* pa[2] = {outA[0].data(), outA[1].data()};
    float* pb[2] = {outB[0].data(), outB[1].data()};
    // The contexts are built by hand: only a's private data, field 6 of eight bytes, is reset
    // through a's parameters; b's context has none, and every other field is null in both.
    int32_t frames = 64;
    std::vector<uint8_t> a6(8);
    call<int32_t>(a.params, ep::ResetFieldData, uint32_t(6), static_cast<void*>(a6.data()), uint32_t(8));
    RenderContext ca{in, pa, &frames, nullptr, nullptr, nullptr, a6.data(), nullptr};
    RenderContext cb{in, pb, &frames, nullptr, nullptr, nullptr, nullptr, nullptr};
    // The context without private data comes first, so the procedure has to skip it and still
    // render the next one.
    RenderContext* contexts[2] = {&cb, &ca};
    auto proc = reinterpret_cast<ProcessProc>(a.component->processes.front().procedure);
    proc(contexts, contexts + 2);
    // a is bypassed and 64 frames is shorter than the 606-frame latency, so its output is silent.
    EXPECT_EQ(outA[0], std::vector<float>(64, 0.0f)); // rendered: bypassed, the first latency is silent
    EXPECT_EQ(outB[0], std::vector<float>(64, 5.0f)); // skipped
}

TEST_F(AAXHost, ControlThreadChangesWhileTheAudioThreadRenders)
{
    Instance plugin(session, 2, 2, 44100.0f);
    ASSERT_EQ(plugin.initialize(), 0);
    const Planar input = burstSignal(2, 256, 44100.0);
    std::atomic<bool> done{false};
    Planar output(2, std::vector<float>(256));
    // The audio thread renders 300 blocks of 256 frames while the main thread keeps changing
    // state, until done is set.
    std::thread audio([&] {
        float* in[2] = {const_cast<float*>(input[0].data()), const_cast<float*>(input[1].data())};
        float* out[2] = {output[0].data(), output[1].data()};
        for (int block = 0; block < 300; ++block)
            plugin.render(in, out, 256);
        done = true;
    });
    // Bypass, values, state, the change poll and field resets (requests for a client reset) from the
    // host's other threads meanwhile.
    std::vector<uint8_t> field4(4);
    for (int i = 0; !done.load(); ++i)
    {
        plugin.set("MasterBypassID", (i & 1) != 0 ? 1.0 : 0.0);
        plugin.set("17", double(i % 8) / 8.0);
        plugin.getChunk();
        plugin.changes();
        call<int32_t>(plugin.params, ep::ResetFieldData, uint32_t(4), static_cast<void*>(field4.data()), uint32_t(4));
    }
    audio.join();
    EXPECT_TRUE(vh::allFinite(output));
}

TEST_F(AAXHost, LifecycleOrdersReturnEveryReference)
{
    // A second Uninitialize, and one before Initialize, do nothing.
    {
        Instance plugin(session, 2, 2, 44100.0f);
        // Uninitialize before any Initialize answers 0.
        EXPECT_EQ(plugin.uninitialize(), 0);
        ASSERT_EQ(plugin.initialize(), 0);
        EXPECT_EQ(plugin.uninitialize(), 0);
        // Uninitialize empties the delegate's registrations.
        EXPECT_EQ(plugin.delegate->registered.size(), 0u);
        EXPECT_EQ(plugin.uninitialize(), 0);
        ASSERT_EQ(plugin.initialize(), 0); // and again
        ASSERT_EQ(plugin.initialize(), 0); // twice: the first wrappers are given back
    }
    EXPECT_EQ(session.instanceReferences(), std::vector<std::string>{});
    EXPECT_EQ(session.library.canUnloadNow(), 0);

    // Two live objects, then none; the editor keeps the instance until it lets go.
    {
        Instance plugin(session, 2, 2, 44100.0f);
        ASSERT_EQ(plugin.initialize(), 0);
        {
            Editor editor(plugin);
            ASSERT_TRUE(editor.valid());
            // The instance and the editor are the two live objects.
            EXPECT_EQ(session.library.canUnloadNow(), 2);
            // Without the host the editor refuses to initialize, and it then initializes with it.
            EXPECT_EQ(editor.initialize(false), status::notInitialized);
            ASSERT_EQ(editor.initialize(), 0);
            HostView view;
            EXPECT_EQ(editor.setViewContainer(view.native()), 0);
            Point size{-1.0f, -1.0f};
            // The editor reports a fixed size of 626 by 487.
            EXPECT_EQ(editor.viewSize(size), 0); // the editor's fixed size
            EXPECT_EQ(size.horz, 626.0f);
            EXPECT_EQ(size.vert, 487.0f);
            // Uninitialize with the view open gives everything back.
            EXPECT_EQ(editor.uninitialize(), 0);
            EXPECT_EQ(editor.uninitialize(), 0);
        }
        // With the editor gone only the instance remains.
        EXPECT_EQ(session.library.canUnloadNow(), 1);
    }
    EXPECT_EQ(session.instanceReferences(), std::vector<std::string>{});
    EXPECT_EQ(session.library.canUnloadNow(), 0);

    // The host lets go of the instance first, the editor later (view still open, no Uninitialize).
    {
        auto plugin = std::make_unique<Instance>(session, 2, 2, 44100.0f);
        ASSERT_EQ(plugin->initialize(), 0);
        auto editor = std::make_unique<Editor>(*plugin);
        ASSERT_EQ(editor->initialize(), 0);
        HostView view;
        EXPECT_EQ(editor->setViewContainer(view.native()), 0);
        EXPECT_EQ(editor->setViewContainer(view.native()), 0); // replaced
        plugin->uninitialize();
        // The host releases the instance by hand and nulls params, so the Instance destructor
        // skips its own release.
        call<uint32_t>(plugin->params, ep::Release);
        plugin->params = nullptr;
        // The editor still holds the instance, so both count until the editor is released.
        EXPECT_EQ(session.library.canUnloadNow(), 2); // the editor still holds the instance
        editor.reset();
        EXPECT_EQ(session.library.canUnloadNow(), 0);
    }
    EXPECT_EQ(session.instanceReferences(), std::vector<std::string>{});
}

#ifdef _WIN32
// A parent view that is no window (a host window already closed, a made-up handle) makes Windows
// refuse the editor's window: SetViewContainer reports it, the instance sounds exactly as one that
// never saw an editor, and a container with a real view then opens the editor.
TEST_F(AAXHost, AViewThatCannotBeMadeFailsSetViewContainerOnly)
{
    // The signal is 16 blocks of 512 frames, rendered block by block at offsets into the input and
    // output.
    const Planar input = burstSignal(2, 512 * 16, 44100.0);
    const auto renderAll = [&](Instance& plugin) {
        Planar output(2, std::vector<float>(input[0].size()));
        for (size_t at = 0; at < input[0].size(); at += 512)
        {
            float* in[2] = {const_cast<float*>(input[0].data()) + at, const_cast<float*>(input[1].data()) + at};
            float* out[2] = {output[0].data() + at, output[1].data() + at};
            plugin.render(in, out, 512);
        }
        return output;
    };
    Planar expected;
    {
        // The reference instance is destroyed before the instance under test is made.
        Instance reference(session, 2, 2, 44100.0f);
        ASSERT_EQ(reference.initialize(), 0);
        expected = renderAll(reference);
    }

    Instance plugin(session, 2, 2, 44100.0f);
    ASSERT_EQ(plugin.initialize(), 0);
    {
        Editor editor(plugin);
        ASSERT_EQ(editor.initialize(), 0);
        // Creating a window and destroying it at once gives a handle that is no longer a window.
        HWND gone = CreateWindowExW(0, L"STATIC", L"closed host view", WS_OVERLAPPEDWINDOW, 0, 0, 700, 560, nullptr,
                                    nullptr, GetModuleHandleW(nullptr), nullptr);
        DestroyWindow(gone);
        for (void* parent : {static_cast<void*>(gone), reinterpret_cast<void*>(static_cast<uintptr_t>(0x7FF0DEAD))})
            EXPECT_EQ(editor.setViewContainer(parent), status::nullObject);
        // Detaching after the refusals answers 0, and the sound must then match an instance that
        // never had an editor.
        EXPECT_EQ(editor.setViewContainer(nullptr), 0);
        EXPECT_TRUE(vh::sameBits(renderAll(plugin), expected));

        HostView view;
        EXPECT_EQ(editor.setViewContainer(view.native()), 0);
        // The editor's window is found as a child of the host view, and detaching must destroy it.
        HWND window = FindWindowExW(view.window, nullptr, nullptr, nullptr);
        EXPECT_NE(window, nullptr);
        EXPECT_EQ(editor.setViewContainer(nullptr), 0);
        EXPECT_FALSE(IsWindow(window));
        EXPECT_EQ(editor.uninitialize(), 0);
    }
}
#endif

TEST(AAXPresets, TenPresetFilesThatRestoreTheirPresets)
{
    Session session(kBundle);
    ASSERT_TRUE(session.library.ok());
    // The files are enumerated before start-up, on the loaded library alone.
    const std::vector<PresetFile> files = enumeratePresets(session.library);
    ASSERT_EQ(files.size(), 10u);
    EXPECT_EQ(files[0].name, "Default");
    EXPECT_EQ(files[9].name, "MASTER Clearer");
    ASSERT_TRUE(session.start()) << session.error;
    for (size_t i = 0; i < files.size(); ++i)
    {
        SCOPED_TRACE(files[i].name);
        const std::vector<uint8_t>& f = files[i].bytes;
        // Each file is a 56-byte head followed by a 104-byte chunk.
        ASSERT_EQ(f.size(), 160u);
        EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + 4), bytesOf({0x00, 0x00, 0x00, 0xA0}));
        EXPECT_EQ(be32(f, 4), 0u);
        EXPECT_EQ(std::string(f.begin() + 8, f.begin() + 12), "Orvl");
        EXPECT_EQ(std::string(f.begin() + 12, f.begin() + 16), "Qltr");
        EXPECT_EQ(std::string(f.begin() + 16, f.begin() + 20), "Ql11");
        EXPECT_EQ(std::string(f.begin() + 20, f.begin() + 24), "Nemr");
        EXPECT_EQ(std::vector<uint8_t>(f.begin() + 24, f.begin() + 56), std::vector<uint8_t>(32, 0));
        // The chunk starts after the 56-byte head, which is the slice setChunk receives.
        const std::vector<uint8_t> chunk(f.begin() + 56, f.end());
        EXPECT_EQ(std::vector<uint8_t>(chunk.begin(), chunk.begin() + 12),
                  bytesOf({0x0B, 0x20, 0xBA, 0x92, 0, 0, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(le32(chunk, 12), 0x010200u); // version 1.2.0
        // The preset index stored at offset 16 equals the file's position in the list.
        EXPECT_EQ(le32(chunk, 16), uint32_t(i));
        EXPECT_EQ(le32(chunk, 20), 20u);

        // Fed back as a chunk, the file's preset becomes current with its values.
        Instance plugin(session, 2, 2, 44100.0f);
        ASSERT_EQ(plugin.initialize(), 0);
        ASSERT_EQ(plugin.setChunk(chunk), 0);
        const std::vector<uint8_t> state = plugin.getChunk();
        // Applying the chunk and reading it back gives the same bytes.
        EXPECT_EQ(state, chunk);
        for (int p = 0; p < 20; ++p)
        {
            float stored;
            // The stored values are floats at offset 24 and four bytes apart; each parameter's
            // value, read back as a float, must equal its stored value.
            std::memcpy(&stored, &chunk[24 + 4 * size_t(p)], 4);
            EXPECT_EQ(float(plugin.get(std::to_string(p))), stored) << p;
        }
    }
    // Without a fixture, shutdown and the reference checks are done here.
    session.shutdown();
    EXPECT_EQ(session.heldReferences(), std::vector<std::string>{});
    EXPECT_EQ(session.library.canUnloadNow(), 0);
}

// A reset clears every trace of what was played before it: after another preset's chunk and a reset
// of the context fields, the instance sounds exactly as a fresh one given that chunk.
TEST(AAXReset, AfterAChunkAndAResetTheInstanceSoundsAsAFreshOne)
{
    Session session(kBundle);
    ASSERT_TRUE(session.library.ok());
    const std::vector<PresetFile> files = enumeratePresets(session.library);
    ASSERT_EQ(files.size(), 10u);
    ASSERT_TRUE(session.start()) << session.error;
    // Drops the 56-byte head of a preset file, leaving its chunk.
    auto chunkOf = [&](int k) { return std::vector<uint8_t>(files[size_t(k)].bytes.begin() + 56, files[size_t(k)].bytes.end()); };
    const Planar before = burstSignal(2, 44100 * 3, 44100.0);
    // The input is four seconds with the right channel at a quarter level; the three-second
    // lead-in only fills the instance with history.
    Planar input = burstSignal(2, 44100 * 4, 44100.0);
    for (float& s : input[1])
        s *= 0.25f;
    for (const auto& [a, b] : {std::pair<int, int>{1, 3}, {3, 0}, {5, 8}})
    {
        SCOPED_TRACE(std::to_string(a) + " -> " + std::to_string(b));
        RenderOptions o;
        o.chunk = chunkOf(b);
        // The fresh reference is a new instance given chunk b through render(), which uses the
        // same transport positions as play.
        const RenderResult fresh = render(session, input, o);
        ASSERT_TRUE(fresh.ok) << fresh.error;

        Instance used(session, 2, 2, 44100.0f);
        ASSERT_EQ(used.initialize(), 0);
        ASSERT_EQ(used.setChunk(chunkOf(a)), 0);
        Planar heard(2, std::vector<float>(input[0].size()));
        auto play = [&](const Planar& in) {
            for (size_t at = 0; at < in[0].size(); at += 512)
            {
                // The last block is shorter: 176400 frames leave 272 after 344 full blocks of 512.
                const int n = int(std::min<size_t>(512, in[0].size() - at));
                // Each block is copied out so the instance reads its own input buffers.
                std::vector<float> l(in[0].begin() + std::ptrdiff_t(at), in[0].begin() + std::ptrdiff_t(at) + n);
                std::vector<float> r(in[1].begin() + std::ptrdiff_t(at), in[1].begin() + std::ptrdiff_t(at) + n);
                float* ins[2] = {l.data(), r.data()};
                float* outs[2] = {heard[0].data() + at, heard[1].data() + at};
                used.transport->position = int64_t(at);
                used.render(ins, outs, n);
            }
        };
        play(before);
        ASSERT_EQ(used.setChunk(chunkOf(b)), 0);
        // A new chunk and a field reset must erase everything from the lead-in, so the output
        // matches the fresh render bit for bit.
        used.resetFields();
        play(input);
        EXPECT_TRUE(vh::sameBits(heard, fresh.output));
    }
    session.shutdown();
    EXPECT_EQ(session.heldReferences(), std::vector<std::string>{});
}

} // namespace
} // namespace ah
