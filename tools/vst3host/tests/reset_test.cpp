// A reset clears every trace of what was played before it: after a preset change and a reset
// (processing switched off and on, the component deactivated and activated, a new set-up), the
// plug-in sounds exactly as a fresh instance on that preset.

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "blocks.h"
#include "heapcount.h"
#include "random.h"

namespace vh {
namespace {

Planar bursts(size_t frames, uint32_t seed)
{
    Planar out(2, std::vector<float>(frames));
    testsupport::Lcg lcg(seed);
    for (size_t i = 0; i < frames; ++i)
    {
        const double t = double(i % 7919) / 44100.0;
        const double s = lcg.bipolarDouble() * 0.8 * std::exp(-t * 25.0) + 0.1 * std::sin(double(i) * 0.02);
        out[0][i] = float(s);
        out[1][i] = float(-0.7 * s);
    }
    return out;
}

// The ways a host resets a prepared instance (stereo, 44100 Hz, blocks of 512): the first two keep
// every size, the last announces longer blocks.
struct Way
{
    const char* name;
    void (*reset)(Instance&);
};
const Way kWays[] = {
    {"processing off and on", [](Instance& p) {
         p.processor->vtbl->setProcessing(p.processor, 0);
         p.processor->vtbl->setProcessing(p.processor, 1);
     }},
    {"deactivated and activated", [](Instance& p) {
         p.stop();
         ASSERT_EQ(p.prepare(2, 44100.0, 512), result::ok);
     }},
    {"a new set-up", [](Instance& p) {
         p.stop();
         ASSERT_EQ(p.prepare(2, 44100.0, 1024), result::ok);
     }},
};

TEST(Vst3Reset, AfterAPresetChangeAndAResetThePlugInSoundsAsAFreshOne)
{
    Module module(QUILTRA_VST3_BUNDLE);
    ASSERT_NE(module.factory(), nullptr) << module.error();
    const Planar before = bursts(44100 * 3, 11);
    const Planar input = bursts(44100 * 4, 12);
    const std::pair<int, int> changes[] = {{1, 3}, {3, 0}, {5, 8}, {0, 9}};
    for (const auto& [a, b] : changes)
    {
        Instance fresh(module.factory());
        ASSERT_EQ(fresh.initialize(), result::ok);
        fresh.controller->vtbl->setParamNormalized(fresh.controller, 999, fresh.presetNormalized(b));
        ASSERT_EQ(fresh.prepare(2, 44100.0, 512), result::ok);
        const Planar expected = processBlocks(fresh, input);
        EXPECT_TRUE(fresh.teardown());
        for (const Way& way : kWays)
        {
            SCOPED_TRACE(std::to_string(a) + " -> " + std::to_string(b) + ", " + way.name);
            Instance used(module.factory());
            ASSERT_EQ(used.initialize(), result::ok);
            Controller* c = used.controller;
            c->vtbl->setParamNormalized(c, 999, used.presetNormalized(a));
            ASSERT_EQ(used.prepare(2, 44100.0, 512), result::ok);
            processBlocks(used, before);
            c->vtbl->setParamNormalized(c, 999, used.presetNormalized(b));
            way.reset(used);
            EXPECT_TRUE(sameBits(processBlocks(used, input), expected));
            EXPECT_TRUE(used.teardown());
        }
    }
}

// Hosts reset at unchanged sizes after every export, on bypass, sleep and transport. The block after
// such a reset makes no heap call on the audio thread, however often it comes; longer blocks do.
TEST(Vst3Reset, TheBlockAfterAResetAtUnchangedSizesMakesNoHeapCall)
{
    if (!testsupport::heapCallsVisible())
        GTEST_SKIP() << "this build does not count heap calls";
    Module module(QUILTRA_VST3_BUNDLE);
    ASSERT_NE(module.factory(), nullptr) << module.error();
    const Planar input = bursts(512 * 40, 13);
    Planar out(2, std::vector<float>(512));
    size_t at = 0;
    auto heapCallsOfABlock = [&](Instance& p) {
        const float* ins[2] = {input[0].data() + at, input[1].data() + at};
        float* outs[2] = {out[0].data(), out[1].data()};
        at += 512;
        testsupport::ThreadHeapCalls calls;
        EXPECT_EQ(p.process(const_cast<float* const*>(ins), 2, outs, 2, 512), result::ok);
        return calls.count();
    };
    Instance p(module.factory());
    ASSERT_EQ(p.initialize(), result::ok);
    ASSERT_EQ(p.prepare(2, 44100.0, 512), result::ok);
    for (int k = 0; k < 8; ++k)
        heapCallsOfABlock(p);
    for (int round = 0; round < 3; ++round)
        for (const Way& way : {kWays[0], kWays[1]})
        {
            SCOPED_TRACE(way.name + (", round " + std::to_string(round)));
            way.reset(p);
            EXPECT_EQ(heapCallsOfABlock(p), 0);
            EXPECT_EQ(heapCallsOfABlock(p), 0);
        }
    kWays[2].reset(p);
    EXPECT_GT(heapCallsOfABlock(p), 0); // the count sees the plug-in's own calls
    EXPECT_TRUE(p.teardown());
}

} // namespace
} // namespace vh
