// A host that keeps its own copy of every parameter value, as most hosts do for their generic controls
// and automation: it reads all values at start, follows performEdit, re-reads everything on
// restartComponent(kParamValuesChanged), and on reopening a project writes its copy back over the
// loaded state. A preset chosen in such a host must survive saving and reopening.

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "host.h"
#include "planar.h"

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
    std::thread::id restartThread;

    CachingHost();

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
        ASSERT_EQ(controller->vtbl->setComponentHandler(controller, this), result::ok);
        readAll();
    }

    // Reopening a project: the host's copy goes back to the plug-in.
    void writeBack(Controller* to) const
    {
        for (const auto& [id, v] : values)
            to->vtbl->setParamNormalized(to, id, v);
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
    for (auto& [cached, v] : host(self)->values)
        if (cached == id)
            v = value;
    return result::ok;
}

tresult VH_CALL hostRestart(void* self, int32_t flags)
{
    CachingHost* h = host(self);
    if ((flags & kParamValuesChanged) != 0)
    {
        h->restartThread = std::this_thread::get_id();
        ++h->reReads;
        h->readAll(); // from inside the call, as hosts do
    }
    return result::ok;
}

const ComponentHandlerVtbl cachingVtbl = {hostQuery, hostAddRef, hostRelease, hostBegin, hostPerform, hostEnd, hostRestart};

CachingHost::CachingHost() : vtbl(&cachingVtbl) {}

Planar signal(size_t frames)
{
    Planar out(2, std::vector<float>(frames));
    uint32_t x = 2024;
    for (size_t i = 0; i < frames; ++i)
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        double t = double(i % 5513) / 44100.0;
        float s = float((double(x) / 4294967296.0 * 2.0 - 1.0) * 0.7 * std::exp(-t * 30.0));
        out[0][i] = s;
        out[1][i] = s * 0.9f;
    }
    return out;
}

Planar renderBlocks(Instance& plugin, const Planar& input, ParameterChanges* first = nullptr)
{
    const size_t frames = input[0].size();
    Planar out(2, std::vector<float>(frames));
    Planar scratch(2, std::vector<float>(512));
    ProcessContext context{};
    context.state = kTempoValid | kPlaying;
    context.tempo = 120.0;
    context.sampleRate = 44100.0;
    for (size_t at = 0; at < frames; at += 512)
    {
        int n = int(std::min<size_t>(512, frames - at));
        float* ins[2];
        float* outs[2];
        for (size_t c = 0; c < 2; ++c)
        {
            std::copy_n(input[c].begin() + std::ptrdiff_t(at), n, scratch[c].begin());
            ins[c] = scratch[c].data();
            outs[c] = out[c].data() + at;
        }
        context.projectTimeSamples = int64_t(at);
        EXPECT_EQ(plugin.process(ins, 2, outs, 2, n, at == 0 ? first : nullptr, &context), result::ok);
    }
    return out;
}

enum class Way
{
    presetParameter, // setParamNormalized(999)
    programList,     // the program list's entry, through plainParamToNormalized
    audioQueue,      // a parameter queue in process, and the same change to the controller, as hosts send it
};

class CachingHostTest : public ::testing::TestWithParam<Way>
{
protected:
    void SetUp() override
    {
        module = std::make_unique<Module>(QUILTRA_VST3_BUNDLE);
        ASSERT_NE(module->factory(), nullptr) << module->error();
    }
    std::unique_ptr<Module> module;
};

TEST_P(CachingHostTest, APresetSurvivesSavingAndReopeningTheProject)
{
    Factory* factory = module->factory();
    const Planar input = signal(20000);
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

        // The session: choose the preset, save the project (state and the host's copy of the values).
        std::vector<uint8_t> state;
        std::vector<std::pair<ParamID, double>> savedValues;
        {
            Instance plugin(factory);
            CachingHost h;
            ASSERT_EQ(plugin.initialize(), result::ok);
            h.attach(plugin);
            ASSERT_EQ(plugin.prepare(2, 44100.0, 512), result::ok);
            Controller* c = plugin.controller;
            double value = plugin.presetNormalized(k);
            switch (GetParam())
            {
            case Way::presetParameter:
                EXPECT_EQ(c->vtbl->setParamNormalized(c, 999, value), result::ok);
                break;
            case Way::programList:
            {
                ProgramListInfo list{};
                ASSERT_EQ(plugin.units->vtbl->getProgramListInfo(plugin.units, 0, &list), result::ok);
                u16char name[128] = {};
                ASSERT_EQ(plugin.units->vtbl->getProgramName(plugin.units, list.id, k, name), result::ok);
                EXPECT_EQ(narrow(name, 128), names[size_t(k)]);
                value = c->vtbl->plainParamToNormalized(c, ParamID(list.id), double(k));
                EXPECT_EQ(c->vtbl->setParamNormalized(c, ParamID(list.id), value), result::ok);
                break;
            }
            case Way::audioQueue:
            {
                ParameterChanges changes;
                changes.add(999, value);
                int before = h.reReads;
                renderBlocks(plugin, signal(1024), &changes);
                EXPECT_EQ(h.reReads, before) << "the audio thread must not call the host";
                EXPECT_EQ(c->vtbl->setParamNormalized(c, 999, value), result::ok);
                break;
            }
            }
            EXPECT_EQ(h.restartThread, std::this_thread::get_id());
            tresult r = result::isFalse;
            state = plugin.saveState(&r);
            ASSERT_EQ(r, result::ok);
            savedValues = h.values;
            EXPECT_TRUE(plugin.teardown());
            EXPECT_EQ(h.refs, 1);
        }

        // Reopening: a fresh instance loads the state, then the host writes its copy back.
        Instance reopened(factory);
        CachingHost h;
        ASSERT_EQ(reopened.initialize(), result::ok);
        h.attach(reopened);
        int before = h.reReads;
        ASSERT_EQ(reopened.loadState(state), result::ok);
        EXPECT_EQ(h.reReads, before + 1) << "a loaded state must tell the host";
        EXPECT_EQ(h.values, savedValues);
        h.values = savedValues;
        h.writeBack(reopened.controller);
        ASSERT_EQ(reopened.prepare(2, 44100.0, 512), result::ok);
        EXPECT_TRUE(sameBits(renderBlocks(reopened, input), expected));
        EXPECT_TRUE(reopened.teardown());
    }
    EXPECT_TRUE(probe.teardown());
}

INSTANTIATE_TEST_SUITE_P(Ways, CachingHostTest,
                         ::testing::Values(Way::presetParameter, Way::programList, Way::audioQueue),
                         [](const ::testing::TestParamInfo<Way>& i) {
                             return i.param == Way::presetParameter ? std::string("PresetParameter")
                                    : i.param == Way::programList   ? std::string("ProgramList")
                                                                    : std::string("AudioQueue");
                         });

} // namespace
} // namespace vh
