// The VST2 audio path allocates only while it applies a reset: not for audio calls of any of the
// three kinds (blocks longer than announced included), not for MIDI from the audio thread, not for
// parameter calls. The test program is linked with -Wl,--wrap=malloc,--wrap=realloc,--wrap=calloc,
// so every allocation by the code linked into it is seen here first.

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main.h"
#include "nemra/vst/client.h"

namespace {
std::atomic<bool> gWatching{false};
std::atomic<long> gSeen{0};
} // namespace

extern "C" {
void* __real_malloc(size_t size);
void* __real_realloc(void* p, size_t size);
void* __real_calloc(size_t n, size_t size);

void* __wrap_malloc(size_t size)
{
    gSeen.fetch_add(gWatching.load(std::memory_order_relaxed) ? 1 : 0, std::memory_order_relaxed);
    return __real_malloc(size);
}
void* __wrap_realloc(void* p, size_t size)
{
    gSeen.fetch_add(gWatching.load(std::memory_order_relaxed) ? 1 : 0, std::memory_order_relaxed);
    return __real_realloc(p, size);
}
void* __wrap_calloc(size_t n, size_t size)
{
    gSeen.fetch_add(gWatching.load(std::memory_order_relaxed) ? 1 : 0, std::memory_order_relaxed);
    return __real_calloc(n, size);
}
}

namespace nemra::vst {
namespace {

VstTimeInfo gTime{};

VstIntPtr NEMRA_VST2_API timeHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    return opcode == audioMasterGetTime ? reinterpret_cast<VstIntPtr>(&gTime) : 0;
}

Client* makeQuiltra()
{
    return makeClient<quiltra::QuiltraClient>();
}

TEST(Vst2Allocations, AudioCallsAllocateOnlyToApplyAReset)
{
    gTime.sampleRate = 44100.0;
    gTime.tempo = 120.0;
    gTime.flags = kVstTempoValid;
    AEffect* e = createVSTEffect(makeQuiltra, timeHost);
    ASSERT_NE(e, nullptr);
    e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, 48000.0f);
    e->dispatcher(e, effSetBlockSize, 0, 256, nullptr, 0.0f);
    e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.0f);

    std::vector<float> l(4096, 0.25f), r(4096, -0.25f), ol(4096), orr(4096);
    std::vector<double> dl(4096, 0.5), dr(4096, 0.5), dol(4096), dor(4096);
    float* in[2] = {l.data(), r.data()};
    float* out[2] = {ol.data(), orr.data()};
    double* din[2] = {dl.data(), dr.data()};
    double* dout[2] = {dol.data(), dor.data()};
    // The first call applies the reset and allocates; the count shows that the seam sees it.
    gWatching = true;
    e->processReplacing(e, in, out, 256);
    gWatching = false;
    EXPECT_GT(gSeen.load(), 0);

    VstMidiEvent note{};
    note.type = kVstMidiType;
    note.midiData[0] = 0x90;
    struct
    {
        VstInt32 numEvents;
        VstIntPtr reserved;
        VstEvent* events[1];
    } list{1, 0, {reinterpret_cast<VstEvent*>(&note)}};

    gSeen = 0;
    gWatching = true;
    for (int round = 0; round < 20; ++round)
    {
        e->dispatcher(e, effProcessEvents, 0, 0, &list, 0.0f);
        e->setParameter(e, round % 20, 0.3f);
        (void)e->getParameter(e, round % 20);
        e->processReplacing(e, in, out, 256);
        e->processReplacing(e, in, in, 100);     // in place
        e->processDoubleReplacing(e, din, dout, 256);
        e->process(e, in, out, 256);
        e->processReplacing(e, in, out, 4096);   // longer than announced: slices
        e->processReplacing(e, in, out, 0);
    }
    gWatching = false;
    EXPECT_EQ(gSeen.load(), 0);

    // A new block size is applied (and allocated for) at the next audio call, not before.
    gWatching = true;
    e->dispatcher(e, effSetBlockSize, 0, 1024, nullptr, 0.0f);
    gWatching = false;
    EXPECT_EQ(gSeen.load(), 0);
    e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
}

// Hosts switch the effect off and on after every export, on bypass, sleep and transport, and may set
// the same rate and block size again before they do. The audio call that applies such a reset at
// unchanged sizes allocates nothing, however often it comes.
TEST(Vst2Allocations, AResetAtUnchangedSizesAllocatesNothing)
{
    gTime.sampleRate = 44100.0;
    gTime.tempo = 120.0;
    gTime.flags = kVstTempoValid;
    struct Way
    {
        const char* name;
        void (*reset)(AEffect*);
    } ways[] = {
        {"mains off and on", [](AEffect* e) {
             e->dispatcher(e, effMainsChanged, 0, 0, nullptr, 0.0f);
             e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.0f);
         }},
        {"rate and block size set again", [](AEffect* e) {
             e->dispatcher(e, effMainsChanged, 0, 0, nullptr, 0.0f);
             e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, 44100.0f);
             e->dispatcher(e, effSetBlockSize, 0, 512, nullptr, 0.0f);
             e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.0f);
         }},
    };
    for (int channels : {1, 2})
    {
        AEffect* e = createVSTEffect(makeQuiltra, timeHost);
        ASSERT_NE(e, nullptr);
        VstSpeakerArrangement in{}, out{};
        in.type = out.type = channels == 1 ? 0 : 1; // mono, stereo
        in.numChannels = out.numChannels = channels;
        ASSERT_EQ(e->dispatcher(e, effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&in), &out, 0.0f), 1);
        ways[0].reset(e);
        ways[1].reset(e);
        std::vector<float> l(512, 0.25f), r(512, -0.25f), ol(512), orr(512);
        float* ins[2] = {l.data(), r.data()};
        float* outs[2] = {ol.data(), orr.data()};
        for (int k = 0; k < 4; ++k)
            e->processReplacing(e, ins, outs, 512);
        for (int round = 0; round < 3; ++round)
            for (const auto& way : ways)
            {
                SCOPED_TRACE(std::string(way.name) + ", " + std::to_string(channels) + " channels");
                way.reset(e);
                gSeen = 0;
                gWatching = true;
                e->processReplacing(e, ins, outs, 512);
                gWatching = false;
                EXPECT_EQ(gSeen.load(), 0);
            }
        e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
    }
}

} // namespace
} // namespace nemra::vst
