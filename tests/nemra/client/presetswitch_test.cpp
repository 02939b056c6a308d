#include "nemra/client/presetswitch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "nemra/client/test_client.h"

using namespace nemra;
using nemra_test::ClientHolder;

namespace {

// Four linear parameters and four presets; preset p holds (p + 1) / 100 + j / 1000.
struct PresetSwitchTest : ::testing::Test
{
    ClientHolder client{nemra_test::linearConfig(4, 4)};
    PresetBank& bank = *client->bank();
    PresetSwitch presets{bank};
    // The live values start as the first preset's, as a plug-in's do.
    std::vector<std::vector<float>> original = (bank.loadPreset(0), storedValues());

    std::vector<std::vector<float>> storedValues() const
    {
        std::vector<std::vector<float>> v;
        for (int p = 0; p < bank.presetCount(); ++p)
        {
            v.emplace_back();
            for (int j = 0; j < 4; ++j)
                v.back().push_back(bank.presetAt(p)->normalizedValue(j));
        }
        return v;
    }
    float stored(int preset, int j = 0) const { return bank.presetAt(preset)->normalizedValue(j); }
    float live(int j = 0) const { return float(client->param(j)->getNormalized()); }
    float valueOf(int preset) const { return original[size_t(preset)][0]; }
    void edit(double v) { client->param(0)->setFromHost(v); }
};

// Runs `during` on the thread of a control-side step, from inside it (once the step has loaded its
// first value), while the step holds the bank.
struct InsideTheStep : IParameterListener
{
    std::function<void()> during;
    void onParameterChanged(Parameter*) noexcept override
    {
        if (during)
            std::exchange(during, nullptr)();
    }
    void onBeginParameterEdit(Parameter*) noexcept override {}
    void onEndParameterEdit(Parameter*) noexcept override {}
};

} // namespace

// One thread changes presets as a host's controller or program change does, the other as a
// processor's queue does: no step splits another, so each stores into the current preset exactly the
// values it holds, and no preset ever changes.
TEST_F(PresetSwitchTest, ChangesOnTwoThreadsKeepEveryPreset)
{
    for (bool picks : {false, true})
    {
        std::atomic<bool> done{false};
        std::thread audio([&] {
            while (!done.load())
            {
                presets.beginCall();
                presets.fromQueue(3);
            }
        });
        for (int i = 0; i < 20000; ++i)
        {
            if (picks)
                presets.pick(1 + i % 2);
            else
                presets.change(1 + i % 2);
        }
        done.store(true);
        audio.join();
        EXPECT_EQ(storedValues(), original) << (picks ? "picks" : "changes");
    }
}

// The audio thread never waits: a queued change that meets a step of another thread waits for the
// next process call, and one queued in that call replaces it.
TEST_F(PresetSwitchTest, AQueuedChangeThatFindsTheBankTakenWaitsForTheNextCall)
{
    InsideTheStep inside;
    client->param(0)->addListener(&inside);
    bool appliedInside = true;
    inside.during = [&] {
        // Another thread, as the audio thread is.
        std::thread([&] {
            presets.beginCall();
            appliedInside = presets.fromQueue(3);
        }).join();
    };
    presets.change(1);
    EXPECT_FALSE(appliedInside);
    EXPECT_EQ(bank.currentPresetIndex(), 1);
    EXPECT_TRUE(presets.beginCall());
    EXPECT_EQ(bank.currentPresetIndex(), 3);
    EXPECT_FLOAT_EQ(live(), valueOf(3));
    EXPECT_FALSE(presets.beginCall()); // applied once

    inside.during = [&] {
        std::thread([&] { presets.fromQueue(3); }).join();
    };
    presets.change(1);
    EXPECT_TRUE(presets.fromQueue(2)); // the newer one, now
    EXPECT_FALSE(presets.beginCall());
    EXPECT_EQ(bank.currentPresetIndex(), 2);
    EXPECT_EQ(storedValues(), original);
    client->param(0)->removeListener(&inside);
}

// A loaded state is one step too: the audio thread's change waits for it.
TEST_F(PresetSwitchTest, ALoadedStateIsOneStep)
{
    presets.change(2);
    Buffer<uint8_t> state = bank.getStateChunkFromPreset(1);
    InsideTheStep inside;
    client->param(0)->addListener(&inside);
    bool appliedInside = true;
    inside.during = [&] {
        std::thread([&] { appliedInside = presets.fromQueue(3); }).join();
    };
    EXPECT_TRUE(presets.loadState(state.ptr, state.length));
    EXPECT_FALSE(appliedInside);
    EXPECT_EQ(bank.currentPresetIndex(), 1);
    EXPECT_FLOAT_EQ(live(3), original[1][3]);
    presets.beginCall();
    EXPECT_EQ(bank.currentPresetIndex(), 3);
    EXPECT_EQ(storedValues(), original); // preset 1 stored the whole loaded state, nothing else
    client->param(0)->removeListener(&inside);
    EXPECT_FALSE(presets.loadState(state.ptr, 3));
    std::free(state.ptr);
}

// Picks on the controller with the host's stale copy written back after each, and echoes that come
// in time, late, or not at all. The presets hold 0.01 ... 0.04 in parameter 0; the user's edit of the
// first preset is 0.9, the host's stale copy 0.9 too.
TEST_F(PresetSwitchTest, PicksWaitingForTheirEchoesStoreNoStaleValues)
{
    constexpr int kNone = -1;
    struct Case
    {
        const char* name;
        std::vector<int> picks;      // each followed by the host's stale copy written back
        std::vector<int> calls;      // the preset each following call's queue changes to, or kNone
        int editBeforeCall;          // the call before which parameter 0 is set to 0.7, or -1
        std::vector<float> stored;   // parameter 0 of presets 0 to 3 afterwards (-1: as built)
        float live;
        int current;
    };
    const Case cases[] = {
        {"two picks, both echoes in time", {2, 1}, {2, 1}, -1, {0.9f, -1, -1, -1}, 0.02f, 1},
        {"two picks, only the last echoed", {2, 1}, {1}, -1, {0.9f, -1, -1, -1}, 0.02f, 1},
        {"the earlier echo, an edit, the last echo late: the edit stays where it was made", {2, 1},
         {2, kNone, 1}, 2, {0.9f, 0.7f, -1, -1}, 0.7f, 1},
        {"the earlier echo a call late: the stale copy is not kept", {2, 1}, {kNone, 2, 1}, -1,
         {0.9f, -1, -1, -1}, 0.02f, 1},
        {"an automated change during the wait loads its preset", {2}, {3, 2}, -1, {0.9f, -1, -1, -1}, 0.03f, 2},
        {"no echo: the wait ends after two calls and an edit is stored", {2}, {kNone, kNone, kNone, 1}, 3,
         {0.9f, -1, 0.7f, -1}, 0.02f, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ClientHolder fresh{nemra_test::linearConfig(4, 4)};
        PresetBank& b = *fresh->bank();
        PresetSwitch s{b};
        s.beginCall(); // processing runs
        fresh->param(0)->setFromHost(0.9);
        for (int p : c.picks)
        {
            s.pick(p);
            fresh->param(0)->setFromHost(0.9);
        }
        for (size_t i = 0; i < c.calls.size(); ++i)
        {
            if (int(i) == c.editBeforeCall)
                fresh->param(0)->setFromHost(0.7);
            s.beginCall();
            if (c.calls[i] != kNone)
                s.fromQueue(c.calls[i]);
        }
        EXPECT_EQ(b.currentPresetIndex(), c.current);
        EXPECT_FLOAT_EQ(float(fresh->param(0)->getNormalized()), c.live);
        for (int p = 0; p < 4; ++p)
            EXPECT_FLOAT_EQ(b.presetAt(p)->normalizedValue(0), c.stored[size_t(p)] >= 0 ? c.stored[size_t(p)] : valueOf(p))
                << "preset " << p;
    }
}

// Without process calls no echo can come: a pick stores the live values as every preset change does.
TEST_F(PresetSwitchTest, WithoutProcessCallsAPickStoresTheLiveValues)
{
    for (bool stopped : {false, true})
    {
        ClientHolder fresh{nemra_test::linearConfig(4, 4)};
        PresetBank& b = *fresh->bank();
        PresetSwitch s{b};
        if (stopped)
        {
            s.beginCall();
            s.processingStopped();
        }
        s.pick(2);
        fresh->param(0)->setFromHost(0.7); // the user's edit
        s.pick(1);
        EXPECT_FLOAT_EQ(b.presetAt(2)->normalizedValue(0), 0.7f) << stopped;
    }
}
