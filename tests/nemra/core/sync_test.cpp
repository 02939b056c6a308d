#include "nemra/core/sync.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using nemra::ConditionVariable;
using nemra::UncheckedMutex;
using nemra::UncheckedSemaphore;
using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// tryLock from a thread of its own; the mutex is released again when taken.
bool tryLockFromAnotherThread(UncheckedMutex& m)
{
    bool taken = false;
    std::thread t([&] {
        taken = m.tryLock();
        if (taken)
            m.unlock();
    });
    t.join();
    return taken;
}

// Spins (with short sleeps) until the predicate holds, or a minute has passed: far longer than a busy
// machine can hold a thread up, so only a real fault ends it that way.
template <class P>
bool eventually(P predicate)
{
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!predicate())
    {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

TEST(UncheckedMutex, IsRecursiveAndExcludesOtherThreads)
{
    UncheckedMutex m;
    m.create();
    m.lock();
    m.lock();
    EXPECT_TRUE(m.tryLock()); // the holder may take it again...
    m.unlock();               // ...and unlocks as often
    EXPECT_FALSE(tryLockFromAnotherThread(m));
    m.unlock();
    EXPECT_FALSE(tryLockFromAnotherThread(m)); // still held once
    m.unlock();
    EXPECT_TRUE(tryLockFromAnotherThread(m));
}

TEST(UncheckedMutex, TryLockFromAnotherThreadDoesNotWait)
{
    UncheckedMutex m;
    m.create();
    m.lock();
    EXPECT_FALSE(tryLockFromAnotherThread(m)); // a waiting tryLock would never return while we hold it
    m.unlock();
}

TEST(UncheckedMutex, DestroyIsSafeWhenNeverCreatedOrTwice)
{
    UncheckedMutex never;
    never.destroy();
    EXPECT_FALSE(never.isCreated());

    UncheckedMutex m;
    m.create();
    EXPECT_TRUE(m.isCreated());
    m.destroy();
    m.destroy();
    EXPECT_FALSE(m.isCreated());
    EXPECT_EQ(m.systemHandle(), nullptr);
    m.create(); // usable again
    EXPECT_TRUE(m.tryLock());
    m.unlock();
}

TEST(UncheckedMutex, ExcludesConcurrentIncrements)
{
    UncheckedMutex m;
    m.create();
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i)
            {
                m.lock();
                ++counter;
                m.unlock();
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 80000);
}

TEST(UncheckedSemaphore, ZeroDurationPolls)
{
    UncheckedSemaphore s;
    s.create(0);
    EXPECT_FALSE(s.wait(0)); // nobody notifies: a wait that did not poll would never return
    s.notify();
    EXPECT_TRUE(s.wait(0));
    EXPECT_FALSE(s.wait(0));
}

TEST(UncheckedSemaphore, CountsFromTheInitialValue)
{
    UncheckedSemaphore s;
    s.create(3);
    s.wait();
    EXPECT_TRUE(s.wait(0));
    EXPECT_TRUE(s.wait(100000)); // 10 ms, a count is there
    EXPECT_FALSE(s.wait(0));
}

TEST(UncheckedSemaphore, TimedWaitTimesOut)
{
    UncheckedSemaphore s;
    s.create(0);
    const auto t0 = Clock::now();
    EXPECT_FALSE(s.wait(200000)); // 20 ms
    EXPECT_GE(millisecondsSince(t0), 10.0);
}

TEST(UncheckedSemaphore, NotifyFromAnotherThreadWakesTheWaiter)
{
    UncheckedSemaphore s;
    s.create(0);
    std::thread t([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        s.notify();
        s.notify();
    });
    s.wait();
    EXPECT_TRUE(s.wait(50000000)); // 5 s at most
    t.join();
}

TEST(UncheckedSemaphore, DestroyIsSafeWhenNeverCreatedOrTwice)
{
    UncheckedSemaphore never;
    never.destroy();
    UncheckedSemaphore s;
    s.create(1);
    s.destroy();
    s.destroy();
    EXPECT_FALSE(s.isCreated());
}

class ConditionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m.create();
        cv.create();
    }

    UncheckedMutex m;
    ConditionVariable cv;
};

TEST_F(ConditionTest, TimedWaitWithoutNotifyReturnsFalseWithTheMutexHeld)
{
    m.lock();
    const auto t0 = Clock::now();
    EXPECT_FALSE(cv.wait(m, 10));
    const double elapsed = millisecondsSince(t0);
    EXPECT_GE(elapsed, 5.0); // system timers may end a wait up to a tick early
    EXPECT_FALSE(tryLockFromAnotherThread(m));
    m.unlock();
    EXPECT_TRUE(tryLockFromAnotherThread(m));
}

TEST_F(ConditionTest, NotifyWithoutWaiterIsNotKept)
{
    cv.notifyOne();
    cv.notifyAll();
    m.lock();
    EXPECT_FALSE(cv.wait(m, 10));
    m.unlock();
}

TEST_F(ConditionTest, WaitReleasesTheMutexWhileWaiting)
{
    bool ready = false;
    std::thread t([&] {
        m.lock(); // only possible while the main thread waits
        ready = true;
        m.unlock();
        cv.notifyOne();
    });
    m.lock();
    while (!ready)
        cv.wait(m);
    m.unlock();
    t.join();
}

// Ends the process when a scope is not left in time: a stuck condition would otherwise hang the run.
class Watchdog
{
public:
    explicit Watchdog(int seconds)
        : _thread([this, seconds] {
              std::unique_lock<std::mutex> lock(_m);
              if (!_cv.wait_for(lock, std::chrono::seconds(seconds), [this] { return _done; }))
              {
                  std::fputs("watchdog: the condition variable is stuck\n", stderr);
                  std::abort();
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(_m);
            _done = true;
        }
        _cv.notify_one();
        _thread.join();
    }

private:
    std::mutex _m;
    std::condition_variable _cv;
    bool _done = false;
    std::thread _thread;
};

// Starts three waiters that each wait once (with a generous time-out, so a broken wake-up fails
// instead of hanging), and returns once all three are inside the wait.
struct ThreeWaiters
{
    UncheckedMutex& m;
    ConditionVariable& cv;
    int waiting = 0;
    std::atomic<int> woken{0};
    std::atomic<int> wokenByNotify{0};
    std::vector<std::thread> threads;

    ThreeWaiters(UncheckedMutex& m, ConditionVariable& cv) : m(m), cv(cv)
    {
        for (int i = 0; i < 3; ++i)
            threads.emplace_back([this] {
                this->m.lock();
                ++waiting;
                const bool notified = this->cv.wait(this->m, 60000);
                this->m.unlock();
                if (notified)
                    ++wokenByNotify;
                ++woken;
            });
        // A waiter counts itself under the mutex, which it releases only inside the wait.
        EXPECT_TRUE(eventually([&] {
            this->m.lock();
            const int n = waiting;
            this->m.unlock();
            return n == 3;
        }));
    }

    ~ThreeWaiters()
    {
        for (auto& t : threads)
            t.join();
    }
};

TEST_F(ConditionTest, NotifyAllWakesEveryWaiter)
{
    ThreeWaiters w(m, cv);
    cv.notifyAll();
    EXPECT_TRUE(eventually([&] { return w.woken == 3; }));
    EXPECT_EQ(w.wokenByNotify, 3);
}

TEST_F(ConditionTest, NotifyOneWakesExactlyOne)
{
    ThreeWaiters w(m, cv);
    cv.notifyOne();
    EXPECT_TRUE(eventually([&] { return w.woken >= 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(w.woken, 1);
    cv.notifyOne();
    EXPECT_TRUE(eventually([&] { return w.woken >= 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(w.woken, 2);
    cv.notifyAll();
    EXPECT_TRUE(eventually([&] { return w.woken == 3; }));
    EXPECT_EQ(w.wokenByNotify, 3);
}

// Waiters whose time-outs expire while wake-ups are being handed out must not leave the condition
// stuck (the gate closed for good) or holding stray wake-ups: later waits and notifies still work.
TEST_F(ConditionTest, TimeOutsRacingNotifiesLeaveItUsable)
{
    Watchdog watchdog(300);
    std::atomic<bool> stop{false};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 6; ++i)
        waiters.emplace_back([&] {
            while (!stop)
            {
                m.lock();
                cv.wait(m, 1);
                m.unlock();
            }
        });
    std::thread notifier([&] {
        for (int i = 0; !stop; ++i)
        {
            if (i % 4 == 0)
                cv.notifyAll();
            else
                cv.notifyOne();
            // Irregular gaps around the waiters' time-out, so that expiries and wake-ups overlap.
            const auto t0 = Clock::now();
            const auto gap = std::chrono::microseconds(50 + (i * 37) % 900);
            while (Clock::now() - t0 < gap)
            {
            }
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    stop = true;
    notifier.join();
    for (auto& t : waiters)
        t.join();

    ThreeWaiters w(m, cv);
    cv.notifyOne();
    EXPECT_TRUE(eventually([&] { return w.woken >= 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(w.woken, 1); // no stray wake-up left behind
    cv.notifyAll();
    EXPECT_TRUE(eventually([&] { return w.woken == 3; }));
    EXPECT_EQ(w.wokenByNotify, 3);
}

TEST(ConditionVariable, DestroyIsSafeWhenNeverCreatedOrTwice)
{
    ConditionVariable never;
    never.destroy();
    ConditionVariable cv;
    cv.create();
    EXPECT_TRUE(cv.isCreated());
    cv.destroy();
    cv.destroy();
    EXPECT_FALSE(cv.isCreated());
}

} // namespace
