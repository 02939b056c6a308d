// What the host sees of the order of things: settings that a property listener makes on its way reach
// the render in the order they were made; every render notification registered for a whole pass hears
// that pass once, in the order of registration, whatever the host adds or removes meanwhile; and a
// listener is its procedure together with its user data.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "random.h"
#include "unit.h"

namespace {

using auhost::Host;
using auhost::Unit;
namespace scope = auhost::scope;

constexpr int16_t kAddListener = 10, kAddRenderNotify = 15, kRemoveRenderNotify = 16;
constexpr uint32_t kSampleRate = 2, kStreamFormat = 8, kMaximumFramesPerSlice = 14, kRenderCallback = 23;

// A unit with a stereo noise input, set up as a host does before it initialises.
struct NoiseUnit
{
    Unit unit{QUILTRA_AU_LIBRARY};
    auhost::PlanarSource source;

    bool open(uint32_t frames)
    {
        if (!unit.open())
            return false;
        testsupport::Lcg lcg(7);
        source.channels.assign(2, std::vector<float>(frames));
        for (auto& channel : source.channels)
            for (float& x : channel)
                x = lcg.bipolar() * 0.5f;
        return unit.set(kRenderCallback, scope::input, 0, source.callbackRecord()) == 0;
    }
    // The first block of `frames` frames, or an empty result when the render fails.
    std::vector<float> render(uint32_t frames)
    {
        std::vector<float> l(frames), r(frames);
        float* outs[2] = {l.data(), r.data()};
        if (unit.render(0, frames, outs, 2) != 0)
            return {};
        l.insert(l.end(), r.begin(), r.end());
        return l;
    }
};

// A listener of one property that sets others on the same thread, as a host that keeps its units in
// step does.
struct Follower
{
    Unit* unit = nullptr;
    std::function<void(Unit&)> action;
    int calls = 0;

    static void heard(void* refCon, void*, uint32_t, uint32_t, uint32_t)
    {
        auto* self = static_cast<Follower*>(refCon);
        if (self->calls++ == 0)
            self->action(*self->unit);
    }
};

struct FollowCase
{
    const char* name;
    uint32_t listenedTo;
    std::function<void(Unit&)> outerSet;    // what the host sets
    std::function<void(Unit&)> listenerSet; // what its listener then sets
    double rate;                            // what the unit then reports
    uint32_t maxFrames;
};

void PrintTo(const FollowCase& c, std::ostream* os) { *os << c.name; }

class AUSettingsFromListeners : public ::testing::TestWithParam<FollowCase>
{
};

TEST_P(AUSettingsFromListeners, TheRenderRunsOnTheSettingsTheUnitReports)
{
    const FollowCase& c = GetParam();
    NoiseUnit followed;
    ASSERT_TRUE(followed.open(c.maxFrames));
    Follower follower{&followed.unit, c.listenerSet};
    ASSERT_EQ(followed.unit.call(kAddListener, {c.listenedTo, Host::w(reinterpret_cast<void*>(&Follower::heard)),
                                                Host::w(&follower)}),
              0);
    c.outerSet(followed.unit);
    EXPECT_EQ(follower.calls, 1);
    double rate = 0.0;
    uint32_t maxFrames = 0;
    ASSERT_EQ(followed.unit.get(kSampleRate, scope::global, 0, rate), 0);
    ASSERT_EQ(followed.unit.get(kMaximumFramesPerSlice, scope::global, 0, maxFrames), 0);
    EXPECT_EQ(rate, c.rate);
    EXPECT_EQ(maxFrames, c.maxFrames);
    ASSERT_EQ(followed.unit.call(auhost::selector::initialize, {}), 0);

    // The same settings made directly, one by one.
    NoiseUnit direct;
    ASSERT_TRUE(direct.open(c.maxFrames));
    ASSERT_EQ(direct.unit.set(kSampleRate, scope::global, 0, c.rate), 0);
    ASSERT_EQ(direct.unit.set(kMaximumFramesPerSlice, scope::global, 0, c.maxFrames), 0);
    ASSERT_EQ(direct.unit.call(auhost::selector::initialize, {}), 0);

    const std::vector<float> heard = followed.render(c.maxFrames);
    ASSERT_FALSE(heard.empty()) << "a block of the reported maximum was refused";
    EXPECT_TRUE(heard == direct.render(c.maxFrames)) << "the render did not run at the reported settings";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AUSettingsFromListeners,
    ::testing::Values(
        FollowCase{"MaximumFramesSetByARateListener", kSampleRate,
                   [](Unit& u) { EXPECT_EQ(u.set(kSampleRate, scope::global, 0, 48000.0), 0); },
                   [](Unit& u) { EXPECT_EQ(u.set(kMaximumFramesPerSlice, scope::global, 0, 4096u), 0); }, 48000.0,
                   4096},
        FollowCase{"StreamFormatSetByAMaximumFramesListener", kMaximumFramesPerSlice,
                   [](Unit& u) { EXPECT_EQ(u.set(kMaximumFramesPerSlice, scope::global, 0, 2048u), 0); },
                   [](Unit& u) { EXPECT_EQ(u.set(kStreamFormat, scope::output, 0, Unit::format(2, 96000.0)), 0); },
                   96000.0, 2048}),
    [](const ::testing::TestParamInfo<FollowCase>& i) { return std::string(i.param.name); });

// Twelve render notifications, numbered in the order of registration. During the first pre-render,
// some of them change the list: from another thread (the host's) and on the render thread itself.
struct Notifications
{
    Unit* unit = nullptr;
    struct Entry
    {
        Notifications* owner;
        int number;
    };
    std::vector<Entry> entries; // stable: reserved before any is registered
    std::vector<std::pair<int, uint32_t>> log; // (number, flags) of every call, in order
    bool changed = false;

    static int32_t proc(void* refCon, uint32_t* flags, const auhost::AudioTimeStamp*, uint32_t, uint32_t,
                        auhost::AudioBufferList2*)
    {
        auto* e = static_cast<Entry*>(refCon);
        e->owner->log.push_back({e->number, *flags});
        if (*flags == 4 && !e->owner->changed)
            e->owner->during(e->number);
        return 0;
    }
    int32_t add(int number)
    {
        entries.push_back({this, number});
        return unit->call(kAddRenderNotify, {Host::w(reinterpret_cast<void*>(&proc)), Host::w(&entries.back())});
    }
    // The same pair once more.
    int32_t addAgain(int number)
    {
        return unit->call(kAddRenderNotify,
                          {Host::w(reinterpret_cast<void*>(&proc)), Host::w(&entries[static_cast<size_t>(number)])});
    }
    int32_t remove(int number)
    {
        return unit->call(kRemoveRenderNotify,
                          {Host::w(reinterpret_cast<void*>(&proc)), Host::w(&entries[static_cast<size_t>(number)])});
    }
    // The host's other thread does `what` while the render thread waits for it.
    static void onOtherThread(const std::function<void()>& what) { std::thread(what).join(); }

    void during(int number)
    {
        switch (number)
        {
        case 1: // the first is removed by the host's other thread; the last takes its place
            onOtherThread([this] { EXPECT_EQ(remove(0), 0); });
            break;
        case 3: // removes itself
            EXPECT_EQ(remove(3), 0);
            break;
        case 4: // another is added by the host's other thread
            onOtherThread([this] { EXPECT_EQ(add(12), 0); });
            break;
        case 5: // one not yet called is removed on the render thread
            EXPECT_EQ(remove(6), 0);
            changed = true;
            break;
        default:
            break;
        }
    }
};

std::vector<std::pair<int, uint32_t>> pass(std::initializer_list<int> pre, std::initializer_list<int> post)
{
    std::vector<std::pair<int, uint32_t>> calls;
    for (int n : pre)
        calls.push_back({n, 4});
    for (int n : post)
        calls.push_back({n, 8});
    return calls;
}

TEST(AURenderNotifications, EachRegisteredForAWholePassHearsItOnceInOrder)
{
    NoiseUnit u;
    ASSERT_TRUE(u.open(1024));
    Notifications n;
    n.unit = &u.unit;
    n.entries.reserve(13);
    for (int i = 0; i < 12; ++i)
        ASSERT_EQ(n.add(i), 0);
    std::vector<float> l(512), r(512);
    float* outs[2] = {l.data(), r.data()};

    ASSERT_EQ(u.unit.render(0, 512, outs, 2), 0);
    // 0 and 3 went after their pre-render, 6 before its own, 12 came during the pass.
    EXPECT_EQ(n.log, pass({0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11}, {1, 2, 4, 5, 7, 8, 9, 10, 11}));
    n.log.clear();
    ASSERT_EQ(u.unit.render(512, 512, outs, 2), 0);
    EXPECT_EQ(n.log, pass({1, 2, 4, 5, 7, 8, 9, 10, 11, 12}, {1, 2, 4, 5, 7, 8, 9, 10, 11, 12}));
}

// A pair registered three times among others: each removal takes the first equal pair of a list that
// closes its gaps with its last element, which decides where the ones left are heard.
TEST(AURenderNotifications, RemovingADuplicateTakesTheFirstOfTheSwappedList)
{
    NoiseUnit u;
    ASSERT_TRUE(u.open(1024));
    Notifications n;
    n.unit = &u.unit;
    n.changed = true; // none changes the list
    n.entries.reserve(3);
    ASSERT_EQ(n.add(0), 0);
    ASSERT_EQ(n.add(1), 0);
    ASSERT_EQ(n.addAgain(0), 0);
    ASSERT_EQ(n.add(2), 0);
    ASSERT_EQ(n.addAgain(0), 0);
    std::vector<float> l(512), r(512);
    float* outs[2] = {l.data(), r.data()};
    // The list 0 1 0 2 0 becomes 0' 1 0 2 (the last moved into the first's place), then 2 1 0.
    const std::vector<std::pair<int, uint32_t>> expected[] = {
        pass({0, 1, 0, 2, 0}, {0, 1, 0, 2, 0}), pass({1, 0, 2, 0}, {1, 0, 2, 0}), pass({1, 0, 2}, {1, 0, 2}),
        pass({1, 2}, {1, 2})};
    for (int round = 0; round < 4; ++round)
    {
        n.log.clear();
        ASSERT_EQ(u.unit.render(512.0 * round, 512, outs, 2), 0);
        EXPECT_EQ(n.log, expected[round]) << round;
        ASSERT_EQ(n.remove(0), 0);
    }
}

// More than a render keeps at hand at once: each still heard once a pass, in order.
TEST(AURenderNotifications, ManyAreHeardOnceInOrder)
{
    NoiseUnit u;
    ASSERT_TRUE(u.open(1024));
    Notifications n;
    n.unit = &u.unit;
    n.changed = true; // none changes the list
    n.entries.reserve(40);
    std::vector<int> all;
    for (int i = 0; i < 40; ++i)
    {
        ASSERT_EQ(n.add(i), 0);
        all.push_back(i);
    }
    std::vector<float> l(512), r(512);
    float* outs[2] = {l.data(), r.data()};
    for (int round = 0; round < 2; ++round)
    {
        n.log.clear();
        ASSERT_EQ(u.unit.render(512.0 * round, 512, outs, 2), 0);
        std::vector<std::pair<int, uint32_t>> expected;
        for (uint32_t flags : {4u, 8u})
            for (int i : all)
                expected.push_back({i, flags});
        EXPECT_EQ(n.log, expected);
    }
}

void countCall(void* refCon, void*, uint32_t, uint32_t, uint32_t)
{
    ++*static_cast<int*>(refCon);
}

// One procedure for two objects of the host, each with its own context: both hear the change, once.
// The same triple registered again is still one listener.
TEST(AUPropertyListeners, OneProcedureWithTwoContextsIsTwoListeners)
{
    Unit unit{QUILTRA_AU_LIBRARY};
    ASSERT_TRUE(unit.open());
    int first = 0, second = 0;
    const auto add = [&](int* context) {
        return unit.call(kAddListener,
                         {kMaximumFramesPerSlice, Host::w(reinterpret_cast<void*>(&countCall)), Host::w(context)});
    };
    ASSERT_EQ(add(&first), 0);
    ASSERT_EQ(add(&second), 0);
    ASSERT_EQ(add(&first), 0);
    ASSERT_EQ(unit.set(kMaximumFramesPerSlice, scope::global, 0, 2048u), 0);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
}

} // namespace
