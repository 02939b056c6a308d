// A host picks presets on the controller on one thread while its audio thread applies a preset change
// from the processor's parameter queue: whatever the two threads interleave, every preset the plug-in
// stores keeps its values.

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host.h"

namespace vh {
namespace {

// Every effect parameter's value as the controller reports it.
std::vector<double> valuesOf(Controller* c)
{
    std::vector<double> v;
    for (ParamID id = 0; id < 998; ++id)
    {
        ParameterInfo info{};
        if (c->vtbl->getParameterInfo(c, int32_t(id) + 2, &info) != result::ok)
            break;
        v.push_back(c->vtbl->getParamNormalized(c, info.id));
    }
    return v;
}

TEST(PresetBankOnTwoThreads, PicksWhileTheQueueChangesThePresetKeepEveryPreset)
{
    Module module(QUILTRA_VST3_BUNDLE);
    ASSERT_NE(module.factory(), nullptr) << module.error();

    // What each preset holds, from an instance that has heard of no other.
    std::vector<double> normalized;
    std::vector<std::vector<double>> stored;
    {
        Instance probe(module.factory());
        ASSERT_EQ(probe.initialize(), result::ok);
        const int presets = int(probe.programNames().size());
        ASSERT_GE(presets, 4);
        for (int k = 0; k < presets; ++k)
            normalized.push_back(probe.presetNormalized(k));
        EXPECT_TRUE(probe.teardown());
        for (int k = 0; k < presets; ++k)
        {
            Instance fresh(module.factory());
            ASSERT_EQ(fresh.initialize(), result::ok);
            fresh.controller->vtbl->setParamNormalized(fresh.controller, 999, normalized[size_t(k)]);
            stored.push_back(valuesOf(fresh.controller));
            EXPECT_TRUE(fresh.teardown());
        }
    }

    constexpr int kRounds = 10;
    constexpr int kPicks = 2000;
    for (int frames : {0, 64})
    {
        int corrupted = 0;
        for (int round = 0; round < kRounds; ++round)
        {
            Instance plugin(module.factory());
            ASSERT_EQ(plugin.initialize(), result::ok);
            ASSERT_EQ(plugin.prepare(2, 44100.0, 64), result::ok);
            Controller* c = plugin.controller;

            std::atomic<bool> done{false};
            std::thread audio([&] {
                std::vector<float> in0(64), in1(64), out0(64), out1(64);
                float* ins[2] = {in0.data(), in1.data()};
                float* outs[2] = {out0.data(), out1.data()};
                ParameterChanges third;
                third.add(999, normalized[3]);
                while (!done.load())
                    plugin.process(ins, 2, outs, 2, frames, &third);
            });
            for (int i = 0; i < kPicks; ++i)
                c->vtbl->setParamNormalized(c, 999, normalized[size_t(1 + i % 2)]);
            done.store(true);
            audio.join();

            // Each preset picked again shows what it holds (no echo comes: the picks store nothing).
            bool changed = false;
            for (size_t k = 0; k < stored.size(); ++k)
            {
                c->vtbl->setParamNormalized(c, 999, normalized[k]);
                const std::vector<double> now = valuesOf(c);
                EXPECT_EQ(now, stored[k]) << "preset " << k << ", " << frames << " frames, round " << round;
                changed = changed || now != stored[k];
            }
            corrupted += changed ? 1 : 0;
            EXPECT_TRUE(plugin.teardown());
        }
        EXPECT_EQ(corrupted, 0) << "rounds of " << kRounds << " with a preset changed, " << frames << " frames";
    }
}

} // namespace
} // namespace vh
