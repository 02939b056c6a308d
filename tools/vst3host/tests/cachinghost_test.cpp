// A host that keeps its own copy of every parameter value, as most hosts do for their generic controls
// and automation: it reads all values at start, follows performEdit and the values the processor
// reports in its output parameter changes, re-reads everything on restartComponent(kParamValuesChanged),
// and on reopening a project writes its copy back over the loaded state. Like some hosts, it holds a
// non-recursive lock across every call into the plug-in and takes it again in restartComponent: a
// plug-in that asks from inside the host's call would wait on itself for ever (counted here). A preset
// chosen in such a host must survive saving and reopening, whether or not the host lends its run loop.
// The same host with its timers on a user-interface thread of their own races its preset changes and
// loaded states against terminate over thousands of instances.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "blocks.h"
#include "random.h"
#include "watchdog.h"

namespace vh {
namespace {

// A threaded host deletes its objects once terminate has returned: calls that come after that are
// counted, not made.
struct AfterDeletion
{
    std::atomic<bool> deleted{false};
    std::atomic<int> lateCalls{0};

    void touch()
    {
        if (deleted.load())
            ++lateCalls;
    }
};

// FUnknown of a host object with `refs` and `afterDeletion`.
template <class T>
tresult countedQuery(void* self, const char* iid, void** obj, const Iid& own)
{
    T* o = static_cast<T*>(self);
    o->afterDeletion.touch();
    if (obj == nullptr)
        return result::invalidArgument;
    if (sameIid(iid, own) || sameIid(iid, iid::FUnknown))
    {
        ++o->refs;
        *obj = self;
        return result::ok;
    }
    *obj = nullptr;
    return result::noInterface;
}
template <class T>
uint32_t VH_CALL countedAddRef(void* self)
{
    static_cast<T*>(self)->afterDeletion.touch();
    return uint32_t(++static_cast<T*>(self)->refs);
}
template <class T>
uint32_t VH_CALL countedRelease(void* self)
{
    static_cast<T*>(self)->afterDeletion.touch();
    return uint32_t(--static_cast<T*>(self)->refs);
}

struct CachingHost
{
    const ComponentHandlerVtbl* vtbl;
    std::atomic<int32_t> refs{1};
    Controller* controller = nullptr;
    // The host's copy, in the order the plug-in lists its parameters; under the lock.
    std::vector<std::pair<ParamID, double>> values;
    int reReads = 0;   // under the lock
    int selfWaits = 0; // restartComponent on a thread inside the host's own call: a real host hangs there
    std::thread::id restartThread;
    std::mutex lock;
    std::atomic<std::thread::id> holder{};

    // A host with a user-interface thread of its own lends its run loop through the handler, and
    // deletes the handler once terminate has returned.
    void* lentLoop = nullptr;
    AfterDeletion afterDeletion;
    std::atomic<int> restartsBegun{0};
    std::function<void()> duringRestart; // the host's own work before it re-reads

    // A host whose handler counts its references under a lock of the host's own (recursive), which
    // its user-interface thread may hold while it calls the plug-in.
    bool refsUnderHostLock = false;
    std::recursive_mutex hostLock;
    std::atomic<int> refCalls{0}; // addRef and release calls, counted before the lock is taken
    template <class F>
    uint32_t counting(F&& change)
    {
        touch();
        if (!refsUnderHostLock)
            return change();
        ++refCalls;
        std::lock_guard<std::recursive_mutex> g(hostLock);
        return change();
    }

    CachingHost();

    // Every call into the plug-in is made under the host's lock.
    template <class F>
    auto locked(F&& call)
    {
        std::lock_guard<std::mutex> g(lock);
        holder.store(std::this_thread::get_id());
        auto r = call();
        holder.store(std::thread::id());
        return r;
    }

    void touch() { afterDeletion.touch(); }

    void readAll()
    {
        values.clear();
        if (controller == nullptr) // the host has let go of the instance
            return;
        int32_t count = controller->vtbl->getParameterCount(controller);
        for (int32_t i = 0; i < count; ++i)
        {
            ParameterInfo info{};
            if (controller->vtbl->getParameterInfo(controller, i, &info) == result::ok)
                values.emplace_back(info.id, controller->vtbl->getParamNormalized(controller, info.id));
        }
    }

    // Hands the handler to the plug-in and reads every value.
    tresult attach(Controller* to)
    {
        controller = to;
        tresult r = locked([&] { return controller->vtbl->setComponentHandler(controller, this); });
        locked([&] {
            readAll();
            return 0;
        });
        return r;
    }
    void attach(Instance& plugin) { ASSERT_EQ(attach(plugin.controller), result::ok); }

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
        // A copy: a read may bring a restart, on which the host re-reads its values.
        const std::vector<std::pair<ParamID, double>> copy = values;
        for (const auto& [id, v] : copy)
            if (id < 998 && c->vtbl->getParamNormalized(c, id) != v)
                return ::testing::AssertionFailure() << "parameter " << id << ": host " << v << ", plug-in "
                                                     << c->vtbl->getParamNormalized(c, id);
        return ::testing::AssertionSuccess();
    }
};

CachingHost* host(void* self) { return static_cast<CachingHost*>(self); }

tresult VH_CALL hostQuery(void* self, const char* iid, void** obj)
{
    CachingHost* h = host(self);
    if (h->lentLoop != nullptr && obj != nullptr && sameIid(iid, iid::IRunLoop))
    {
        h->touch();
        static_cast<Unknown*>(h->lentLoop)->vtbl->addRef(h->lentLoop);
        *obj = h->lentLoop;
        return result::ok;
    }
    return countedQuery<CachingHost>(self, iid, obj, iid::IComponentHandler);
}
tresult VH_CALL hostBegin(void* self, ParamID)
{
    host(self)->touch();
    return result::ok;
}
tresult VH_CALL hostEnd(void* self, ParamID)
{
    host(self)->touch();
    return result::ok;
}

tresult VH_CALL hostPerform(void* self, ParamID id, double value)
{
    host(self)->touch();
    host(self)->set(id, value);
    return result::ok;
}

tresult VH_CALL hostRestart(void* self, int32_t flags)
{
    CachingHost* h = host(self);
    h->touch();
    if (h->holder.load() == std::this_thread::get_id())
    {
        ++h->selfWaits;
        return result::ok;
    }
    ++h->restartsBegun;
    if (h->duringRestart)
        h->duringRestart();
    if ((flags & kParamValuesChanged) != 0)
        h->locked([&] {
            h->restartThread = std::this_thread::get_id();
            ++h->reReads;
            h->readAll();
            return 0;
        });
    // Still inside when the host deleted the handler?
    h->touch();
    return result::ok;
}

uint32_t VH_CALL hostAddRef(void* self)
{
    return host(self)->counting([h = host(self)] { return uint32_t(++h->refs); });
}
uint32_t VH_CALL hostRelease(void* self)
{
    return host(self)->counting([h = host(self)] { return uint32_t(--h->refs); });
}

const ComponentHandlerVtbl cachingVtbl = {hostQuery, hostAddRef, hostRelease,
                                          hostBegin, hostPerform, hostEnd, hostRestart};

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
            if (!GetParam().lendsRunLoop) // it hears of the change at its next read
                c->vtbl->getParamNormalized(c, 0);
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

// The number of presets the bundle lists.
int presetCountOf(Factory* factory)
{
    Instance probe(factory);
    EXPECT_EQ(probe.initialize(), result::ok);
    const int presets = int(probe.programNames().size());
    EXPECT_TRUE(probe.teardown());
    return presets;
}

// What the controller reports for preset k in an instance that has heard of no other, and what that
// instance renders from `input` when one is given.
std::vector<std::pair<ParamID, double>> freshPreset(Factory* factory, int k, const Planar* input = nullptr,
                                                    Planar* sound = nullptr)
{
    Instance fresh(factory);
    EXPECT_EQ(fresh.initialize(), result::ok);
    CachingHost h;
    h.attach(fresh);
    fresh.controller->vtbl->setParamNormalized(fresh.controller, 999, fresh.presetNormalized(k));
    h.readAll();
    if (input != nullptr)
    {
        EXPECT_EQ(fresh.prepare(2, 44100.0, 512), result::ok);
        *sound = renderBlocks(fresh, *input);
    }
    EXPECT_TRUE(fresh.teardown());
    return h.values;
}

// The host's old copy of the effect's values written back to the controller.
void writeBack(CachingHost& h, Controller* c, const std::vector<std::pair<ParamID, double>>& old)
{
    h.locked([&] {
        for (const auto& [id, v] : old)
            if (id < 998)
                c->vtbl->setParamNormalized(c, id, v);
        return 0;
    });
}

// An instance prepared for stereo blocks of 512 frames at 44.1 kHz, with a caching host attached.
struct HostedInstance
{
    explicit HostedInstance(Factory* factory) : plugin(factory)
    {
        EXPECT_EQ(plugin.initialize(), result::ok);
        h.attach(plugin);
        EXPECT_EQ(plugin.prepare(2, 44100.0, 512), result::ok);
    }
    Instance plugin;
    CachingHost h;
    Controller* c = plugin.controller;
};

// The echo of a pick: the same preset change queued for the processor's next block.
void echoPick(Instance& plugin, CachingHost& h, int preset)
{
    const Planar silence(2, std::vector<float>(512));
    ParameterChanges echo;
    echo.add(999, plugin.presetNormalized(preset));
    renderBlocks(plugin, silence, &echo, &h);
}

// A host that picks a preset on the controller and queues the same change for the processor's next
// block, and whose copy of the values still holds those from before the pick until that block has
// run: reading a parameter in between writes its copy back to the controller. The pick must hold, the
// echo of it loading the preset as stored, and the host's copy must follow the values reported.
TEST(StalePresetWriteBack, ThePickHoldsAndThePresetKeepsItsValues)
{
    Module module(QUILTRA_VST3_BUNDLE);
    ASSERT_NE(module.factory(), nullptr) << module.error();
    const int presets = presetCountOf(module.factory());
    for (int k = 1; k < presets; ++k)
        for (bool stale : {true, false})
        {
            SCOPED_TRACE("preset " + std::to_string(k) + (stale ? ", written back" : ""));
            CachingHost reference;
            reference.values = freshPreset(module.factory(), k);
            for (bool again : {false, true}) // the second pick shows what the bank kept of the preset
            {
                HostedInstance hosted(module.factory());
                Instance& plugin = hosted.plugin;
                CachingHost& h = hosted.h;
                Controller* c = hosted.c;
                auto pick = [&](int preset, bool writtenBack) {
                    const std::vector<std::pair<ParamID, double>> old = h.values;
                    h.locked([&] { return c->vtbl->setParamNormalized(c, 999, plugin.presetNormalized(preset)); });
                    if (writtenBack)
                        writeBack(h, c, old);
                    echoPick(plugin, h, preset);
                };
                pick(k, stale);
                if (again)
                {
                    pick(0, false);
                    pick(k, false);
                }
                EXPECT_TRUE(reference.agreesWith(c));
                EXPECT_TRUE(h.agreesWith(c));
                EXPECT_TRUE(plugin.teardown());
            }
        }
}

// Two picks in quick succession on the controller (A, then B), the host's copy from before them
// written back, and the two echoes in consecutive blocks: both presets keep their values, and B is
// what the controller reports and what sounds.
TEST(StalePresetWriteBack, TwoQuickPicksKeepBothPresetsAndTheSecondSounds)
{
    Module module(QUILTRA_VST3_BUNDLE);
    ASSERT_NE(module.factory(), nullptr) << module.error();
    const int presets = presetCountOf(module.factory());
    ASSERT_GE(presets, 3);
    const Planar input = signal(8192);
    std::deque<CachingHost> fresh(static_cast<size_t>(presets));
    std::vector<Planar> sound(static_cast<size_t>(presets));
    for (int k = 1; k < presets; ++k)
        fresh[size_t(k)].values = freshPreset(module.factory(), k, &input, &sound[size_t(k)]);

    for (int b = 1; b < presets; ++b)
    {
        const int a = b == 1 ? presets - 1 : b - 1; // neither is the first preset, current at the start
        SCOPED_TRACE("presets " + std::to_string(a) + " then " + std::to_string(b));
        HostedInstance hosted(module.factory());
        Instance& plugin = hosted.plugin;
        CachingHost& h = hosted.h;
        Controller* c = hosted.c;
        const std::vector<std::pair<ParamID, double>> old = h.values;
        h.locked([&] {
            c->vtbl->setParamNormalized(c, 999, plugin.presetNormalized(a));
            return c->vtbl->setParamNormalized(c, 999, plugin.presetNormalized(b));
        });
        writeBack(h, c, old);
        echoPick(plugin, h, a);
        echoPick(plugin, h, b);
        EXPECT_TRUE(fresh[size_t(b)].agreesWith(c));
        EXPECT_TRUE(h.agreesWith(c));
        // From a reset, B renders as in the instance that only ever had B.
        plugin.stop();
        ASSERT_EQ(plugin.prepare(2, 44100.0, 512), result::ok);
        EXPECT_TRUE(sameBits(renderBlocks(plugin, input, nullptr, &h), sound[size_t(b)]));
        // Each preset picked again reports what it held.
        for (int k : {a, b})
        {
            h.locked([&] { return c->vtbl->setParamNormalized(c, 999, plugin.presetNormalized(k)); });
            echoPick(plugin, h, k);
            EXPECT_TRUE(fresh[size_t(k)].agreesWith(c)) << "preset " << k;
        }
        EXPECT_TRUE(plugin.teardown());
    }
}

// A host that lends no run loop (on Linux, Ardour 7 lends one only to a plug-in whose editor window it
// opens) and shows generic controls: it picks a preset and loads a state under a lock of its own, which
// restartComponent takes again. Its copy of the values follows what the blocks report; its controls
// move only on restartComponent, and only where the controller differs from that copy. Later, on its
// user-interface thread and outside that lock, it reads a value or a value's text to refresh a control.
// The restart must come then, once, on that thread, and the controls must show what the controller
// holds; a read on another thread delivers nothing.
TEST(HostWithoutRunLoop, AtItsNextReadTheControlsHearOfThePresetAndTheLoadedState)
{
    if (kWindows)
        GTEST_SKIP() << "the thread's own message queue delivers there; no host lends it";
    Module module(QUILTRA_VST3_BUNDLE);
    ASSERT_NE(module.factory(), nullptr) << module.error();
    const Planar silence(2, std::vector<float>(2048));
    enum class Read
    {
        value, // getParamNormalized
        plain, // normalizedParamToPlain of the host's copy
        text,  // getParamStringByValue of the host's copy
    };
    for (Read read : {Read::value, Read::plain, Read::text})
    {
        SCOPED_TRACE(read == Read::value ? "value" : read == Read::plain ? "plain" : "text");
        Instance plugin(module.factory());
        plugin.handler.runLoop = nullptr;
        ASSERT_EQ(plugin.initialize(), result::ok);
        CachingHost h;
        h.attach(plugin);
        Controller* c = plugin.controller;
        std::vector<std::pair<ParamID, double>> controls = h.values;
        h.duringRestart = [&] {
            for (size_t i = 0; i < controls.size(); ++i)
                if (const double now = c->vtbl->getParamNormalized(c, controls[i].first); now != h.values[i].second)
                    controls[i].second = now;
        };
        auto blocks = [&] { processBlocks(plugin, silence, nullptr, [&] { h.follow(plugin.outputChanges); }); };
        auto refresh = [&] {
            const auto [id, v] = h.values[2]; // the first of the effect's parameters
            u16char text[128] = {};
            if (read == Read::value)
                c->vtbl->getParamNormalized(c, id);
            else if (read == Read::plain)
                c->vtbl->normalizedParamToPlain(c, id, v);
            else
                c->vtbl->getParamStringByValue(c, id, v, text);
        };

        ASSERT_EQ(plugin.prepare(2, 44100.0, 512), result::ok);
        EXPECT_EQ(h.restartsBegun, 0);
        refresh();
        EXPECT_EQ(h.restartsBegun, 1) << "the latency change of the first set-up";
        const std::vector<std::pair<ParamID, double>> defaults = h.values;
        tresult saved = result::isFalse;
        const std::vector<uint8_t> state = plugin.saveState(&saved);
        ASSERT_EQ(saved, result::ok);

        // The pick, then blocks.
        EXPECT_EQ(h.locked([&] { return c->vtbl->setParamNormalized(c, 999, plugin.presetNormalized(1)); }),
                  result::ok);
        blocks();
        EXPECT_EQ(h.restartsBegun, 1);
        EXPECT_EQ(controls, defaults);
        std::thread([&] { refresh(); }).join();
        EXPECT_EQ(h.restartsBegun, 1) << "delivered on a thread that did not ask";
        refresh();
        EXPECT_EQ(h.restartsBegun, 2);
        EXPECT_EQ(h.reReads, 1);
        EXPECT_EQ(h.restartThread, std::this_thread::get_id());
        EXPECT_NE(controls, defaults);
        EXPECT_EQ(controls, h.values);
        EXPECT_TRUE(h.agreesWith(c));
        refresh();
        blocks();
        EXPECT_EQ(h.restartsBegun, 2) << "delivered twice";
        EXPECT_EQ(controls, h.values);

        // The state from before the pick.
        EXPECT_EQ(h.locked([&] { return plugin.loadState(state); }), result::ok);
        blocks();
        EXPECT_EQ(h.restartsBegun, 2);
        refresh();
        EXPECT_EQ(h.reReads, 2);
        EXPECT_EQ(controls, defaults);
        EXPECT_EQ(h.values, defaults);
        EXPECT_EQ(h.selfWaits, 0);
        EXPECT_TRUE(plugin.teardown());
        EXPECT_EQ(h.refs, 1);
    }
}

// A preset change, queued for the processor or picked on the controller, reaches the host in the
// output parameter changes within a few process calls, whatever threads the host makes its other
// calls on, with a handler or without: also where the restart that the report may wait for never
// reaches the host (the thread that asked has ended, or no handler hears it). Where the host's read
// delivers the restart in time (Linux, no loop lent, all on one thread), the restart comes first.
TEST(ValuesReport, GoesOutWithinAFewCallsWhateverThreadsTheHostUses)
{
    Module module(QUILTRA_VST3_BUNDLE);
    ASSERT_NE(module.factory(), nullptr) << module.error();
    constexpr int kPreset = 1;
    const std::vector<std::pair<ParamID, double>> preset = freshPreset(module.factory(), kPreset);
    const Planar silence(2, std::vector<float>(512));
    constexpr int kFewCalls = 10;
    constexpr int kCalls = 200;
    struct Case
    {
        const char* name;
        bool lendsLoop;
        bool handler;
        bool setupOnWorker; // setupProcessing on a thread that then ends
        bool pick;          // setParamNormalized(999) rather than a change in the first block's queue
        bool pickOnWorker;  // the pick on a thread that then ends
        bool reads;         // the test's thread reads every value after every block
    };
    const Case cases[] = {
        {"no loop, set-up on a thread that ends, the change queued", false, true, true, false, false, false},
        {"no loop, a pick on a thread that ends", false, true, false, true, true, false},
        {"no loop, set-up on a thread that ends, the change queued, reads on another", false, true, true, false,
         false, true},
        {"no handler, all on one thread", false, false, false, false, false, true},
        {"a loop lent, set-up on a thread that ends, the change queued", true, true, true, false, false, false},
        {"no loop, set-up, pick and reads on one thread", false, true, false, true, false, true},
    };
    for (const Case& t : cases)
    {
        SCOPED_TRACE(t.name);
        Instance plugin(module.factory());
        if (!t.lendsLoop)
            plugin.handler.runLoop = nullptr;
        ASSERT_EQ(plugin.initialize(t.handler), result::ok);
        Controller* c = plugin.controller;
        auto onWorker = [](bool worker, const std::function<void()>& call) {
            if (worker)
                std::thread(call).join();
            else
                call();
        };
        onWorker(t.setupOnWorker, [&] { EXPECT_EQ(plugin.prepare(2, 44100.0, 512), result::ok); });
        ParameterChanges queued;
        if (t.pick)
            onWorker(t.pickOnWorker, [&] { c->vtbl->setParamNormalized(c, 999, plugin.presetNormalized(kPreset)); });
        else
            queued.add(999, plugin.presetNormalized(kPreset));

        int reportedAt = -1, reports = 0, restartsBeforeReport = -1;
        std::vector<std::pair<ParamID, double>> reported;
        for (int call = 0; call < kCalls; ++call)
        {
            float* ins[2] = {const_cast<float*>(silence[0].data()), const_cast<float*>(silence[1].data())};
            float outs0[512], outs1[512];
            float* outs[2] = {outs0, outs1};
            ASSERT_EQ(plugin.process(ins, 2, outs, 2, 512, call == 0 ? &queued : nullptr), result::ok);
            if (!plugin.outputChanges.queues.empty())
            {
                ++reports;
                if (reportedAt < 0)
                {
                    reportedAt = call;
                    restartsBeforeReport = plugin.handler.restartCount(kParamValuesChanged);
                    for (const auto& q : plugin.outputChanges.queues)
                        if (q->id < 998 && !q->points.empty())
                            reported.emplace_back(q->id, q->points.back().second);
                }
            }
            if (t.reads)
                for (int i = 0; i < plugin.parameterCount(); ++i)
                    c->vtbl->getParamNormalized(c, plugin.parameterInfo(i).id);
            if (t.lendsLoop)
                plugin.runLoop.runTimers();
        }
        EXPECT_EQ(reports, 1) << "process calls with a report";
        EXPECT_GE(reportedAt, 0);
        EXPECT_LE(reportedAt, kFewCalls) << "the call that reported, counted from the change";
        std::vector<std::pair<ParamID, double>> expected;
        for (const auto& [id, v] : preset)
            if (id < 998)
                expected.emplace_back(id, v);
        std::sort(reported.begin(), reported.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(reported, expected);
        if (!kWindows && !t.lendsLoop && t.pick && !t.pickOnWorker)
        {
            EXPECT_EQ(restartsBeforeReport, 1) << "the values restart, before the report";
        }
        EXPECT_TRUE(plugin.teardown());
    }
}

// Two quick picks while the host processes, each followed by the host's write-back of its copy from
// before them, and the echoes in consecutive blocks: the second pick must not store the copy into
// the first preset, though the first pick still waits for its echo.
TEST(StalePresetWriteBack, EachPickWrittenBackKeepsTheFirstPreset)
{
    Module module(QUILTRA_VST3_BUNDLE);
    ASSERT_NE(module.factory(), nullptr) << module.error();
    const int presets = presetCountOf(module.factory());
    ASSERT_GE(presets, 10);
    std::deque<CachingHost> fresh(static_cast<size_t>(presets));
    for (int k = 0; k < presets; ++k)
        fresh[size_t(k)].values = freshPreset(module.factory(), k);
    const Planar silence(2, std::vector<float>(512));

    for (auto [a, b] : {std::pair{6, 1}, std::pair{9, 1}, std::pair{1, 2}, std::pair{5, 8}})
    {
        SCOPED_TRACE("presets " + std::to_string(a) + " then " + std::to_string(b));
        HostedInstance hosted(module.factory());
        Instance& plugin = hosted.plugin;
        CachingHost& h = hosted.h;
        Controller* c = hosted.c;
        renderBlocks(plugin, silence, nullptr, &h); // the host processes
        const std::vector<std::pair<ParamID, double>> old = h.values;
        for (int k : {a, b})
        {
            h.locked([&] { return c->vtbl->setParamNormalized(c, 999, plugin.presetNormalized(k)); });
            writeBack(h, c, old);
        }
        echoPick(plugin, h, a);
        echoPick(plugin, h, b);
        EXPECT_TRUE(fresh[size_t(b)].agreesWith(c));
        for (int k : {a, b, a})
        {
            h.locked([&] { return c->vtbl->setParamNormalized(c, 999, plugin.presetNormalized(k)); });
            echoPick(plugin, h, k);
            EXPECT_TRUE(fresh[size_t(k)].agreesWith(c)) << "preset " << k;
        }
        EXPECT_TRUE(plugin.teardown());
    }
}

// Two quick picks whose echoes come apart: the first pick's in the next block, the second's two
// blocks later (later than the two blocks in which an echo is awaited), and the user's edit in
// between. The edit was made on the second preset: it stays in the live values and goes into that
// preset, and the first preset keeps its values.
TEST(StalePresetWriteBack, AnEditBeforeALateEchoStaysWhereItWasMade)
{
    Module module(QUILTRA_VST3_BUNDLE);
    ASSERT_NE(module.factory(), nullptr) << module.error();
    const int presets = presetCountOf(module.factory());
    ASSERT_GE(presets, 10);
    constexpr int a = 6, b = 1;
    constexpr ParamID edited = 7; // a switch ("Saturation"): its values read back exactly
    CachingHost freshA, freshB;
    freshA.values = freshPreset(module.factory(), a);
    freshB.values = freshPreset(module.factory(), b);
    const Planar silence(2, std::vector<float>(512));

    HostedInstance hosted(module.factory());
    Instance& plugin = hosted.plugin;
    CachingHost& h = hosted.h;
    Controller* c = hosted.c;
    renderBlocks(plugin, silence, nullptr, &h); // the host processes
    for (int k : {a, b})
        h.locked([&] { return c->vtbl->setParamNormalized(c, 999, plugin.presetNormalized(k)); });
    echoPick(plugin, h, a);
    const double edit = freshB.values[2 + edited].second < 0.5 ? 1.0 : 0.0;
    h.locked([&] { return c->vtbl->setParamNormalized(c, edited, edit); });
    renderBlocks(plugin, silence, nullptr, &h);
    echoPick(plugin, h, b);

    EXPECT_EQ(c->vtbl->getParamNormalized(c, edited), edit);
    freshB.set(edited, edit);
    EXPECT_TRUE(freshB.agreesWith(c));
    for (auto [k, expected] : {std::pair{a, &freshA}, std::pair{b, &freshB}})
    {
        h.locked([&] { return c->vtbl->setParamNormalized(c, 999, plugin.presetNormalized(k)); });
        echoPick(plugin, h, k);
        EXPECT_TRUE(expected->agreesWith(c)) << "preset " << k;
    }
    EXPECT_TRUE(plugin.teardown());
}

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

// The threaded host: a user-interface thread that runs what the host's other threads hand it, fires the
// timers plug-ins register with the run loops it lends (Linux) and dispatches its message queue
// (Windows, where plug-ins set their timers on the thread themselves). By default timers fire outside
// the loop's lock, so that a timer may call into the host freely; one that another thread unregisters
// may therefore still be running. Some hosts hold the loop's lock (a recursive one) while timers run,
// theirs and the plug-ins', and take it in registerTimer and unregisterTimer: nothing in the interface
// forbids it.
class UiThread;

enum class TimerLock
{
    released, // timers run outside the loop's lock
    held,     // timers run under it
};

// The run loop as lent to one instance; the host deletes it once terminate has returned.
struct LentLoop
{
    const RunLoopVtbl* vtbl;
    std::atomic<int32_t> refs{1};
    UiThread* ui = nullptr;
    AfterDeletion afterDeletion;

    explicit LentLoop(UiThread* thread);
    void touch() { afterDeletion.touch(); }
};

const TimerHandlerVtbl* timerTable(void* handler) { return *static_cast<const TimerHandlerVtbl* const*>(handler); }

class UiThread
{
public:
    explicit UiThread(TimerLock timerLock = TimerLock::released) : _timerLock(timerLock), _thread([this] { loop(); }) {}
    ~UiThread()
    {
        {
            std::lock_guard<std::recursive_mutex> g(_lock);
            _quit = true;
        }
        _wake.notify_all();
        _thread.join();
        for (const Registered& r : _timers)
            timerTable(r.handler)->release(r.handler);
    }
    UiThread(const UiThread&) = delete;
    UiThread& operator=(const UiThread&) = delete;

    // Runs the task on this thread, after those handed over before it.
    std::future<void> post(std::function<void()> task) { return hand(std::move(task), false); }
    // The same as a timer of the host's own, run as the loop runs timers.
    std::future<void> postTimer(std::function<void()> task) { return hand(std::move(task), true); }

    tresult registerTimer(LentLoop* loop, void* handler)
    {
        ++_registerCalls;
        std::lock_guard<std::recursive_mutex> g(_lock);
        for (const Registered& r : _timers)
            if (r.handler == handler)
                return result::invalidArgument;
        timerTable(handler)->addRef(handler);
        _timers.push_back({loop, handler});
        _wake.notify_all();
        return result::ok;
    }

    tresult unregisterTimer(LentLoop* loop, void* handler)
    {
        std::lock_guard<std::recursive_mutex> g(_lock);
        for (auto it = _timers.begin(); it != _timers.end(); ++it)
            if (it->loop == loop && it->handler == handler)
            {
                _timers.erase(it);
                timerTable(handler)->release(handler);
                return result::ok;
            }
        return result::invalidArgument;
    }

    size_t timersOf(const LentLoop* loop)
    {
        std::lock_guard<std::recursive_mutex> g(_lock);
        return size_t(std::count_if(_timers.begin(), _timers.end(), [&](const Registered& r) { return r.loop == loop; }));
    }

    // Calls of registerTimer so far, counted before the loop's lock is taken.
    int registerCalls() const { return _registerCalls.load(); }

private:
    struct Registered
    {
        LentLoop* loop;
        void* handler;
    };
    struct Task
    {
        std::packaged_task<void()> work;
        bool timer;
    };

    std::future<void> hand(std::function<void()> task, bool timer)
    {
        std::packaged_task<void()> t(std::move(task));
        std::future<void> done = t.get_future();
        {
            std::lock_guard<std::recursive_mutex> g(_lock);
            _tasks.push_back({std::move(t), timer});
        }
        _wake.notify_all();
        return done;
    }

    void loop()
    {
        std::unique_lock<std::recursive_mutex> g(_lock);
        const bool held = _timerLock == TimerLock::held;
        while (!_quit)
        {
            if (!_tasks.empty())
            {
                Task task = std::move(_tasks.front());
                _tasks.pop_front();
                const bool locked = held && task.timer;
                if (!locked)
                    g.unlock();
                task.work();
                if (!locked)
                    g.lock();
                continue;
            }
            // Every registered timer, each time round: the loop does not keep to their periods.
            std::vector<void*> due;
            for (const Registered& r : _timers)
            {
                timerTable(r.handler)->addRef(r.handler);
                due.push_back(r.handler);
            }
            if (!held)
                g.unlock();
            for (void* t : due)
            {
                timerTable(t)->onTimer(t);
                timerTable(t)->release(t);
            }
            dispatchThreadMessages();
            if (!held)
                g.lock();
            if (_timers.empty() && _tasks.empty() && !_quit)
                _wake.wait_for(g, std::chrono::milliseconds(1));
            else if (_tasks.empty())
            {
                g.unlock();
                std::this_thread::yield();
                g.lock();
            }
        }
    }

    const TimerLock _timerLock;
    std::recursive_mutex _lock;
    std::condition_variable_any _wake;
    std::deque<Task> _tasks;
    std::vector<Registered> _timers;
    std::atomic<int> _registerCalls{0};
    bool _quit = false;
    std::thread _thread; // last: starts once the rest is made
};

LentLoop* lent(void* self) { return static_cast<LentLoop*>(self); }

tresult VH_CALL lentQuery(void* self, const char* iid, void** obj)
{
    return countedQuery<LentLoop>(self, iid, obj, iid::IRunLoop);
}
tresult VH_CALL lentRegisterEvents(void* self, void*, int)
{
    lent(self)->touch();
    return result::notImplemented;
}
tresult VH_CALL lentUnregisterEvents(void* self, void*)
{
    lent(self)->touch();
    return result::notImplemented;
}
tresult VH_CALL lentRegisterTimer(void* self, void* handler, uint64_t)
{
    lent(self)->touch();
    if (handler == nullptr)
        return result::invalidArgument;
    return lent(self)->ui->registerTimer(lent(self), handler);
}
tresult VH_CALL lentUnregisterTimer(void* self, void* handler)
{
    lent(self)->touch();
    return lent(self)->ui->unregisterTimer(lent(self), handler);
}

const RunLoopVtbl lentVtbl = {lentQuery, countedAddRef<LentLoop>, countedRelease<LentLoop>, lentRegisterEvents,
                              lentUnregisterEvents, lentRegisterTimer, lentUnregisterTimer};

LentLoop::LentLoop(UiThread* thread) : vtbl(&lentVtbl), ui(thread) {}

// What the host keeps of one instance: it outlives the instance, so that a late call is counted.
struct Hosted
{
    explicit Hosted(UiThread* ui) : loop(ui) {}
    CachingHost handler;
    LentLoop loop;
    HostApplication app;
    std::atomic<bool> terminating{false};
};

enum class Change
{
    preset, // setParamNormalized(999)
    state,  // the component's setState
};

enum class Timing
{
    atOnce,     // terminate as soon as the change has returned
    inFlight,   // terminate while the host is inside restartComponent on its user-interface thread
    concurrent, // terminate while the change itself runs on the user-interface thread
};

struct Race
{
    Change change;
    Timing timing;
    bool onUiThread;   // the change is made on the user-interface thread (else on the terminating one)
    bool handlerFirst; // setComponentHandler(nullptr) before terminate
};

std::vector<Race> races()
{
    std::vector<Race> out;
    for (Change change : {Change::preset, Change::state})
        for (Timing timing : {Timing::atOnce, Timing::inFlight, Timing::concurrent})
            for (bool onUi : {true, false})
                for (bool handlerFirst : {false, true})
                    // A thread without a message loop never runs a Windows timer set on it.
                    if (onUi || (timing != Timing::concurrent && !kWindows))
                        out.push_back({change, timing, onUi, handlerFirst});
    return out;
}

struct Tally
{
    std::atomic<int> refused{0}; // a host call the plug-in refused
    std::atomic<int> held{0};    // a host object still held, or a timer still registered, after terminate
    std::atomic<int> missed{0};  // no restart came to a host that waited for one
};

template <class Predicate>
bool waitUntil(Predicate done, std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done())
    {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    return true;
}

void terminateRacing(Factory* factory, UiThread& ui, const Race& race, Hosted& hosted, double presetValue,
                     const std::vector<uint8_t>& state, Tally& tally)
{
    Instance plugin(factory);
    if (!plugin.valid())
    {
        ++tally.refused;
        return;
    }
    CachingHost& h = hosted.handler;
    if (!kWindows)
        h.lentLoop = &hosted.loop;
    if (race.timing == Timing::inFlight)
        h.duringRestart = [&hosted] {
            waitUntil([&] { return hosted.terminating.load(); }, std::chrono::seconds(5));
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        };
    Component* component = plugin.component;
    Controller* controller = plugin.controller;
    if (component->vtbl->initialize(component, &hosted.app) != result::ok || h.attach(controller) != result::ok)
        ++tally.refused;

    auto change = [&] {
        tresult r = race.change == Change::preset
                        ? h.locked([&] { return controller->vtbl->setParamNormalized(controller, 999, presetValue); })
                        : h.locked([&] { return plugin.loadState(state); });
        if (r != result::ok)
            ++tally.refused;
    };
    std::future<void> changed;
    if (race.onUiThread)
    {
        changed = ui.post(change);
        if (race.timing != Timing::concurrent)
            changed.wait();
    }
    else
        change();
    if (race.timing == Timing::inFlight && !waitUntil([&] { return h.restartsBegun.load() > 0; }, std::chrono::seconds(5)))
        ++tally.missed;
    if (race.handlerFirst)
        h.locked([&] { return controller->vtbl->setComponentHandler(controller, nullptr); });

    hosted.terminating = true;
    component->vtbl->terminate(component);
    h.afterDeletion.deleted = true;
    hosted.loop.afterDeletion.deleted = true;
    if (h.refs != 1 || hosted.loop.refs != 1 || hosted.app.refs != 1 || ui.timersOf(&hosted.loop) != 0)
        ++tally.held;
    if (changed.valid())
        changed.wait();
}

// Thousands of instances: a preset chosen, or a state loaded, then terminate at once on another
// thread than the one that runs the host's timers, and the handler and run loop deleted as soon as
// terminate returns. Nothing may reach them after that, and terminate must not return while the host
// is still inside restartComponent.
TEST(ThreadedCachingHost, NothingReachesTheHostAfterTerminate)
{
    Module module(QUILTRA_VST3_BUNDLE);
    ASSERT_NE(module.factory(), nullptr) << module.error();
    Factory* factory = module.factory();
    double presetValue = 0.0;
    std::vector<uint8_t> state;
    {
        Instance probe(factory);
        ASSERT_EQ(probe.initialize(), result::ok);
        presetValue = probe.presetNormalized(3);
        probe.controller->vtbl->setParamNormalized(probe.controller, 999, presetValue);
        state = probe.saveState();
        EXPECT_TRUE(probe.teardown());
    }

    const std::vector<Race> kinds = races();
    // Fewer under Windows, where every timer waits out its period on the message loop.
    const int perLane = kWindows ? 80 : 1000;
    constexpr int kLanes = 3;
    std::deque<Hosted> hosted; // declared before the thread, so that it outlives every timer
    Tally tally;
    {
        UiThread ui;
        for (int i = 0; i < kLanes * perLane; ++i)
            hosted.emplace_back(&ui);
        std::vector<std::thread> lanes;
        for (int lane = 0; lane < kLanes; ++lane)
            lanes.emplace_back([&, lane] {
                for (int i = lane * perLane; i < (lane + 1) * perLane; ++i)
                    terminateRacing(factory, ui, kinds[size_t(i) % kinds.size()], hosted[size_t(i)], presetValue,
                                    state, tally);
            });
        for (std::thread& t : lanes)
            t.join();
    }

    int handlerLate = 0, loopLate = 0, selfWaits = 0;
    for (Hosted& h : hosted)
    {
        handlerLate += h.handler.afterDeletion.lateCalls.load();
        loopLate += h.loop.afterDeletion.lateCalls.load();
        selfWaits += h.handler.selfWaits;
    }
    EXPECT_EQ(handlerLate, 0) << "calls to a handler after terminate had returned, of " << hosted.size() << " instances";
    EXPECT_EQ(loopLate, 0) << "calls to a run loop after terminate had returned";
    EXPECT_EQ(tally.held.load(), 0) << "host objects held or timers left registered after terminate";
    EXPECT_EQ(tally.refused.load(), 0);
    EXPECT_EQ(tally.missed.load(), 0);
    EXPECT_EQ(selfWaits, 0);
}

// The same host with a run loop that holds its lock while timers run, its own and the plug-in's, and
// takes it in registerTimer and unregisterTimer. Were the plug-in to hold a lock of its own while it
// calls such a host, the loop's thread, calling into the instance from a timer, and another thread,
// calling into the same instance meanwhile, would wait for each other for ever. Every clash is made to
// happen, not left to chance, and runs under a watchdog: a deadlock fails the program rather than hang
// it. Under ThreadSanitizer the same clashes must leave no lock-order report.
enum class Clash
{
    hostTimer,     // the first request since initialize, while a timer of the host's own changes the preset
    reinitialized, // in restartComponent: terminate, initialize again and change the preset 50 ms later,
                   // while the user-interface thread changes it too
    lastRelease,   // in restartComponent: the host lets go of the instance without terminate
    newHandler,    // during a restart, the user-interface thread replaces the handler while it holds
                   // the lock under which the handler counts its references
};

std::string nameOf(Clash c)
{
    return c == Clash::hostTimer ? "HostTimerChangesThePreset"
           : c == Clash::reinitialized ? "ReinitializedInsideRestart"
           : c == Clash::lastRelease   ? "LastReleaseInsideRestart"
                                       : "HandlerReplacedDuringRestart";
}

void PrintTo(Clash c, std::ostream* os) { *os << nameOf(c); }

class LockingRunLoopTest : public ::testing::TestWithParam<Clash>
{
};

TEST_P(LockingRunLoopTest, NoLockOfThePlugInIsHeldWhileTheHostIsCalled)
{
    if (kWindows)
        GTEST_SKIP() << "plug-ins set their timers on the thread's message queue there, not on a lent loop";
    Module module(QUILTRA_VST3_BUNDLE);
    ASSERT_NE(module.factory(), nullptr) << module.error();
    std::unique_ptr<Hosted> hosted; // outlives the loop's thread, which may still hold a timer
    UiThread timers(TimerLock::held);
    hosted = std::make_unique<Hosted>(&timers);
    CachingHost& h = hosted->handler;
    h.lentLoop = &hosted->loop;
    auto plugin = std::make_unique<Instance>(module.factory());
    ASSERT_TRUE(plugin->valid());
    Component* component = plugin->component;
    Controller* controller = plugin->controller;
    const double presets[3] = {plugin->presetNormalized(1), plugin->presetNormalized(2), plugin->presetNormalized(3)};
    // The host calls in without a lock of its own here: the loop's lock is the only one of the host.
    auto attach = [&] {
        EXPECT_EQ(component->vtbl->initialize(component, &hosted->app), result::ok);
        EXPECT_EQ(controller->vtbl->setComponentHandler(controller, &h), result::ok);
    };
    auto choose = [&](int k) { EXPECT_EQ(controller->vtbl->setParamNormalized(controller, 999, presets[k]), result::ok); };
    using std::chrono::milliseconds;
    using std::chrono::seconds;

    {
        testsupport::Watchdog watchdog(nameOf(GetParam()));
        attach();
        const int registered = timers.registerCalls();
        std::atomic<bool> uiGo{false}, uiReturned{false}, once{false};
        // The loop's thread waits until the user-interface thread is inside its request, asking the
        // loop for a timer or back already, then calls into the same instance.
        auto thenChoose = [&](int k, int calls, milliseconds later) {
            waitUntil([&] { return timers.registerCalls() > calls || uiReturned.load(); }, seconds(10));
            std::this_thread::sleep_for(later);
            choose(k);
        };
        switch (GetParam())
        {
        case Clash::hostTimer:
        {
            std::future<void> hostTimer = timers.postTimer([&] {
                uiGo = true;
                thenChoose(1, registered, milliseconds(5));
            });
            EXPECT_TRUE(waitUntil([&] { return uiGo.load(); }, seconds(10)));
            choose(0);
            uiReturned = true;
            hostTimer.wait();
            EXPECT_TRUE(waitUntil([&] { return h.restartsBegun.load() > 0; }, seconds(10)));
            break;
        }
        case Clash::reinitialized:
            h.duringRestart = [&] {
                if (once.exchange(true))
                    return;
                component->vtbl->terminate(component);
                attach();
                const int calls = timers.registerCalls();
                uiGo = true;
                thenChoose(1, calls, milliseconds(50));
            };
            choose(0);
            EXPECT_TRUE(waitUntil([&] { return uiGo.load(); }, seconds(10)));
            choose(2);
            uiReturned = true;
            // What was asked after initialize reaches the host too.
            EXPECT_TRUE(waitUntil([&] { return h.restartsBegun.load() > 1; }, seconds(10)));
            break;
        case Clash::lastRelease:
            h.duringRestart = [&] {
                if (once.exchange(true))
                    return;
                h.controller = nullptr;
                plugin.reset();
                uiGo = true;
            };
            choose(0);
            EXPECT_TRUE(waitUntil([&] { return uiGo.load(); }, seconds(10)));
            break;
        case Clash::newHandler:
        {
            CachingHost next;
            h.refsUnderHostLock = true;
            // The restart waits, within reason, until the handler has been replaced under it.
            h.duringRestart = [&] { waitUntil([&] { return uiReturned.load(); }, seconds(2)); };
            {
                std::lock_guard<std::recursive_mutex> g(h.hostLock);
                const int calls = h.refCalls.load();
                choose(0);
                // Until the restart is on its way: the handler asked for a reference, or inside.
                EXPECT_TRUE(waitUntil([&] { return h.refCalls.load() > calls || h.restartsBegun.load() > 0; },
                                      seconds(10)));
                EXPECT_EQ(controller->vtbl->setComponentHandler(controller, &next), result::ok);
                uiReturned = true;
            }
            // The replaced handler gets its reference back once the restart has returned.
            EXPECT_TRUE(waitUntil([&] { return h.refs == 1; }, seconds(10))) << h.refs;
            EXPECT_EQ(controller->vtbl->setComponentHandler(controller, &h), result::ok);
            EXPECT_EQ(next.refs, 1);
            break;
        }
        }
        // Once the host has let go of the instance, nothing of the host's is held or registered.
        if (plugin != nullptr)
        {
            EXPECT_EQ(controller->vtbl->setComponentHandler(controller, nullptr), result::ok);
            EXPECT_EQ(component->vtbl->terminate(component), result::ok);
            plugin.reset();
        }
        EXPECT_TRUE(waitUntil([&] { return h.refs == 1 && hosted->loop.refs == 1 && timers.timersOf(&hosted->loop) == 0; },
                              seconds(10)))
            << "handler " << h.refs << ", run loop " << hosted->loop.refs << ", timers " << timers.timersOf(&hosted->loop);
        h.afterDeletion.deleted = true;
        hosted->loop.afterDeletion.deleted = true;
    }
    EXPECT_EQ(hosted->app.refs, 1);
    EXPECT_EQ(h.selfWaits, 0);
    // A few more rounds of the loop: nothing reaches the host's objects now.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(h.afterDeletion.lateCalls.load(), 0);
    EXPECT_EQ(hosted->loop.afterDeletion.lateCalls.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Clashes, LockingRunLoopTest,
                         ::testing::Values(Clash::hostTimer, Clash::reinitialized, Clash::lastRelease,
                                           Clash::newHandler),
                         [](const ::testing::TestParamInfo<Clash>& i) { return nameOf(i.param); });

} // namespace
} // namespace vh
