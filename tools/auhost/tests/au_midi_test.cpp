// The MIDI and note selectors, listener and render-notify removal, and the render's channel paths,
// driven through nemraAUEntryPoint of a test library whose effect takes MIDI and records what the
// render hands it.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "unit.h"

namespace {

using auhost::Host;
using auhost::Unit;
namespace scope = auhost::scope;
namespace sel = auhost::selector;

constexpr int16_t kCanDo = -3, kAddListener = 10, kRemoveListener = 11, kAddRenderNotify = 15,
                  kRemoveRenderNotify = 16, kRemoveListenerWithUserData = 18;
constexpr int16_t kMidiEvent = 0x101, kStartNote = 0x105, kStopNote = 0x106;

struct Midi
{
    int32_t frameOffset;
    uint8_t status, data1, data2, unused;
    bool operator==(const Midi& o) const
    {
        return frameOffset == o.frameOffset && status == o.status && data1 == o.data1 && data2 == o.data2;
    }
};
struct NoteParams
{
    uint32_t argCount;
    float pitch, velocity;
};
struct LastReset
{
    int count;
    double rate;
    int32_t maxFrames, inputs, outputs;
};

struct Recorder : ::testing::Test
{
    Unit unit{AU_RECORDER_LIBRARY};
    std::vector<std::vector<float>> input{std::vector<float>(2048), std::vector<float>(2048)};
    auhost::PlanarSource source;

    void SetUp() override
    {
        ASSERT_TRUE(unit.open());
        for (size_t c = 0; c < 2; ++c)
            for (size_t i = 0; i < input[c].size(); ++i)
                input[c][i] = static_cast<float>(c + 1) * 0.001f * static_cast<float>(i + 1);
        source.channels = input;
        ASSERT_EQ(unit.set(23, scope::input, 0, source.callbackRecord()), 0);
    }
    std::vector<Midi> received()
    {
        using Take = int (*)(void*, int);
        const auto take = reinterpret_cast<Take>(unit.host().symbol("auRecorderMidi"));
        std::vector<Midi> m(64);
        m.resize(static_cast<size_t>(take(m.data(), 64)));
        return m;
    }
    LastReset lastReset()
    {
        using Read = int (*)(double*, int32_t*, int32_t*, int32_t*);
        const auto read = reinterpret_cast<Read>(unit.host().symbol("auRecorderLastReset"));
        LastReset r{};
        r.count = read(&r.rate, &r.maxFrames, &r.inputs, &r.outputs);
        return r;
    }
    // Renders output bus 0 at the time into the buffers of the list, which may be null.
    int32_t render(double time, uint32_t frames, auhost::AudioBufferList2& list)
    {
        auhost::AudioTimeStamp t{};
        t.mSampleTime = time;
        t.mFlags = 1;
        uint32_t flags = 0;
        return unit.call(sel::render, {Host::w(&flags), Host::w(&t), 0, frames, Host::w(&list)});
    }
};

// A client that takes MIDI answers the MIDI selectors; the messages reach its enqueueMIDIFromHost in
// the next render, in the order sent, with the note parameters clamped to MIDI data bytes.
TEST_F(Recorder, MidiAndNoteSelectorsReachTheClientInTheRender)
{
    for (int16_t s = 0x101; s <= 0x106; ++s)
        EXPECT_EQ(unit.call(kCanDo, {static_cast<uint64_t>(s)}), 1) << s;
    std::vector<float> l(512), r(512);
    auhost::AudioBufferList2 list{2, {{1, 2048, l.data()}, {1, 2048, r.data()}}};
    ASSERT_EQ(render(0, 512, list), 0); // the first render resets the client, which drops pending MIDI
    received();

    EXPECT_EQ(unit.call(kMidiEvent, {0xB1, 7, 100, 5}), 0);
    uint32_t noteID = 0;
    NoteParams high{2, 200.7f, -3.0f};
    EXPECT_EQ(unit.call(kStartNote, {0, 0, Host::w(&noteID), 9, Host::w(&high)}), 0);
    EXPECT_EQ(noteID, 127u);
    NoteParams middle{2, 60.9f, 64.9f};
    EXPECT_EQ(unit.call(kStartNote, {0, 0, Host::w(&noteID), 11, Host::w(&middle)}), 0);
    EXPECT_EQ(noteID, 60u);
    EXPECT_EQ(unit.call(kStopNote, {0, 0x13C, 13}), 0); // the low byte of the note ID
    for (int16_t s : {0x102, 0x103, 0x104})
        EXPECT_EQ(unit.call(s, {0, 0, 0, 0}), 0) << s;
    EXPECT_TRUE(received().empty()); // nothing reaches the client outside the render

    ASSERT_EQ(render(512, 512, list), 0);
    const std::vector<Midi> expected = {
        {5, 0xB1, 7, 100, 0}, {9, 0x90, 127, 0, 0}, {11, 0x90, 60, 64, 0}, {13, 0x80, 0x3C, 0, 0}};
    EXPECT_EQ(received(), expected);

    // Without note parameters nothing is sent.
    EXPECT_EQ(unit.call(kStartNote, {0, 0, Host::w(&noteID), 0, 0}), -10851);
    ASSERT_EQ(render(1024, 512, list), 0);
    EXPECT_TRUE(received().empty());
}

void countCall(void* refCon, void*, uint32_t, uint32_t, uint32_t)
{
    ++*static_cast<int*>(refCon);
}
void countCallToo(void* refCon, void*, uint32_t, uint32_t, uint32_t)
{
    ++*static_cast<int*>(refCon);
}

// Removing a listener by procedure takes the first entry of that property and procedure; removing it
// with its user data matches all three.
TEST_F(Recorder, ListenerRemoval)
{
    int a = 0, b = 0, c = 0;
    const auto add = [&](uint32_t id, auto proc, int* heard) {
        return unit.call(kAddListener, {id, Host::w(reinterpret_cast<void*>(proc)), Host::w(heard)});
    };
    ASSERT_EQ(add(14, &countCall, &a), 0);
    ASSERT_EQ(add(14, &countCallToo, &b), 0);
    ASSERT_EQ(add(21, &countCall, &c), 0);
    const auto heard = [&](uint32_t id) {
        a = b = c = 0;
        if (id == 14)
            EXPECT_EQ(unit.set(14, scope::global, 0, 1024u), 0);
        else
            EXPECT_EQ(unit.set(21, scope::global, 0, 0u), 0);
        return std::vector<int>{a, b, c};
    };
    EXPECT_EQ(heard(14), (std::vector<int>{1, 1, 0}));
    const auto remove = [&](int16_t selector, uint32_t id, auto proc, int* userData) {
        return unit.call(selector, {id, Host::w(reinterpret_cast<void*>(proc)), Host::w(userData)});
    };
    ASSERT_EQ(remove(kRemoveListenerWithUserData, 14, &countCallToo, &a), 0); // other user data: kept
    EXPECT_EQ(heard(14), (std::vector<int>{1, 1, 0}));
    ASSERT_EQ(remove(kRemoveListenerWithUserData, 14, &countCallToo, &b), 0);
    EXPECT_EQ(heard(14), (std::vector<int>{1, 0, 0}));
    ASSERT_EQ(remove(kRemoveListener, 14, &countCall, nullptr), 0); // any user data
    EXPECT_EQ(heard(14), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(heard(21), (std::vector<int>{0, 0, 1}));
    ASSERT_EQ(remove(kRemoveListener, 14, &countCall, nullptr), 0); // nothing left to remove
    EXPECT_EQ(heard(21), (std::vector<int>{0, 0, 1}));
}

int32_t notified(void* refCon, uint32_t* flags, const auhost::AudioTimeStamp*, uint32_t, uint32_t,
                 auhost::AudioBufferList2*)
{
    static_cast<std::vector<uint32_t>*>(refCon)->push_back(*flags);
    return 0;
}

// Render notifications may be added twice; each removal takes one pair with the same user data.
TEST_F(Recorder, RenderNotifyRemoval)
{
    std::vector<uint32_t> x, y;
    const auto proc = Host::w(reinterpret_cast<void*>(&notified));
    ASSERT_EQ(unit.call(kAddRenderNotify, {proc, Host::w(&x)}), 0);
    ASSERT_EQ(unit.call(kAddRenderNotify, {proc, Host::w(&x)}), 0);
    ASSERT_EQ(unit.call(kAddRenderNotify, {proc, Host::w(&y)}), 0);
    std::vector<float> l(512), r(512);
    auhost::AudioBufferList2 list{2, {{1, 2048, l.data()}, {1, 2048, r.data()}}};
    double time = 0;
    const auto pass = [&] {
        x.clear();
        y.clear();
        EXPECT_EQ(render(time, 512, list), 0);
        time += 512;
    };
    pass();
    EXPECT_EQ(x, (std::vector<uint32_t>{4, 4, 8, 8}));
    EXPECT_EQ(y, (std::vector<uint32_t>{4, 8}));
    ASSERT_EQ(unit.call(kRemoveRenderNotify, {proc, Host::w(&x)}), 0);
    int other = 0;
    ASSERT_EQ(unit.call(kRemoveRenderNotify, {proc, Host::w(&other)}), 0); // no such pair
    pass();
    EXPECT_EQ(x, (std::vector<uint32_t>{4, 8}));
    EXPECT_EQ(y, (std::vector<uint32_t>{4, 8}));
    ASSERT_EQ(unit.call(kRemoveRenderNotify, {proc, Host::w(&x)}), 0);
    ASSERT_EQ(unit.call(kRemoveRenderNotify, {proc, Host::w(&y)}), 0);
    pass();
    EXPECT_TRUE(x.empty());
    EXPECT_TRUE(y.empty());
}

// One input channel and two outputs: bypass copies the input to output 0 and silences output 1.
TEST_F(Recorder, BypassWithOneInputAndTwoOutputs)
{
    ASSERT_EQ(unit.set(8, scope::input, 0, Unit::format(1, 44100.0)), 0);
    ASSERT_EQ(unit.set(21, scope::global, 0, 1u), 0);
    std::vector<float> l(512, 9.0f), r(512, 9.0f);
    auhost::AudioBufferList2 list{2, {{1, 2048, l.data()}, {1, 2048, r.data()}}};
    ASSERT_EQ(render(0, 512, list), 0);
    EXPECT_EQ(l, std::vector<float>(input[0].begin(), input[0].begin() + 512));
    EXPECT_EQ(r, std::vector<float>(512, 0.0f));
    const LastReset reset = lastReset();
    EXPECT_EQ(reset.inputs, 1);
    EXPECT_EQ(reset.outputs, 2);
}

// Null data pointers in the host's list: the unit renders into its own buffers and points the list
// at them, in both the processing and the bypass path.
TEST_F(Recorder, NullBufferPointersReceiveTheUnitsBuffers)
{
    for (uint32_t bypass : {0u, 1u})
    {
        ASSERT_EQ(unit.set(21, scope::global, 0, bypass), 0);
        auhost::AudioBufferList2 list{2, {{1, 2048, nullptr}, {1, 2048, nullptr}}};
        ASSERT_EQ(render(512.0 * bypass, 512, list), 0);
        for (size_t c = 0; c < 2; ++c)
        {
            ASSERT_NE(list.mBuffers[c].mData, nullptr);
            const auto* out = static_cast<const float*>(list.mBuffers[c].mData);
            for (size_t i = 0; i < 512; ++i)
                ASSERT_EQ(out[i], (bypass ? 1.0f : 2.0f) * input[c][512 * bypass + i]) << "bypass " << bypass << " channel " << c;
        }
        EXPECT_NE(list.mBuffers[0].mData, list.mBuffers[1].mData);
    }
}

// Mono stream formats on both sides make the client run with one channel each; stereo formats bring
// back two, each change through a reset in the render.
TEST_F(Recorder, MonoLayoutResetsTheClientThroughTheRender)
{
    ASSERT_EQ(unit.set(8, scope::input, 0, Unit::format(1, 48000.0)), 0);
    ASSERT_EQ(unit.set(8, scope::output, 0, Unit::format(1, 48000.0)), 0);
    const int before = lastReset().count;
    std::vector<float> mono(256);
    auhost::AudioBufferList2 one{1, {{1, 1024, mono.data()}, {}}};
    ASSERT_EQ(render(0, 256, one), 0);
    LastReset reset = lastReset();
    EXPECT_EQ(reset.count, before + 1);
    EXPECT_EQ(reset.inputs, 1);
    EXPECT_EQ(reset.outputs, 1);
    EXPECT_EQ(reset.rate, 48000.0);
    for (size_t i = 0; i < 256; ++i)
        ASSERT_EQ(mono[i], 2.0f * input[0][i]);
    ASSERT_EQ(render(256, 256, one), 0);
    EXPECT_EQ(lastReset().count, before + 1); // nothing changed: no reset

    ASSERT_EQ(unit.set(8, scope::input, 0, Unit::format(2, 48000.0)), 0);
    ASSERT_EQ(unit.set(8, scope::output, 0, Unit::format(2, 48000.0)), 0);
    std::vector<float> l(256), r(256);
    auhost::AudioBufferList2 two{2, {{1, 1024, l.data()}, {1, 1024, r.data()}}};
    ASSERT_EQ(render(512, 256, two), 0);
    reset = lastReset();
    EXPECT_EQ(reset.count, before + 2);
    EXPECT_EQ(reset.inputs, 2);
    EXPECT_EQ(reset.outputs, 2);
    EXPECT_EQ(r[10], 2.0f * input[1][512 + 10]);
}

} // namespace
