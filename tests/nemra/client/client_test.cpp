/*
 * Tests the client core through TestClient, which records each hook, processAudio call and reset
 * it receives. The hooks build parameters, presets and layouts once. processAudioFromHost cuts
 * host blocks into slices no longer than the frame limit or the last reset's frames. resetFromHost
 * clamps the announced block and empties the MIDI queue, which is a bounded binary heap ordered by
 * frame offset. The destructor ends the editor, then the bank, then the parameters, and first
 * waits for any editor the audio thread has claimed.
 */
#include "nemra/client/client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "nemra/client/test_client.h"

using namespace nemra;
using nemra_test::ClientHolder;
using nemra_test::TestClient;

namespace {

// Two parameters and one preset, with only the frame limit varied.
TestClient::Config withFrameLimit(int frameLimit)
{
    TestClient::Config c = nemra_test::linearConfig(2, 1);
    c.frameLimit = frameLimit;
    return c;
}

// The frames of each processAudio call that one processAudioFromHost call of a block makes.
std::vector<int> slicesOf(ClientHolder& client, int frames)
{
    // One buffer serves every channel, in and out, since only slice lengths are read; blocks must
    // stay within its 6000 floats.
    std::vector<float> buffer(6000);
    float* inputs[2] = {buffer.data(), buffer.data()};
    float* outputs[2] = {buffer.data(), buffer.data()};
    client->processAudioFromHost(inputs, outputs, frames, TimeInfo{});
    std::vector<int> slices;
    for (const auto& call : client->calls)
        slices.push_back(call.frames);
    return slices;
}

} // namespace

TEST(Client, BuildHooksRunOnceInOrderAndFillTheClient)
{
    std::vector<std::string> log;
    TestClient::Config c = nemra_test::linearConfig(3, 2);
    c.hookLog = &log;
    c.frameLimit = 256;
    c.layouts = {{1, 2}, {4, 1}, {2, 2}};
    c.info.productName = "Tester";
    ClientHolder client(c);

    // The hooks run once, in this fixed order, during construction, with maxFramesInProcess last.
    EXPECT_EQ(log, (std::vector<std::string>{"buildPluginInfo", "buildLegalIO", "buildParameters", "buildPresets",
                                             "maxFramesInProcess"}));
    client->buildFromHooks(); // a second run would build everything twice
    // The log staying at five entries shows that the second call was ignored.
    EXPECT_EQ(log.size(), 5u);

    // Parameters already point at their client by the time buildPresets runs.
    EXPECT_TRUE(client->paramsHadClientAtPresets);
    ASSERT_EQ(client->paramCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(client->param(i)->client(), client.client);
    // Indexes outside 0 to paramCount() - 1 give null rather than failing.
    EXPECT_EQ(client->param(3), nullptr);
    EXPECT_EQ(client->param(-1), nullptr);
    EXPECT_EQ(client->bank()->presetCount(), 2);
    EXPECT_EQ(client->bank()->currentPresetIndex(), 0);
    EXPECT_EQ(client->frameLimit(), 256);
    // The widest counts are maxima over all layouts: inputs max(1, 4, 2) = 4, outputs max(2, 1, 2)
    // = 2.
    EXPECT_EQ(client->widestInputCount(), 4);
    EXPECT_EQ(client->widestOutputCount(), 2);
    EXPECT_EQ(client->layouts().length, 3u);
    EXPECT_TRUE(client->description().productName.equals("Tester"));
    EXPECT_EQ(client->graphics(), nullptr);
    // No editor has been installed yet, so nothing is offered to the audio thread.
    EXPECT_EQ(client->editorHandOff().load(), 0);
    EXPECT_EQ(client->hostCommands(), nullptr);
    EXPECT_EQ(client->pendingMidiCount(), 0);
}

TEST(Client, NoLayoutsGiveZeroWidestCounts)
{
    TestClient::Config c = nemra_test::linearConfig(0, 0);
    c.layouts = {};
    ClientHolder client(c);
    EXPECT_EQ(client->widestInputCount(), 0);
    EXPECT_EQ(client->widestOutputCount(), 0);
    EXPECT_EQ(client->paramCount(), 0);
    EXPECT_EQ(client->bank()->presetCount(), 0);
}

TEST(Client, MakeDefaultPresetHoldsEveryDefaultAsFloat)
{
    TestClient::Config c;
    c.parameters = [] {
        return std::vector<Parameter*>{mallocNew<LinearFloatParameter>(0, "a", "", -9.3, 9.3, 0.0),
                                       mallocNew<BoolParameter>(1, "b", true),
                                       mallocNew<GainParameter>(2, "c", 12.0, 0.0, 2.0)};
    };
    ClientHolder client(c);
    // The caller owns the returned preset and frees it with destroyAndFree below.
    Preset* p = client->makeDefaultPreset();
    EXPECT_STREQ(p->name(), "Default");
    ASSERT_EQ(p->valueCount(), 3);
    // A default of 0 in -9.3 to 9.3 sits halfway, giving 0.5; the bool's true default gives 1.0.
    EXPECT_EQ(p->normalizedValue(0), 0.5f);
    EXPECT_EQ(p->normalizedValue(1), 1.0f);
    // Compared through the parameter's own mapping, so the test does not depend on how gain maps
    // to a normalized value.
    EXPECT_EQ(p->normalizedValue(2), static_cast<float>(client->param(2)->getNormalizedDefault()));
    destroyAndFree(p);
}

TEST(Client, ProcessSlicesBlocksAtTheFrameLimit)
{
    ClientHolder client(withFrameLimit(512));
    std::vector<float> in0(1300), in1(1300), out0(1300), out1(1300);
    float* inputs[2] = {in0.data(), in1.data()};
    float* outputs[2] = {out0.data(), out1.data()};
    // 1300 frames at a limit of 512 give slices of 512 + 512 + 276, at offsets 0, 512 and 1024.
    client->processAudioFromHost(inputs, outputs, 1300, TimeInfo{90.0, 1000, true});

    ASSERT_EQ(client->calls.size(), 3u);
    const int frames[3] = {512, 512, 276};
    const int offsets[3] = {0, 512, 1024};
    for (int i = 0; i < 3; ++i)
    {
        const nemra_test::ProcessCall& call = client->calls[static_cast<size_t>(i)];
        EXPECT_EQ(call.frames, frames[i]);
        EXPECT_EQ(call.input0, in0.data() + offsets[i]);
        EXPECT_EQ(call.output0, out0.data() + offsets[i]);
        // Each slice's position moves by its offset, so the second slice starts at 1000 + 512 =
        // 1512. Tempo and playing state are copied unchanged.
        EXPECT_EQ(call.info.positionInSamples, 1000 + offsets[i]);
        EXPECT_EQ(call.info.bpm, 90.0);
        EXPECT_TRUE(call.info.playing);
    }
    // The caller's arrays are left advanced, every channel alike.
    EXPECT_EQ(inputs[0], in0.data() + 1300);
    EXPECT_EQ(inputs[1], in1.data() + 1300);
    EXPECT_EQ(outputs[0], out0.data() + 1300);
    EXPECT_EQ(outputs[1], out1.data() + 1300);
}

TEST(Client, EmptyAndUnlimitedBlocks)
{
    struct Case
    {
        int frameLimit;
        int frames;
        std::vector<int> expectedSlices;
    };
    const Case cases[] = {
        {0, 0, {0}},       // no limit: one call whatever the length
        {0, 5000, {5000}},
        {512, 0, {}},      // with a limit, nothing for an empty block
        {512, -7, {}},
        {512, 512, {512}},
        {512, 513, {512, 1}},
    };
    for (const Case& k : cases)
    {
        // Each case gets a fresh client, so no earlier reset limits its slices.
        ClientHolder client(withFrameLimit(k.frameLimit));
        EXPECT_EQ(slicesOf(client, k.frames), k.expectedSlices) << "limit " << k.frameLimit << ", frames " << k.frames;
    }
}

TEST(Client, ResetPassesAtMostTheFrameLimit)
{
    struct Case
    {
        int frameLimit;
        int maxFrames;
        int expected;
    };
    // A positive limit caps the reset's frames, min(4096, 512) = 512, while a smaller request of
    // 100 passes through. A limit of 0 passes 4096 unchanged.
    const Case cases[] = {{512, 4096, 512}, {512, 100, 100}, {512, 512, 512}, {0, 4096, 4096}};
    for (const Case& k : cases)
    {
        ClientHolder client(withFrameLimit(k.frameLimit));
        client->resetFromHost(48000.0, k.maxFrames, 1, 2);
        ASSERT_EQ(client->resets.size(), 1u);
        EXPECT_EQ(client->resets[0].maxFrames, k.expected) << "limit " << k.frameLimit << ", max " << k.maxFrames;
        EXPECT_EQ(client->resets[0].sampleRate, 48000.0);
        EXPECT_EQ(client->resets[0].inputs, 1);
        EXPECT_EQ(client->resets[0].outputs, 2);
    }
}

TEST(Client, MidiHeapKeepsTheEarliestOnTopAndEqualOffsetsInArrivalOrder)
{
    ClientHolder client(withFrameLimit(0));
    // Only the offset and the first data byte matter here; the data byte serves as a tag that
    // shows which message sits where.
    auto msg = [](int32_t offset, uint8_t tag) { return MidiMessage{offset, 0x90, tag, 0}; };
    client->enqueueMIDIFromHost(msg(5, 1));
    client->enqueueMIDIFromHost(msg(3, 2));
    // Slot 1 is the top and slot k's parent is k / 2. After 5 and then 3, the 3 rises to slot 1.
    // This second 3 lands in slot 3 and stays there, since its parent is not later.
    client->enqueueMIDIFromHost(msg(3, 3));
    EXPECT_EQ(client->pendingMidi()[1].firstData, 2); // the later 3 did not climb over the earlier one
    // Offset 1 enters at slot 4, passes the 5 in slot 2 and the 3 in slot 1, and reaches the top.
    client->enqueueMIDIFromHost(msg(1, 4));
    EXPECT_EQ(client->pendingMidiCount(), 4);
    EXPECT_EQ(client->pendingMidi()[1].frameOffset, 1);
    EXPECT_EQ(client->pendingMidi()[1].firstData, 4);

    std::mt19937 rng(7);
    // Offsets run from -100 to 899. The loop after this checks every slot against its parent,
    // which confirms the heap rule over all 304 messages.
    for (int i = 0; i < 300; ++i)
        client->enqueueMIDIFromHost(msg(static_cast<int32_t>(rng() % 1000) - 100, 0));
    const MidiMessage* heap = client->pendingMidi();
    for (int k = 2; k <= client->pendingMidiCount(); ++k)
        ASSERT_LE(heap[k / 2].frameOffset, heap[k].frameOffset) << "slot " << k;
}

TEST(Client, MidiQueueHolds511UntilTheNextReset)
{
    ClientHolder client(withFrameLimit(0));
    // Offsets fall from 1000 to 490, so each new message becomes the earliest.
    for (int i = 0; i < 511; ++i)
        client->enqueueMIDIFromHost(MidiMessage{1000 - i, 0x90, 60, 100});
    EXPECT_EQ(client->pendingMidiCount(), 511);
    client->enqueueMIDIFromHost(MidiMessage{-5, 0x80, 60, 0}); // the 512th is dropped
    EXPECT_EQ(client->pendingMidiCount(), 511);
    // The top is still 490: the dropped message was earlier, yet a full queue refuses it.
    EXPECT_EQ(client->pendingMidi()[1].frameOffset, 1000 - 510);

    // A reset empties the queue, and there is room again for new messages.
    client->resetFromHost(44100.0, 128, 2, 2);
    EXPECT_EQ(client->pendingMidiCount(), 0);
    client->enqueueMIDIFromHost(MidiMessage{-5, 0x80, 60, 0});
    EXPECT_EQ(client->pendingMidiCount(), 1);
    EXPECT_EQ(client->pendingMidi()[1].frameOffset, -5);
}

TEST(Client, SetParameterFromHostReachesTheParameter)
{
    ClientHolder client(nemra_test::linearConfig(3, 1));
    client->setParameterFromHost(2, 0.25f);
    EXPECT_EQ(client->param(2)->getNormalized(), 0.25);
    // A NaN from the host is ignored, and the value stays 0.25.
    client->setParameterFromHost(2, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(client->param(2)->getNormalized(), 0.25);
}

namespace {

// Shared record of destructor order, filled in by the editor and the parameters below.
struct DestructionLog
{
    std::vector<std::string> events;
};

class LoggingEditor : public IGraphics
{
public:
    LoggingEditor(DestructionLog* log, std::atomic<bool>* destroyed) : _log(log), _destroyed(destroyed) {}
    // Logs only when given a log. The flag is set either way, so a test can see the moment of
    // destruction.
    ~LoggingEditor() noexcept override
    {
        if (_log != nullptr)
            _log->events.push_back("editor");
        _destroyed->store(true);
    }
    void* openUI(void*, void*, DAW, GraphicsBackend) noexcept override { return nullptr; }
    void closeUI() noexcept override {}
    void getGUISize(int* w, int* h) noexcept override { *w = 10, *h = 20; }

private:
    DestructionLog* _log;
    std::atomic<bool>* _destroyed;
};

// A parameter that, while being destroyed, logs its index and whether its client still has an
// editor and a bank. Its client() must therefore still be readable at that point.
class LoggingParameter : public LinearFloatParameter
{
public:
    LoggingParameter(int index, DestructionLog* log) : LinearFloatParameter(index, "p", "", 0.0, 1.0, 0.0), _log(log) {}
    ~LoggingParameter() noexcept override
    {
        // The editor and the bank are gone by now.
        _log->events.push_back("param " + std::to_string(index()) + (client()->graphics() == nullptr ? " no-editor" : " editor") +
                               (client()->bank() == nullptr ? " no-bank" : " bank"));
    }

private:
    DestructionLog* _log;
};

} // namespace

TEST(Client, DestructorEndsEditorThenBankThenParametersInIndexOrder)
{
    DestructionLog log;
    TestClient::Config c;
    c.parameters = [&log] {
        return std::vector<Parameter*>{mallocNew<LoggingParameter>(0, &log), mallocNew<LoggingParameter>(1, &log),
                                       mallocNew<LoggingParameter>(2, &log)};
    };
    c.presetCount = 2;
    TestClient* client = makeClient<TestClient>(c);
    std::atomic<bool> destroyed{false};
    // Installing an editor sets the hand-off to 1, which means it can be claimed.
    client->installGraphics(mallocNew<LoggingEditor>(&log, &destroyed));
    EXPECT_EQ(client->editorHandOff().load(), 1);
    destroyAndFree(client);
    // The editor goes first, then parameters 0, 1 and 2, each finding the editor and the bank
    // already gone.
    EXPECT_EQ(log.events, (std::vector<std::string>{"editor", "param 0 no-editor no-bank", "param 1 no-editor no-bank",
                                                    "param 2 no-editor no-bank"}));
}

TEST(Client, EditorHandOffIsClaimedOnceAndTheDestructorWaitsForItsReturn)
{
    TestClient* client = makeClient<TestClient>(nemra_test::linearConfig(1, 1));
    EXPECT_EQ(client->tryClaimGraphics(), nullptr); // no editor yet
    // Installing null still sets the hand-off to 1, but a claim returns null.
    client->installGraphics(nullptr);
    EXPECT_EQ(client->tryClaimGraphics(), nullptr); // a null editor is not held
    EXPECT_EQ(client->editorHandOff().load(), 1);

    std::atomic<bool> destroyed{false};
    LoggingEditor* editor = mallocNew<LoggingEditor>(nullptr, &destroyed);
    client->installGraphics(editor);

    // A claim takes the editor and sets the hand-off to 0 until it is released.
    ASSERT_EQ(client->tryClaimGraphics(), editor);
    EXPECT_EQ(client->editorHandOff().load(), 0);
    EXPECT_EQ(client->tryClaimGraphics(), nullptr); // held: a second claim fails without waiting

    std::atomic<bool> destructorReturned{false};
    std::thread destroyer([&] {
        destroyAndFree(client);
        destructorReturned.store(true);
    });
    // During this 30 ms window the destructor must still be blocked, with the editor not yet
    // destroyed.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(destroyed.load());
    EXPECT_FALSE(destructorReturned.load());

    client->releaseGraphics(); // the audio thread hands the editor back
    // Once the editor is released, the destructor ends it and returns.
    destroyer.join();
    EXPECT_TRUE(destroyed.load());
    EXPECT_TRUE(destructorReturned.load());
}

// After a reset, slices are never longer than the frames the reset received (at least 1), nor the
// frame limit; before any reset only the frame limit counts.
TEST(Client, SlicesStayWithinTheLastReset)
{
    struct Case
    {
        int frameLimit;
        int resetFrames;
        int frames;
        std::vector<int> expectedSlices;
    };
    const Case cases[] = {
        {512, 100, 250, {100, 100, 50}},   // a host that sends more than it announced
        {512, 4096, 1100, {512, 512, 76}}, // the limit is below the announced block
        {0, 300, 700, {300, 300, 100}},    // no limit: the reset's frames
        {0, 0, 3, {1, 1, 1}},              // a reset for no frames still allows one
        {0, 300, 0, {0}},                  // no limit: an empty block is still one call
        {512, 300, 0, {}},
    };
    for (const Case& k : cases)
    {
        ClientHolder client(withFrameLimit(k.frameLimit));
        client->resetFromHost(44100.0, k.resetFrames, 2, 2);
        EXPECT_EQ(slicesOf(client, k.frames), k.expectedSlices)
            << "limit " << k.frameLimit << ", reset " << k.resetFrames << ", frames " << k.frames;
    }
}

// A slice stage fills the pointer arrays before each slice and takes the outputs after it, at the
// slice's offset in the host block; the arrays are not advanced.
TEST(Client, SliceStageSeesEverySliceAtItsOffset)
{
    struct Stage final : ISliceStage
    {
        // The stage's own 64-float buffers; each slice here, at most 40 frames, fits.
        std::vector<float> in = std::vector<float>(64), out = std::vector<float>(64);
        std::vector<std::string> log;
        void beginSlice(float** inputs, float** outputs, int offset, int frames) noexcept override
        {
            // Both channels are pointed at the stage's buffers, so the client processes these
            // instead of the null host pointers.
            inputs[0] = inputs[1] = in.data();
            outputs[0] = outputs[1] = out.data();
            log.push_back("begin " + std::to_string(offset) + " " + std::to_string(frames));
        }
        void endSlice(float** outputs, int offset, int frames) noexcept override
        {
            EXPECT_EQ(outputs[0], out.data());
            log.push_back("end " + std::to_string(offset) + " " + std::to_string(frames));
        }
    } stage;
    ClientHolder client(withFrameLimit(512));
    // A reset for 40 frames cuts the 100-frame block into 40, 40 and 20 frames, at offsets 0, 40
    // and 80.
    client->resetFromHost(44100.0, 40, 2, 2);
    float* inputs[2] = {nullptr, nullptr};
    float* outputs[2] = {nullptr, nullptr};
    client->processAudioFromHost(inputs, outputs, 100, TimeInfo{120.0, 7, false}, stage);
    EXPECT_EQ(stage.log, (std::vector<std::string>{"begin 0 40", "end 0 40", "begin 40 40", "end 40 40", "begin 80 20",
                                                   "end 80 20"}));
    ASSERT_EQ(client->calls.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(client->calls[i].input0, stage.in.data());
        EXPECT_EQ(client->calls[i].output0, stage.out.data());
        // Positions follow the slice offsets: 7, 47, 87.
        EXPECT_EQ(client->calls[i].info.positionInSamples, 7 + 40 * static_cast<int64_t>(i));
    }
    EXPECT_EQ(outputs[0], stage.out.data()); // as the stage left them
}
