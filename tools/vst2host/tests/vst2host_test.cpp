// Host-level tests: the built VST2 library is loaded through VSTPluginMain and driven the way hosts
// drive it, with the host's own declarations of the interface. Its audio is compared across the three
// paths, with the engine driven directly and with the VST3 library.

#include <atomic>
#include <cstring>
#include <limits>
#include <string>
#include <thread>

#include "common.h"
#include "host.h"
#include "hostchecks.h"
#include "main.h"
#include "nemra/client/preset.h"

namespace v2h::test {
namespace {

const char* const kProgramNames[kPrograms] = {"Default",        "More Dynamics",  "Less Dynamics",
                                              "DRUMS Acoustic Gate", "KICK Declick", "SNARE Piercing",
                                              "SNARE More Room", "SNARE Less Room", "VOCALS Deesser",
                                              "MASTER Clearer"};
const char* const kParamNames[kParams] = {"Gain",       "Gain Mul.",  "Speed",       "Rel. Ratio", "Gain Clip",
                                          "Weighting",  "Detector Bass", "Saturation", "Drive",     "Sat. Curve",
                                          "Sat. Smooth", "HP",         "HP pre",      "LP",         "Mood",
                                          "LP pre",     "Output",     "Amount",      "Oversampling", "Dry Mix"};

class Vst2Host : public ::testing::Test
{
protected:
    Library library{kLibrary};
    Host host;

    void SetUp() override { ASSERT_NE(library.entry(), nullptr) << library.error(); }
};

TEST_F(Vst2Host, EntryAndEffectRecord)
{
    EXPECT_EQ(library.entry()(nullptr), nullptr);
    Plugin p(library, host);
    ASSERT_TRUE(p.valid());
    Effect* e = p.effect;
    EXPECT_EQ(e->magic, fourCC("VstP"));
    EXPECT_EQ(e->numPrograms, kPrograms);
    EXPECT_EQ(e->numParams, kParams);
    EXPECT_EQ(e->numInputs, 2);
    EXPECT_EQ(e->numOutputs, 2);
    EXPECT_EQ(e->flags, (kEditorWindow ? int32_t(flag::hasEditor) : 0) | flag::canReplacing | flag::canDoubleReplacing);
    EXPECT_EQ(e->reserved1, 0);
    EXPECT_EQ(e->reserved2, 0);
    EXPECT_EQ(e->initialDelay, 606);
    EXPECT_EQ(e->reservedQualities[0], 0);
    EXPECT_EQ(e->ioRatio, 1.0f);
    EXPECT_NE(e->object, nullptr);
    EXPECT_EQ(e->user, nullptr);
    EXPECT_EQ(e->uniqueID, fourCC("Qltr"));
    EXPECT_EQ(e->version, 1200);
    EXPECT_NE(e->process, nullptr);
    EXPECT_NE(e->processReplacing, nullptr);
    EXPECT_NE(e->processDoubleReplacing, nullptr);
    // The reserved tail reads zero.
    const auto* tail = reinterpret_cast<const uint8_t*>(e) + sizeof(Effect);
    EXPECT_TRUE(std::all_of(tail, tail + 56, [](uint8_t b) { return b == 0; }));
    // Nothing is asked of the host at creation by an effect that takes no MIDI.
    EXPECT_TRUE(host.takeCalls().empty());
    // Two instances are two records.
    Plugin q(library, host);
    EXPECT_NE(q.effect, p.effect);
}

TEST_F(Vst2Host, FixedAnswersAndThePreFilter)
{
    Plugin p(library, host);
    EXPECT_EQ(p.dispatch(op::getVstVersion), 2400);
    EXPECT_EQ(p.dispatch(op::identify), fourCC("NvEf"));
    EXPECT_EQ(p.dispatch(op::getPlugCategory), 1);
    EXPECT_EQ(p.dispatch(op::numProgramCategories), 1);
    // Opcodes stopped before the dispatcher, and those it answers with 0.
    char buffer[256] = {};
    for (i32 opcode : std::initializer_list<i32>{op::open, 9, 16, 21, 30, 41, 43, 46, 49, 50, 53, 56, 57, 59, 63, 64, 65, 1000, -1,
                       std::numeric_limits<i32>::min(), op::getChunk, op::setChunk, op::setBypass, op::getTailSize})
    {
        EXPECT_EQ(p.dispatch(opcode, 3, 1, buffer, 1.0f), 0) << opcode;
    }
    EXPECT_EQ(buffer[0], 0);
    struct Case
    {
        const char* text;
        iptr answer;
    } cases[] = {{"receiveVstTimeInfo", 1}, {"receiveVstEvents", 0}, {"receiveVstMidiEvent", 0},
                 {"receiveVstMidiEvents", 0}, {"bypass", 0}, {"", 0}};
    for (const Case& c : cases)
    {
        std::string copy = c.text;
        EXPECT_EQ(p.dispatch(op::canDo, 0, 0, copy.data()), c.answer) << c.text;
    }
    EXPECT_EQ(p.dispatch(op::canDo, 0, 0, nullptr), 0);
    EXPECT_EQ(p.text(op::getEffectName), "Quiltra");
    EXPECT_EQ(p.text(op::getVendorString), "Orvale");
    EXPECT_EQ(p.text(op::getProductString), "Orvale Quiltra");
    EXPECT_EQ(p.dispatch(op::getEffectName, 0, 0, nullptr), 0);
}

// Every text opcode with a 64-byte buffer: nothing written past it.
TEST_F(Vst2Host, TextsNeverOverrunA64ByteBuffer)
{
    Plugin p(library, host);
    // Long names everywhere they can be set.
    std::string longName(200, 'n');
    p.dispatch(op::setProgramName, 0, 0, longName.data());
    struct Case
    {
        i32 opcode, index;
    } cases[] = {{op::getProgramName, 0}, {op::getParamLabel, 0}, {op::getParamDisplay, 2}, {op::getParamName, 10},
                 {op::getProgramNameIndexed, 0}, {op::getEffectName, 0}, {op::getVendorString, 0},
                 {op::getProductString, 0}, {op::getParamName, -1}, {op::getParamDisplay, 20}};
    for (const Case& c : cases)
    {
        uint8_t buffer[192];
        std::memset(buffer, 0xAB, sizeof buffer);
        p.dispatch(c.opcode, c.index, 0, buffer);
        EXPECT_TRUE(std::all_of(buffer + 64, buffer + 192, [](uint8_t b) { return b == 0xAB; })) << c.opcode;
        EXPECT_NE(std::find(buffer, buffer + 64, uint8_t(0)), buffer + 64) << c.opcode << ": no terminator";
    }
    EXPECT_EQ(p.text(op::getProgramName), std::string(23, 'n'));
}

TEST_F(Vst2Host, ProgramsByIndex)
{
    Plugin p(library, host);
    for (int i = 0; i < kPrograms; ++i)
    {
        EXPECT_EQ(p.programName(i), kProgramNames[i]) << i;
        EXPECT_EQ(p.dispatch(op::getProgramNameIndexed, i, 0, nullptr), 0);
    }
    for (int bad : {-1, kPrograms, 1 << 30})
    {
        char buffer[64] = "untouched";
        EXPECT_EQ(p.dispatch(op::getProgramNameIndexed, bad, 0, buffer), 0);
        EXPECT_STREQ(buffer, "untouched");
    }

    // The engine's own presets, for the values each program must give.
    auto* reference = nemra::makeClient<quiltra::QuiltraClient>();
    EXPECT_EQ(p.dispatch(op::getProgram), 0);
    p.dispatch(op::setProgram, 0, 3);
    EXPECT_EQ(p.dispatch(op::getProgram), 3);
    EXPECT_EQ(p.text(op::getProgramName), kProgramNames[3]);
    for (int i = 0; i < kParams; ++i)
        EXPECT_FLOAT_EQ(p.effect->getParameter(p.effect, i), reference->bank()->presetAt(3)->normalizedValue(i)) << i;
    nemra::destroyAndFree(reference);

    // Indices out of range, including ones that only look valid in 32 bits, change nothing.
    for (iptr bad : {iptr(-1), iptr(kPrograms), iptr(0x7FFFFFFF), sizeof(iptr) == 8 ? iptr((int64_t(1) << 32) + 2) : iptr(-2)})
    {
        p.dispatch(op::setProgram, 0, bad);
        EXPECT_EQ(p.dispatch(op::getProgram), 3) << bad;
    }

    // Leaving a program keeps its edits in it; its name can be changed.
    p.effect->setParameter(p.effect, 17, 0.125f);
    std::string name = "My take";
    p.dispatch(op::setProgramName, 0, 0, name.data());
    p.dispatch(op::setProgram, 0, 1);
    EXPECT_NE(p.effect->getParameter(p.effect, 17), 0.125f);
    p.dispatch(op::setProgram, 0, 3);
    EXPECT_EQ(p.effect->getParameter(p.effect, 17), 0.125f);
    EXPECT_EQ(p.programName(3), "My take");
    EXPECT_EQ(p.dispatch(op::setProgramName, 0, 0, nullptr), 0);
}

TEST_F(Vst2Host, ParametersNamesAndTexts)
{
    Plugin p(library, host);
    Effect* e = p.effect;
    for (int i = 0; i < kParams; ++i)
    {
        EXPECT_EQ(p.paramName(i), kParamNames[i]) << i;
        EXPECT_EQ(p.dispatch(op::canBeAutomated, i), 1);
        float v = e->getParameter(e, i);
        EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << i;
    }
    EXPECT_EQ(p.text(op::getParamLabel, 0), "dB");
    for (int bad : {-1, kParams, 1 << 30})
    {
        EXPECT_EQ(p.paramName(bad), "");
        EXPECT_EQ(p.text(op::getParamLabel, bad), "");
        EXPECT_EQ(p.text(op::getParamDisplay, bad), "");
        EXPECT_EQ(p.dispatch(op::canBeAutomated, bad), 0);
        EXPECT_EQ(e->getParameter(e, bad), 0.0f);
        e->setParameter(e, bad, 0.5f); // ignored
    }

    // Automation: values set by the host read back, out-of-range values are clamped, others refused.
    e->setParameter(e, 3, 0.75f);
    EXPECT_EQ(e->getParameter(e, 3), 0.75f);
    e->setParameter(e, 3, 7.0f);
    EXPECT_EQ(e->getParameter(e, 3), 1.0f);
    e->setParameter(e, 3, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(e->getParameter(e, 3), 1.0f);
    // Displays and labels fit the 8-byte field hosts give them, at any value.
    for (float v : {0.0f, 0.37f, 1.0f})
        for (int i = 0; i < kParams; ++i)
        {
            e->setParameter(e, i, v);
            uint8_t buffer[16];
            std::memset(buffer, 0xAB, sizeof buffer);
            p.dispatch(op::getParamDisplay, i, 0, buffer);
            EXPECT_NE(std::find(buffer, buffer + 8, uint8_t(0)), buffer + 8) << i << " at " << v;
            EXPECT_TRUE(std::all_of(buffer + 8, buffer + 16, [](uint8_t b) { return b == 0xAB; })) << i;
            EXPECT_LE(p.text(op::getParamLabel, i).size(), 7u) << i;
        }

    // Text to parameter: the number is the normalised value.
    std::string text = "0.25";
    EXPECT_EQ(p.dispatch(op::string2Parameter, 17, 0, text.data()), 1);
    EXPECT_EQ(e->getParameter(e, 17), 0.25f);
    EXPECT_EQ(p.dispatch(op::string2Parameter, kParams, 0, text.data()), 0);
    EXPECT_EQ(p.dispatch(op::string2Parameter, 17, 0, nullptr), 0);
    // None of this reaches the host: edits from the host are not reported back to it.
    EXPECT_EQ(host.count(master::automate), 0);
}

TEST_F(Vst2Host, PinProperties)
{
    Plugin p(library, host);
    for (int dir = 0; dir < 2; ++dir)
    {
        i32 opcode = dir == 0 ? op::getInputProperties : op::getOutputProperties;
        for (int i = 0; i < 2; ++i)
        {
            PinRecord pin{};
            EXPECT_EQ(p.dispatch(opcode, i, 0, &pin), 1);
            EXPECT_EQ(std::string(pin.label), std::string(dir == 0 ? "Input " : "Output ") + std::to_string(i));
            EXPECT_EQ(pin.flags, i == 0 ? 3 : 1);
        }
        PinRecord pin{};
        EXPECT_EQ(p.dispatch(opcode, 2, 0, &pin), 0);
        EXPECT_EQ(p.dispatch(opcode, -1, 0, &pin), 0);
        EXPECT_EQ(p.dispatch(opcode, 0, 0, nullptr), 0);
        EXPECT_EQ(pin.label[0], 0);
    }
}

TEST_F(Vst2Host, LatencyFollowsTheRateWhenProcessingResumes)
{
    Plugin p(library, host);
    EXPECT_EQ(p.effect->initialDelay, 606);
    for (double rate : {48000.0, 96000.0, 22050.0, 44100.0})
    {
        p.prepare(rate, 512);
        EXPECT_EQ(p.effect->initialDelay, quiltra::QuiltraClient::sizesFor(float(rate)).latency) << rate;
    }
    // The rate alone changes it too, while processing is off.
    p.dispatch(op::mainsChanged, 0, 0);
    p.dispatch(op::setSampleRate, 0, 0, nullptr, 96000.0f);
    EXPECT_EQ(p.effect->initialDelay, quiltra::QuiltraClient::sizesFor(96000.0f).latency);
    p.dispatch(op::mainsChanged, 0, 1);
    EXPECT_EQ(p.effect->initialDelay, quiltra::QuiltraClient::sizesFor(96000.0f).latency);
    // A negative block size is refused.
    EXPECT_EQ(p.dispatch(op::setBlockSize, 0, -5), 1);
    EXPECT_EQ(p.dispatch(op::setBlockSize, 0, 256), 0);
}

// A host that switches the instance on at 44.1 kHz and later changes the rate and the block size while
// it stays on, reading the latency right after (no mains off and on around the change): the latency it
// reads is that of an instance switched on at the new rate, and an impulse comes out exactly there.
TEST_F(Vst2Host, LatencyFollowsARateChangedWhileOn)
{
    Plugin p(library, host);
    p.prepare(44100.0, 512);
    ASSERT_EQ(p.effect->initialDelay, 606);
    for (double rate : {48000.0, 96000.0, 22050.0, 192000.0, 44100.0})
    {
        p.dispatch(op::setSampleRate, 0, 0, nullptr, float(rate));
        p.dispatch(op::setBlockSize, 0, 8192);
        const int reported = p.effect->initialDelay;
        {
            Host h;
            Plugin fresh(library, h);
            fresh.prepare(rate, 8192);
            EXPECT_EQ(reported, fresh.effect->initialDelay) << rate;
        }
        const int at = 1000;
        Planar input(2, std::vector<float>(size_t(at + reported + 4000)));
        input[0][at] = input[1][at] = 0.5f;
        const Planar out = runBlocks(p, input, {8192}, Plugin::Path::replacing);
        for (const auto& channel : out)
        {
            const auto peak = std::max_element(channel.begin(), channel.end(),
                                               [](float a, float b) { return std::fabs(a) < std::fabs(b); });
            EXPECT_EQ(peak - channel.begin(), at + reported) << rate;
        }
    }
}

// The three paths, in place or apart, in varying blocks, give the same bits, and the same as the
// engine reset for the same block size and driven directly.
TEST_F(Vst2Host, ThreePathsGiveTheSameBits)
{
    const Planar input = testSignal(2, 30000);
    Planar reference;
    {
        auto* client = nemra::makeClient<quiltra::QuiltraClient>();
        client->resetFromHost(44100.0, 512, 2, 2);
        reference.assign(2, std::vector<float>(input[0].size()));
        Planar copy = input;
        float* in[2] = {copy[0].data(), copy[1].data()};
        float* out[2] = {reference[0].data(), reference[1].data()};
        client->processAudioFromHost(in, out, int(input[0].size()), nemra::TimeInfo{});
        nemra::destroyAndFree(client);
    }
    struct Case
    {
        Plugin::Path path;
        bool inPlace;
        std::initializer_list<int> blocks;
    } cases[] = {
        {Plugin::Path::replacing, false, {512}},
        {Plugin::Path::replacing, true, {512, 17, 300, 1, 0}},
        {Plugin::Path::doubleReplacing, false, {100, 512, 3}},
        {Plugin::Path::doubleReplacing, true, {512}},
        {Plugin::Path::accumulating, false, {512, 200, 0, 511}},
    };
    for (const Case& c : cases)
    {
        Host h;
        Plugin p(library, h);
        p.prepare(44100.0, 512);
        Planar out = runBlocks(p, input, c.blocks, c.path, c.inPlace);
        EXPECT_TRUE(sameBits(out, reference)) << int(c.path) << (c.inPlace ? " in place" : "");
        p.dispatch(op::mainsChanged, 0, 0);
    }
    // The accumulating path adds to what the outputs held.
    Plugin p(library, host);
    p.prepare(44100.0, 512);
    Planar added = runBlocks(p, input, {512}, Plugin::Path::accumulating, false, 0.5f);
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < added[c].size(); i += 97)
            EXPECT_EQ(added[c][i], 0.5f + reference[c][i]) << i;
}

// The VST2 library and the VST3 library render the same bits for the same settings.
TEST_F(Vst2Host, RenderEqualsTheVst3Render)
{
    const Planar input = testSignal(2, 44100);
    vh::Module vst3(QUILTRA_VST3_BUNDLE);
    ASSERT_NE(vst3.factory(), nullptr) << vst3.error();
    struct Case
    {
        int preset;
        std::vector<std::pair<int, double>> params;
        int block;
        double rate;
    } cases[] = {{-1, {}, 512, 44100.0}, {3, {}, 256, 48000.0}, {5, {{17, 0.3}, {2, 0.8}}, 1000, 44100.0}};
    for (const Case& c : cases)
    {
        vh::RenderOptions o3;
        o3.sampleRate = c.rate;
        o3.blockSize = c.block;
        o3.preset = c.preset;
        for (auto [i, v] : c.params)
            o3.params.emplace_back(vh::ParamID(i), v);
        vh::RenderResult r3 = vh::render(vst3.factory(), input, o3);
        ASSERT_TRUE(r3.ok) << r3.error;

        RenderOptions o2;
        o2.sampleRate = c.rate;
        o2.blockSize = c.block;
        o2.program = c.preset;
        for (auto [i, v] : c.params)
            o2.params.emplace_back(i, float(v));
        for (Plugin::Path path : {Plugin::Path::replacing, Plugin::Path::doubleReplacing})
        {
            o2.path = path;
            RenderResult r2 = render(library, input, o2);
            ASSERT_TRUE(r2.ok) << r2.error;
            EXPECT_TRUE(sameBits(r2.output, r3.output)) << "preset " << c.preset << ", path " << int(path);
            EXPECT_EQ(uint32_t(r2.latency), r3.latency);
        }
    }
}

// A host thread that leaves flush-to-zero off and rounds toward zero: the square wave and the denormal
// DC after it give the same bits through VST2 and VST3, no denormal reaches the output, and the
// caller's words come back exactly from both.
TEST_F(Vst2Host, RenderIgnoresTheCallersFloatingPointStateAsVst3Does)
{
    const Planar input = vh::squareThenDenormal(2, 44100.0);
    vh::Module vst3(QUILTRA_VST3_BUNDLE);
    ASSERT_NE(vst3.factory(), nullptr) << vst3.error();
    RenderResult r2;
    vh::RenderResult r3;
    EXPECT_TRUE(vh::withCallerWords(vh::kHostileSSE, vh::kHostileFPU, [&] { r2 = render(library, input, RenderOptions{}); }));
    EXPECT_TRUE(vh::withCallerWords(vh::kHostileSSE, vh::kHostileFPU,
                                    [&] { r3 = vh::render(vst3.factory(), input, vh::RenderOptions{}); }));
    ASSERT_TRUE(r2.ok) << r2.error;
    ASSERT_TRUE(r3.ok) << r3.error;
    EXPECT_TRUE(sameBits(r3.output, r2.output));
    EXPECT_FALSE(vh::anyDenormal(r2.output));
}

// The table of bad preset values that every format is tried with: as a program index, each changes
// neither the program nor any value (the non-finite ones cannot be a VST2 program index).
TEST_F(Vst2Host, BadProgramIndicesChangeNothing)
{
    Plugin p(library, host);
    p.dispatch(op::setProgram, 0, 4);
    p.effect->setParameter(p.effect, 3, 0.375f);
    std::vector<float> before;
    for (int i = 0; i < kParams; ++i)
        before.push_back(p.effect->getParameter(p.effect, i));
    for (const vh::BadPresetValue& bad : vh::badPresetValues())
    {
        if (!std::isfinite(bad.value))
            continue;
        SCOPED_TRACE(bad.name);
        p.dispatch(op::setProgram, 0, iptr(bad.value));
        EXPECT_EQ(p.dispatch(op::getProgram), 4);
        for (int i = 0; i < kParams; ++i)
            EXPECT_EQ(p.effect->getParameter(p.effect, i), before[size_t(i)]) << i;
    }
}

// A mono host layout: the client is reset for one channel before the first block.
TEST_F(Vst2Host, SpeakerArrangementsChooseTheLayout)
{
    const Planar stereo = testSignal(2, 4096);
    const Planar mono = {stereo[0]};
    Planar monoReference;
    {
        Host h;
        Plugin p(library, h);
        p.prepare(44100.0, 512);
        Planar both = runBlocks(p, Planar{stereo[0], stereo[0]}, {512}, Plugin::Path::replacing);
        monoReference = {both[0]};
    }
    Plugin p(library, host);
    EXPECT_EQ(p.dispatch(op::setSpeakerArrangement, 0, 0, nullptr), 0);
    EXPECT_EQ(p.arrange(1, 1), 1);
    p.prepare(44100.0, 512);
    // Hosts still pass two pointers each; the second ones must not be touched.
    std::vector<float> in(4096), out(4096), spareIn(4096, 7.0f), spareOut(4096, 9.0f);
    std::copy(mono[0].begin(), mono[0].end(), in.begin());
    for (size_t at = 0; at < 4096; at += 512)
    {
        float* ins[2] = {in.data() + at, spareIn.data() + at};
        float* outs[2] = {out.data() + at, spareOut.data() + at};
        p.effect->processReplacing(p.effect, ins, outs, 512);
    }
    EXPECT_TRUE(sameBits({out}, monoReference));
    EXPECT_TRUE(std::all_of(spareOut.begin(), spareOut.end(), [](float v) { return v == 9.0f; }));

    // One input, two outputs: the 1/1 layout, and the second output is silent after a replacing call
    // and keeps its content after an accumulating one.
    EXPECT_EQ(p.arrange(1, 2), 1);
    std::vector<float> second(512, 4.0f);
    float* ins[2] = {in.data(), nullptr};
    float* outs[2] = {out.data(), second.data()};
    p.effect->processReplacing(p.effect, ins, outs, 512);
    EXPECT_TRUE(std::all_of(second.begin(), second.end(), [](float v) { return v == 0.0f; }));
    std::fill(second.begin(), second.end(), 4.0f);
    p.effect->process(p.effect, ins, outs, 512);
    EXPECT_TRUE(std::all_of(second.begin(), second.end(), [](float v) { return v == 4.0f; }));
    // A zero-frame replacing call clears nothing.
    p.effect->processReplacing(p.effect, ins, outs, 0);
    EXPECT_EQ(second[0], 4.0f);

    // Six channels each way are capped at the two the record declares: nothing past two arrays is
    // read or written (the sanitizer build checks), and the audio is the stereo audio.
    EXPECT_EQ(p.arrange(6, 6), 1);
    p.dispatch(op::mainsChanged, 0, 0);
    p.dispatch(op::mainsChanged, 0, 1);
    Planar wide = runBlocks(p, stereo, {512}, Plugin::Path::replacing);
    EXPECT_TRUE(allFinite(wide));
    // Stereo in and mono out chooses 2/2: the second host output does not exist for the host, so
    // the client's second channel goes to scratch.
    EXPECT_EQ(p.arrange(2, 1), 1);
    std::vector<float> l(512), r(512), o(512);
    float* in2[2] = {l.data(), r.data()};
    float* out1[2] = {o.data(), nullptr};
    p.effect->processReplacing(p.effect, in2, out1, 512);
    EXPECT_TRUE(allFinite({o}));
}

TEST_F(Vst2Host, TransportIsAskedOnceForEveryAudioCall)
{
    Plugin p(library, host);
    p.prepare(44100.0, 256);
    host.takeCalls();
    Planar input = testSignal(2, 2048);
    runBlocks(p, input, {256}, Plugin::Path::replacing);
    runBlocks(p, input, {256}, Plugin::Path::doubleReplacing);
    host.provideTime = false;
    runBlocks(p, input, {1024}, Plugin::Path::accumulating);
    std::vector<HostCall> calls = host.takeCalls();
    ASSERT_EQ(calls.size(), 8u + 8u + 2u);
    for (const HostCall& c : calls)
    {
        EXPECT_EQ(c.opcode, master::getTime);
        EXPECT_EQ(c.value, 0x400);
    }
}

// 3,000 MIDI events from the audio thread in one block: the call returns (the queue drops what does
// not fit), and processing goes on.
TEST_F(Vst2Host, ManyMidiEventsFromTheAudioThreadNeverWait)
{
    Plugin p(library, host);
    p.prepare(44100.0, 512);
    constexpr int kEvents = 3000;
    std::vector<MidiEvent> events(kEvents);
    auto list = std::make_unique<EventList<kEvents>>();
    list->numEvents = kEvents;
    list->reserved = 0;
    for (int i = 0; i < kEvents; ++i)
    {
        events[size_t(i)] = MidiEvent{1, 24, i % 512, 0, 0, 0, {0x90, uint8_t(i % 128), 100, 0}, 0, 0, 0, 0};
        list->events[i] = &events[size_t(i)];
    }
    Planar input = testSignal(2, 512);
    bool finite = true;
    std::thread audio([&] {
        for (int round = 0; round < 3; ++round)
        {
            EXPECT_EQ(p.dispatch(op::processEvents, 0, 0, list.get()), 1);
            finite = finite && allFinite(runBlocks(p, input, {512}, Plugin::Path::replacing));
        }
    });
    audio.join();
    EXPECT_TRUE(finite);
}

// A control thread keeps changing the set-up while the host never processes: no call waits for the
// audio thread, and the first audio call then applies the last settings.
TEST_F(Vst2Host, ResetsPileUpWithoutProcessing)
{
    Plugin p(library, host);
    std::thread control([&] {
        for (int i = 0; i < 20000; ++i)
        {
            p.dispatch(op::setSampleRate, 0, 0, nullptr, i % 2 ? 48000.0f : 44100.0f);
            p.dispatch(op::setBlockSize, 0, 64 + i % 1000);
            p.dispatch(op::mainsChanged, 0, i % 2);
            p.arrange(1 + i % 2, 1 + i % 2);
        }
        p.arrange(2, 2);
        p.prepare(44100.0, 512);
    });
    control.join();
    const Planar input = testSignal(2, 4096);
    Planar fresh;
    {
        Host h;
        Plugin q(library, h);
        q.prepare(44100.0, 512);
        fresh = runBlocks(q, input, {512}, Plugin::Path::replacing);
    }
    EXPECT_TRUE(sameBits(runBlocks(p, input, {512}, Plugin::Path::replacing), fresh));
}

// A host that sets programs on two threads at once (its user-interface thread and a thread of its
// own, such as the one that plays program changes): each change is one step, so every program keeps
// the values it holds.
TEST_F(Vst2Host, ProgramsSetOnTwoThreadsKeepTheirValues)
{
    auto* reference = nemra::makeClient<quiltra::QuiltraClient>();
    int corrupted = 0;
    for (int round = 0; round < 10; ++round)
    {
        Plugin p(library, host);
        p.prepare(44100.0, 64);
        std::atomic<bool> done{false};
        std::thread other([&] {
            while (!done.load())
                p.dispatch(op::setProgram, 0, 3);
        });
        for (int i = 0; i < 2000; ++i)
            p.dispatch(op::setProgram, 0, 1 + i % 2);
        done.store(true);
        other.join();
        bool changed = false;
        for (int k = 0; k < kPrograms; ++k)
        {
            p.dispatch(op::setProgram, 0, k);
            for (int i = 0; i < kParams; ++i)
                changed = changed || p.effect->getParameter(p.effect, i) != reference->bank()->presetAt(k)->normalizedValue(i);
        }
        corrupted += changed ? 1 : 0;
    }
    nemra::destroyAndFree(reference);
    EXPECT_EQ(corrupted, 0) << "rounds of 10 with a program changed";
}

} // namespace
} // namespace v2h::test
