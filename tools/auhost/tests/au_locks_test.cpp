// The unit calls its host (input sources, render notifications, property listeners) with no lock of
// its own held: a host whose procedure waits for another of its threads, which calls the same unit
// meanwhile, must not wait for ever. Each case runs under a watchdog, so that a deadlock fails the
// program rather than hang it.

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "unit.h"
#include "watchdog.h"

namespace {

using auhost::Host;
using auhost::Unit;
namespace scope = auhost::scope;

constexpr int16_t kAddListener = 10, kAddRenderNotify = 15, kRemoveRenderNotify = 16;
constexpr uint32_t kMaximumFramesPerSlice = 14, kSetRenderCallback = 23;

enum class Waiter
{
    source,   // the input's render callback, while the other thread sets a property
    notify,   // a render notification, while the other thread adds and removes one
    listener, // a property listener, while the other thread reads a property
};

struct Case
{
    const char* name;
    Waiter waiter;
};

// What the host's procedure does: once, it starts the host's other thread on the unit and waits for it.
struct HostSide
{
    Unit* unit = nullptr;
    Waiter waiter = Waiter::source;
    std::atomic<bool> once{false};
    std::atomic<int> otherDone{0};
    auhost::PlanarSource source;

    void waitForOtherThread()
    {
        if (once.exchange(true))
            return;
        std::thread other([this] {
            int32_t r = -1;
            uint32_t frames = 0;
            switch (waiter)
            {
            case Waiter::source:
                r = unit->set(kMaximumFramesPerSlice, scope::global, 0, 1024u);
                break;
            case Waiter::notify:
                r = unit->call(kAddRenderNotify, {Host::w(reinterpret_cast<void*>(&ignored)), 0});
                if (r == 0)
                    r = unit->call(kRemoveRenderNotify, {Host::w(reinterpret_cast<void*>(&ignored)), 0});
                break;
            case Waiter::listener:
                r = unit->get(kMaximumFramesPerSlice, scope::global, 0, frames);
                break;
            }
            if (r == 0)
                ++otherDone;
        });
        other.join();
    }

    static int32_t pull(void* refCon, uint32_t* flags, const auhost::AudioTimeStamp* t, uint32_t bus, uint32_t frames,
                        auhost::AudioBufferList2* list)
    {
        auto* self = static_cast<HostSide*>(refCon);
        if (self->waiter == Waiter::source)
            self->waitForOtherThread();
        return auhost::PlanarSource::callback(&self->source, flags, t, bus, frames, list);
    }
    static int32_t notified(void* refCon, uint32_t*, const auhost::AudioTimeStamp*, uint32_t, uint32_t,
                            auhost::AudioBufferList2*)
    {
        static_cast<HostSide*>(refCon)->waitForOtherThread();
        return 0;
    }
    static int32_t ignored(void*, uint32_t*, const auhost::AudioTimeStamp*, uint32_t, uint32_t, auhost::AudioBufferList2*)
    {
        return 0;
    }
    static void heard(void* refCon, void*, uint32_t, uint32_t, uint32_t)
    {
        static_cast<HostSide*>(refCon)->waitForOtherThread();
    }
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class AULocks : public ::testing::TestWithParam<Case>
{
};

TEST_P(AULocks, TheHostIsCalledWithoutALockOfTheUnit)
{
    Unit unit(QUILTRA_AU_LIBRARY);
    ASSERT_TRUE(unit.open());
    HostSide host;
    host.unit = &unit;
    host.waiter = GetParam().waiter;
    host.source.channels.assign(2, std::vector<float>(2048, 0.25f));
    const auhost::AURenderCallbackStruct input{&HostSide::pull, &host};
    ASSERT_EQ(unit.set(kSetRenderCallback, scope::input, 0, input), 0);
    if (host.waiter == Waiter::notify)
    {
        ASSERT_EQ(unit.call(kAddRenderNotify, {Host::w(reinterpret_cast<void*>(&HostSide::notified)), Host::w(&host)}), 0);
    }
    if (host.waiter == Waiter::listener)
    {
        ASSERT_EQ(unit.call(kAddListener, {kMaximumFramesPerSlice, Host::w(reinterpret_cast<void*>(&HostSide::heard)),
                                           Host::w(&host)}),
                  0);
    }
    std::vector<float> left(512), right(512);
    float* outputs[2] = {left.data(), right.data()};
    {
        testsupport::Watchdog watchdog(GetParam().name);
        if (host.waiter == Waiter::listener)
        {
            EXPECT_EQ(unit.set(kMaximumFramesPerSlice, scope::global, 0, 1024u), 0);
        }
        EXPECT_EQ(unit.render(0, 512, outputs, 2), 0);
        EXPECT_EQ(unit.render(512, 512, outputs, 2), 0);
    }
    EXPECT_EQ(host.otherDone.load(), 1);
    EXPECT_EQ(host.source.pulls, 2); // one pull per render
}

INSTANTIATE_TEST_SUITE_P(Procedures, AULocks,
                         ::testing::Values(Case{"SourceWhileAPropertyIsSet", Waiter::source},
                                           Case{"RenderNotificationWhileOneIsAdded", Waiter::notify},
                                           Case{"ListenerWhileAPropertyIsRead", Waiter::listener}),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

} // namespace
