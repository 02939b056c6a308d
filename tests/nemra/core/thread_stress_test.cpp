// Longer runs of the pool and the condition variable, for ThreadSanitizer and wine.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "nemra/core/sync.h"
#include "nemra/core/thread.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST(ThreadPoolStress, ManyStepsOfDisjointWork)
{
    nemra::ThreadPool pool(4);
    std::vector<int> slots(64);
    for (int step = 0; step < 3000; ++step)
    {
        const int count = step % 65; // 0 and 1 included
        for (int i = 0; i < count; ++i)
            slots[i] = -1;
        auto body = [&](int i) { slots[i] = step * 100 + i; };
        if (step % 3 == 0)
        {
            nemra::ThreadPoolTask task{[](void* c, int i) { (*static_cast<decltype(body)*>(c))(i); }, &body};
            pool.parallelForAsync(count, task);
            pool.waitForCompletion();
        }
        else
        {
            pool.parallelFor(count, body);
        }
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(slots[i], step * 100 + i) << "step " << step;
    }
}

TEST(ThreadPoolStress, PoolsMadeAndEndedWhileOthersWork)
{
    nemra::ThreadPool busy(2);
    std::atomic<bool> stop{false};
    std::atomic<long> tasks{0};
    std::thread driver([&] {
        while (!stop)
            busy.parallelFor(8, [&](int) { ++tasks; });
    });
    for (int i = 0; i < 100; ++i)
    {
        nemra::ThreadPool pool(1 + i % 3, 2);
        if (i % 2 == 0)
            pool.parallelFor(3, [&](int) { ++tasks; });
    }
    stop = true;
    driver.join();
    EXPECT_GT(tasks.load(), 0);
}

TEST(ConditionStress, TimeOutsAndNotifiesForTwoSeconds)
{
    nemra::UncheckedMutex m;
    m.create();
    nemra::ConditionVariable cv;
    cv.create();
    std::atomic<bool> stop{false};
    std::atomic<long> waits{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            while (!stop)
            {
                m.lock();
                cv.wait(m, 1);
                m.unlock();
                ++waits;
            }
        });
    for (int n = 0; n < 2; ++n)
        threads.emplace_back([&, n] {
            for (int i = n; !stop; ++i)
            {
                if (i % 4 == 0)
                    cv.notifyAll();
                else
                    cv.notifyOne();
                const auto t0 = Clock::now();
                const auto gap = std::chrono::microseconds(50 + (i * 37) % 900);
                while (Clock::now() - t0 < gap)
                {
                }
            }
        });
    // Progress must not stall: a condition stuck closed would stop every waiter. Each second, some
    // wait must have finished since the last look; a busy machine may take longer to show it, so only
    // a minute without any progress counts as stuck.
    long last = waits;
    for (int second = 0; second < 2; ++second)
    {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (waits == last && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (waits == last)
        {
            // The waiters cannot be joined any more: end the run loudly.
            std::fputs("no wait finished for a minute: the condition is stuck\n", stderr);
            std::abort();
        }
        last = waits;
    }
    stop = true;
    for (auto& t : threads)
        t.join();
}

} // namespace
