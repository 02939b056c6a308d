/*
 * Tests SettingsQueue, a bounded queue of events and settings. tryPushEvent may refuse and count a
 * drop, while pushSettings never refuses. A settings message still waiting in the queue is
 * replaced in place by a newer one. drain pops with the non-waiting form until it fails and
 * returns the values in order.
 */
#include "nemra/core/settingsqueue.h"

#include <vector>

#include <gtest/gtest.h>

namespace nemra {
namespace {

// Settings carry a negative value, events a positive one.
struct Message
{
    int32_t value = 0;
};

std::vector<int32_t> drain(SettingsQueue<Message>& q)
{
    std::vector<int32_t> out;
    Message m;
    while (q.tryPopFront(m, false))
        out.push_back(m.value);
    return out;
}

TEST(SettingsQueue, WaitingSettingsTakeNewerOnesInTheirPlace)
{
    SettingsQueue<Message> q(8);
    q.tryPushEvent({1});
    q.pushSettings({-1});
    q.tryPushEvent({2});
    q.pushSettings({-2});
    q.pushSettings({-3});
    q.tryPushEvent({3});
    // -1 waits after 1, so -2 and then -3 overwrite it at that position, ahead of 2 and 3.
    EXPECT_EQ(drain(q), (std::vector<int32_t>{1, -3, 2, 3}));
    // Once taken, settings go to the back again.
    q.tryPushEvent({4});
    q.pushSettings({-4});
    // With no settings waiting, -4 is queued behind 4.
    EXPECT_EQ(drain(q), (std::vector<int32_t>{4, -4}));
    EXPECT_EQ(q.length(), 0u);
}

TEST(SettingsQueue, WhenFullEventsAreDroppedAndTheNewestSettingsStillArrive)
{
    for (bool settingsFirst : {false, true})
    {
        SettingsQueue<Message> q(4);
        if (settingsFirst)
            q.pushSettings({-1});
        int accepted = 0;
        for (int i = 1; i <= 10; ++i)
            accepted += q.tryPushEvent({i}) ? 1 : 0;
        // The last slot is the settings' own: events fill the rest.
        EXPECT_EQ(accepted, 3) << settingsFirst;
        EXPECT_EQ(q.droppedEvents(), 7u) << settingsFirst;
        for (int i = 2; i <= 1000; ++i)
            q.pushSettings({-i}); // never waits, never grows the queue
        EXPECT_EQ(q.length(), 4u);
        const std::vector<int32_t> got = drain(q);
        const std::vector<int32_t> expected =
            settingsFirst ? std::vector<int32_t>{-1000, 1, 2, 3} : std::vector<int32_t>{1, 2, 3, -1000};
        EXPECT_EQ(got, expected) << settingsFirst;
    }
}

TEST(SettingsQueue, EmptyQueueGivesNothing)
{
    SettingsQueue<Message> q(2);
    Message m{5};
    // Both forms return false on an empty queue and leave m unchanged.
    EXPECT_FALSE(q.tryPopFront(m, true));
    EXPECT_FALSE(q.tryPopFront(m, false));
    EXPECT_EQ(m.value, 5);
}

TEST(SettingsQueueDeathTest, CapacityBelowTwoStops)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A capacity of 1 must stop with a message containing "capacity".
    EXPECT_DEATH({ SettingsQueue<Message> q(1); }, "capacity");
}

} // namespace
} // namespace nemra
