// A host that keeps its own copy of every parameter value, as most hosts do for their generic controls
// and automation: it reads all values at start, follows performEdit and the values the processor
// reports in its output parameter changes, re-reads everything on restartComponent(kParamValuesChanged),
// and on reopening a project writes its copy back over the loaded state. Like some hosts, it holds a
// non-recursive lock across every call into the plug-in and takes it again in restartComponent: a
// plug-in that asks from inside the host's call would wait on itself for ever (counted here). A preset
// chosen in such a host must survive saving and reopening, whether or not the host lends its run loop.

#include <algorithm>
#include <atomic>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "blocks.h"
#include "random.h"

namespace vh {
namespace {

struct CachingHost
{
    const ComponentHandlerVtbl* vtbl;
    std::atomic<int32_t> refs{1};
    Controller* controller = nullptr;
    // The host's copy, in the order the plug-in lists its parameters.
    std::vector<std::pair<ParamID, double>> values;
    int reReads = 0;
    int selfWaits = 0; // restartComponent while the host held its lock: a real host hangs there
    bool holding = false;
    std::thread::id restartThread;

    CachingHost();

    // Every call into the plug-in is made under the host's lock.
    template <class F>
    auto locked(F&& call)
    {
        holding = true;
        auto r = call();
        holding = false;
        return r;
    }

    void readAll()
    {
        values.clear();
        int32_t count = controller->vtbl->getParameterCount(controller);
        for (int32_t i = 0; i < count; ++i)
        {
            ParameterInfo info{};
            if (controller->vtbl->getParameterInfo(controller, i, &info) == result::ok)
                values.emplace_back(info.id, controller->vtbl->getParamNormalized(controller, info.id));
        }
    }

    void attach(Instance& plugin)
    {
        controller = plugin.controller;
        ASSERT_EQ(locked([&] { return controller->vtbl->setComponentHandler(controller, this); }), result::ok);
        locked([&] {
            readAll();
            return 0;
        });
    }

    void set(ParamID id, double value)
    {
        for (auto& [cached, v] : values)
            if (cached == id)
                v = value;
    }

    // The processor's output parameter changes of the last block.
    void follow(ParameterChanges& outputs)
    {
        for (const auto& q : outputs.queues)
            if (!q->points.empty())
                set(q->id, q->points.back().second);
    }

    // Reopening a project: the host's copy goes back to the plug-in.
    void writeBack(Controller* to)
    {
        locked([&] {
            for (const auto& [id, v] : values)
                to->vtbl->setParamNormalized(to, id, v);
            return 0;
        });
    }

    // The host's copy of the effect's parameters against what the controller reports now.
    ::testing::AssertionResult agreesWith(Controller* c) const
    {
        for (const auto& [id, v] : values)
            if (id < 998 && c->vtbl->getParamNormalized(c, id) != v)
                return ::testing::AssertionFailure() << "parameter " << id << ": host " << v << ", plug-in "
                                                     << c->vtbl->getParamNormalized(c, id);
        return ::testing::AssertionSuccess();
    }
};

CachingHost* host(void* self) { return static_cast<CachingHost*>(self); }

tresult VH_CALL hostQuery(void* self, const char* iid, void** obj)
{
    if (obj == nullptr)
        return result::invalidArgument;
    if (sameIid(iid, iid::IComponentHandler) || sameIid(iid, iid::FUnknown))
    {
        ++host(self)->refs;
        *obj = self;
        return result::ok;
    }
    *obj = nullptr;
    return result::noInterface;
}
uint32_t VH_CALL hostAddRef(void* self) { return uint32_t(++host(self)->refs); }
uint32_t VH_CALL hostRelease(void* self) { return uint32_t(--host(self)->refs); }
tresult VH_CALL hostBegin(void*, ParamID) { return result::ok; }
tresult VH_CALL hostEnd(void*, ParamID) { return result::ok; }

tresult VH_CALL hostPerform(void* self, ParamID id, double value)
{
    host(self)->set(id, value);
    return result::ok;
}

tresult VH_CALL hostRestart(void* self, int32_t flags)
{
    CachingHost* h = host(self);
    if (h->holding)
    {
        ++h->selfWaits;
        return result::ok;
    }
    if ((flags & kParamValuesChanged) != 0)
    {
        h->restartThread = std::this_thread::get_id();
        ++h->reReads;
        h->locked([&] {
            h->readAll();
            return 0;
        });
    }
    return result::ok;
}

const ComponentHandlerVtbl cachingVtbl = {hostQuery, hostAddRef, hostRelease, hostBegin, hostPerform, hostEnd, hostRestart};

CachingHost::CachingHost() : vtbl(&cachingVtbl) {}

Planar signal(size_t frames)
{
    Planar out(2, std::vector<float>(frames));
    testsupport::Xorshift32 noise(2024);
    for (size_t i = 0; i < frames; ++i)
    {
        double t = double(i % 5513) / 44100.0;
        float s = float(noise.bipolarDouble() * 0.7 * std::exp(-t * 30.0));
        out[0][i] = s;
        out[1][i] = s * 0.9f;
    }
    return out;
}

// The host follows what the processor reports after every block.
Planar renderBlocks(Instance& plugin, const Planar& input, ParameterChanges* first = nullptr,
                    CachingHost* follower = nullptr)
{
    return processBlocks(plugin, input, first, [&] {
        if (follower != nullptr)
            follower->follow(plugin.outputChanges);
    });
}

enum class Way
{
    presetParameter, // setParamNormalized(999)
    programList,     // the program list's entry, through plainParamToNormalized
    audioQueue,      // a parameter queue in process, and the same change to the controller, as hosts send it
};

struct Session
{
    Way way;
    bool lendsRunLoop; // false: a host without one (Linux without an editor) learns from the audio
};

std::string nameOf(const Session& s)
{
    std::string way = s.way == Way::presetParameter ? "PresetParameter"
                      : s.way == Way::programList  ? "ProgramList"
                                                   : "AudioQueue";
    return way + (s.lendsRunLoop ? "" : "WithoutRunLoop");
}

// Test names and messages show the session by name (not its bytes, padding included).
void PrintTo(const Session& s, std::ostream* os) { *os << nameOf(s); }

class CachingHostTest : public ::testing::TestWithParam<Session>
{
protected:
    void SetUp() override
    {
        module = std::make_unique<Module>(QUILTRA_VST3_BUNDLE);
        ASSERT_NE(module->factory(), nullptr) << module->error();
    }

    // An instance of a host that lends its run loop or not.
    std::unique_ptr<Instance> open()
    {
        auto plugin = std::make_unique<Instance>(module->factory());
        if (!GetParam().lendsRunLoop)
            plugin->handler.runLoop = nullptr;
        EXPECT_EQ(plugin->initialize(), result::ok);
        return plugin;
    }

    std::unique_ptr<Module> module;
};

TEST_P(CachingHostTest, APresetSurvivesSavingAndReopeningTheProject)
{
    Factory* factory = module->factory();
    const Planar input = signal(20000);
    const Planar silence(2, std::vector<float>(512));
    Instance probe(factory);
    ASSERT_EQ(probe.initialize(), result::ok);
    std::vector<std::string> names = probe.programNames();
    ASSERT_GE(names.size(), 2u);
    Planar defaultSound;
    for (int k = 0; k < int(names.size()); ++k)
    {
        SCOPED_TRACE(names[size_t(k)]);
        // What the preset renders: a fresh instance with the preset chosen before processing.
        Instance reference(factory);
        ASSERT_EQ(reference.initialize(), result::ok);
        reference.controller->vtbl->setParamNormalized(reference.controller, 999, reference.presetNormalized(k));
        ASSERT_EQ(reference.prepare(2, 44100.0, 512), result::ok);
        Planar expected = renderBlocks(reference, input);
        EXPECT_TRUE(reference.teardown());
        if (k == 0)
            defaultSound = expected;
        else
            ASSERT_FALSE(sameBits(expected, defaultSound)) << "the preset must sound unlike the default";

        // The session: choose the preset, let the host's loops run, save the project (state and the
        // host's copy of the values).
        std::vector<uint8_t> state;
        std::vector<std::pair<ParamID, double>> savedValues;
        {
            std::unique_ptr<Instance> plugin = open();
            CachingHost h;
            h.attach(*plugin);
            ASSERT_EQ(plugin->prepare(2, 44100.0, 512), result::ok);
            Controller* c = plugin->controller;
            double value = plugin->presetNormalized(k);
            int before = h.reReads;
            switch (GetParam().way)
            {
            case Way::presetParameter:
                EXPECT_EQ(h.locked([&] { return c->vtbl->setParamNormalized(c, 999, value); }), result::ok);
                break;
            case Way::programList:
            {
                ProgramListInfo list{};
                ASSERT_EQ(plugin->units->vtbl->getProgramListInfo(plugin->units, 0, &list), result::ok);
                u16char name[128] = {};
                ASSERT_EQ(plugin->units->vtbl->getProgramName(plugin->units, list.id, k, name), result::ok);
                EXPECT_EQ(narrow(name, 128), names[size_t(k)]);
                value = c->vtbl->plainParamToNormalized(c, ParamID(list.id), double(k));
                EXPECT_EQ(h.locked([&] { return c->vtbl->setParamNormalized(c, ParamID(list.id), value); }), result::ok);
                break;
            }
            case Way::audioQueue:
            {
                ParameterChanges changes;
                changes.add(999, value);
                renderBlocks(*plugin, signal(1024), &changes, &h);
                EXPECT_EQ(h.reReads, before) << "the audio thread must not call the host";
                EXPECT_EQ(h.locked([&] { return c->vtbl->setParamNormalized(c, 999, value); }), result::ok);
                break;
            }
            }
            EXPECT_EQ(h.reReads, before) << "asked from inside the host's call";
            // The user-interface thread's loop, then the audio thread, which runs while the
            // transport stands still.
            plugin->runLoop.pump([&] { return h.reReads > before; });
            if (GetParam().lendsRunLoop)
            {
                EXPECT_EQ(h.reReads, before + 1);
                EXPECT_EQ(h.restartThread, std::this_thread::get_id());
            }
            renderBlocks(*plugin, silence, nullptr, &h);
            EXPECT_TRUE(h.agreesWith(c));
            tresult r = result::isFalse;
            state = h.locked([&] { return plugin->saveState(&r); });
            ASSERT_EQ(r, result::ok);
            savedValues = h.values;
            EXPECT_TRUE(plugin->teardown());
            EXPECT_EQ(h.refs, 1);
            EXPECT_EQ(h.selfWaits, 0);
        }

        // Reopening: a fresh instance loads the state, then the host writes its copy back.
        std::unique_ptr<Instance> reopened = open();
        CachingHost h;
        h.attach(*reopened);
        int before = h.reReads;
        ASSERT_EQ(h.locked([&] { return reopened->loadState(state); }), result::ok);
        EXPECT_EQ(h.reReads, before);
        reopened->runLoop.pump([&] { return h.reReads > before; });
        if (GetParam().lendsRunLoop)
        {
            EXPECT_EQ(h.reReads, before + 1) << "a loaded state must tell the host";
            EXPECT_EQ(h.values, savedValues);
        }
        h.values = savedValues;
        h.writeBack(reopened->controller);
        ASSERT_EQ(reopened->prepare(2, 44100.0, 512), result::ok);
        EXPECT_TRUE(sameBits(renderBlocks(*reopened, input, nullptr, &h), expected));
        EXPECT_TRUE(reopened->teardown());
        EXPECT_EQ(h.selfWaits, 0);
    }
    EXPECT_TRUE(probe.teardown());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, CachingHostTest,
    ::testing::Values(Session{Way::presetParameter, true}, Session{Way::programList, true},
                      Session{Way::audioQueue, true}, Session{Way::presetParameter, false},
                      Session{Way::programList, false}, Session{Way::audioQueue, false}),
    [](const ::testing::TestParamInfo<Session>& i) { return nameOf(i.param); });

// The values a state holds against what the controller reports, when a host changes parameters and
// then the preset and saves while no audio runs (the transport stopped, no process call at all).
TEST(StoppedTransport, TheStateHoldsWhatTheControllerReports)
{
    Module module(QUILTRA_VST3_BUNDLE);
    ASSERT_NE(module.factory(), nullptr) << module.error();
    enum class Order
    {
        valuesThenPreset, // each change to the controller and into the processor's next queue
        presetThenValues, // the same, flushed to the controller in the order of the parameter list
        queuedValues,     // the values only queued for the processor, the preset to the controller
    };
    for (Order order : {Order::valuesThenPreset, Order::presetThenValues, Order::queuedValues})
        for (int preset : {0, 3})
        {
            SCOPED_TRACE(int(order) * 100 + preset);
            Instance plugin(module.factory());
            ASSERT_EQ(plugin.initialize(), result::ok);
            CachingHost h;
            h.attach(plugin);
            ASSERT_EQ(plugin.prepare(2, 44100.0, 512), result::ok);
            Controller* c = plugin.controller;
            ParameterChanges queued;
            testsupport::Lcg lcg(77 + uint32_t(preset));
            auto changeValues = [&](bool toController) {
                for (ParamID id = 0; id < 20; ++id)
                {
                    double v = double(lcg.next() >> 8) / 16777216.0;
                    h.set(id, v);
                    queued.add(id, v);
                    if (toController)
                        h.locked([&] { return c->vtbl->setParamNormalized(c, id, v); });
                }
            };
            const double p = plugin.presetNormalized(preset);
            auto choosePreset = [&] {
                queued.add(999, p);
                h.locked([&] { return c->vtbl->setParamNormalized(c, 999, p); });
            };
            if (order == Order::presetThenValues)
            {
                choosePreset();
                changeValues(true);
            }
            else
            {
                changeValues(order == Order::valuesThenPreset);
                choosePreset();
            }
            tresult r = result::isFalse;
            std::vector<uint8_t> state = h.locked([&] { return plugin.saveState(&r); });
            ASSERT_EQ(r, result::ok);

            Instance restored(module.factory());
            ASSERT_EQ(restored.initialize(), result::ok);
            ASSERT_EQ(restored.loadState(state), result::ok);
            for (ParamID id = 0; id < 20; ++id)
                EXPECT_EQ(restored.controller->vtbl->getParamNormalized(restored.controller, id),
                          c->vtbl->getParamNormalized(c, id))
                    << id;
            // The host's loop: its copy follows what the plug-in reports.
            plugin.runLoop.pump([&] { return h.agreesWith(c); });
            EXPECT_TRUE(h.agreesWith(c));
            // The queued changes reach the processor with the next block; state and controller agree
            // again.
            Planar silence(2, std::vector<float>(512));
            renderBlocks(plugin, silence, &queued, &h);
            EXPECT_TRUE(h.agreesWith(c));
            Instance again(module.factory());
            ASSERT_EQ(again.initialize(), result::ok);
            ASSERT_EQ(again.loadState(plugin.saveState()), result::ok);
            for (ParamID id = 0; id < 20; ++id)
                EXPECT_EQ(again.controller->vtbl->getParamNormalized(again.controller, id),
                          c->vtbl->getParamNormalized(c, id))
                    << id;
            EXPECT_EQ(h.selfWaits, 0);
            EXPECT_TRUE(again.teardown());
            EXPECT_TRUE(restored.teardown());
            EXPECT_TRUE(plugin.teardown());
        }
}

} // namespace
} // namespace vh
