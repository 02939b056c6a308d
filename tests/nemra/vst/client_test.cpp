// The VST2 client in the test's own process, with a host callback that records every call: what the
// client asks of its host, and the description of an effect that takes MIDI.

#include "nemra/vst/client.h"

#include <cstring>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "main.h"
#include "nemra/client/params.h"

namespace nemra::vst {
namespace {

struct HostCall
{
    VstInt32 opcode;
    VstInt32 index;
    VstIntPtr value;
    float opt;
};

struct FakeHost
{
    std::mutex lock;
    std::vector<HostCall> calls;
    VstIntPtr productResult = 1;
    const char* product = "reaper";
    VstIntPtr sizeResult = 1;
};
FakeHost* gHost = nullptr;

VstIntPtr NEMRA_VST2_API hostCallback(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    std::lock_guard<std::mutex> hold(gHost->lock);
    gHost->calls.push_back({opcode, index, value, opt});
    if (opcode == audioMasterGetProductString)
    {
        // As hosts built with a 128-byte product field do: strncpy writes all 128 bytes.
        std::strncpy(static_cast<char*>(ptr), gHost->product, 128);
        return gHost->productResult;
    }
    if (opcode == audioMasterSizeWindow)
        return gHost->sizeResult;
    return 0;
}

class VstClientTest : public ::testing::Test
{
protected:
    void SetUp() override { gHost = &host; }
    void TearDown() override { gHost = nullptr; }
    FakeHost host;
};

Client* makeQuiltra()
{
    return makeClient<quiltra::QuiltraClient>();
}

// The same effect described as an instrument that takes MIDI.
class MidiQuiltra : public quiltra::QuiltraClient
{
public:
    PluginInfo buildPluginInfo() noexcept override
    {
        PluginInfo info = QuiltraClient::buildPluginInfo();
        info.takesMidi = true;
        info.isInstrument = true;
        return info;
    }
};

Client* makeMidiQuiltra()
{
    return makeClient<MidiQuiltra>();
}

TEST_F(VstClientTest, HostCommandsBecomeHostCalls)
{
    AEffect* e = createVSTEffect(makeQuiltra, hostCallback);
    ASSERT_NE(e, nullptr);
    VSTClient* v = VSTClient::fromEffect(e);
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(host.calls.empty()); // no MIDI wanted

    // An edit from the editor: begin, the automated value, end.
    auto* p = static_cast<FloatParameter*>(v->client()->param(3));
    p->beginParamEdit();
    p->setFromGUINormalized(0.25);
    p->endParamEdit();
    ASSERT_EQ(host.calls.size(), 3u);
    EXPECT_EQ(host.calls[0].opcode, audioMasterBeginEdit);
    EXPECT_EQ(host.calls[0].index, 3);
    EXPECT_EQ(host.calls[1].opcode, audioMasterAutomate);
    EXPECT_EQ(host.calls[1].index, 3);
    EXPECT_FLOAT_EQ(host.calls[1].opt, 0.25f);
    EXPECT_EQ(host.calls[2].opcode, audioMasterEndEdit);

    IHostCommand* hc = v->client()->hostCommands();
    EXPECT_TRUE(hc->requestResize(640, 480));
    EXPECT_EQ(host.calls.back().opcode, audioMasterSizeWindow);
    EXPECT_EQ(host.calls.back().index, 640);
    EXPECT_EQ(host.calls.back().value, 480);
    host.sizeResult = 0;
    EXPECT_FALSE(hc->requestResize(640, 480));

    // The product string is asked at every call; a host that fills 128 bytes overruns nothing.
    EXPECT_EQ(hc->getDAW(), DAW::Reaper);
    host.product = "a cubase of some sort, with a name that runs on and on past the sixty-four bytes of the field "
                   "and further still";
    EXPECT_EQ(hc->getDAW(), DAW::Cubase);
    host.productResult = 0;
    EXPECT_EQ(hc->getDAW(), DAW::Unknown);
    EXPECT_EQ(e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f), 0);
}

TEST_F(VstClientTest, AnEffectThatTakesMidiSaysSo)
{
    AEffect* e = createVSTEffect(makeMidiQuiltra, hostCallback);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].opcode, audioMasterWantMidi);
    EXPECT_EQ(host.calls[0].index, 0);
    EXPECT_EQ(host.calls[0].value, 1);
    EXPECT_EQ(e->flags & effFlagsIsSynth, effFlagsIsSynth);
    EXPECT_EQ(e->dispatcher(e, effGetPlugCategory, 0, 0, nullptr, 0.0f), kPlugCategSynth);
    for (const char* text : {"receiveVstEvents", "receiveVstMidiEvent", "receiveVstMidiEvents", "receiveVstTimeInfo"})
    {
        char copy[64];
        std::strcpy(copy, text);
        EXPECT_EQ(e->dispatcher(e, effCanDo, 0, 0, copy, 0.0f), 1) << text;
    }

    // MIDI reaches the client in order, with its frame offsets, at the next audio call.
    VstMidiEvent notes[3] = {};
    for (int i = 0; i < 3; ++i)
    {
        notes[i].type = kVstMidiType;
        notes[i].byteSize = 24;
        notes[i].deltaFrames = 30 - 10 * i;
        notes[i].midiData[0] = 0x90;
        notes[i].midiData[1] = uint8_t(60 + i);
        notes[i].midiData[2] = 100;
    }
    VstEvent sysex{6, 32, 0, 0};
    struct
    {
        VstInt32 numEvents;
        VstIntPtr reserved;
        VstEvent* events[5];
    } list = {5, 0, {reinterpret_cast<VstEvent*>(&notes[0]), nullptr, &sysex, reinterpret_cast<VstEvent*>(&notes[1]),
                     reinterpret_cast<VstEvent*>(&notes[2])}};
    EXPECT_EQ(e->dispatcher(e, effProcessEvents, 0, 0, &list, 0.0f), 1);
    EXPECT_EQ(e->dispatcher(e, effProcessEvents, 0, 0, nullptr, 0.0f), 0);
    VSTClient* v = VSTClient::fromEffect(e);
    std::vector<float> l(64), r(64);
    float* io[2] = {l.data(), r.data()};
    e->processReplacing(e, io, io, 0);
    // The first call prepares the client, then hands over the three notes.
    ASSERT_EQ(v->client()->pendingMidiCount(), 3);
    EXPECT_EQ(v->client()->pendingMidi()[1].frameOffset, 10);
    EXPECT_EQ(v->client()->pendingMidi()[1].firstData, 62);
    e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
}

TEST_F(VstClientTest, EntryRefusesANullHostAndForeignRecords)
{
    EXPECT_EQ(createVSTEffect(makeQuiltra, nullptr), nullptr);
    AEffect foreign{};
    EXPECT_EQ(VSTClient::fromEffect(&foreign), nullptr);
    EXPECT_EQ(VSTClient::fromEffect(nullptr), nullptr);
}

} // namespace
} // namespace nemra::vst
