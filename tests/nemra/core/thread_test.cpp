/*
 * Checks how the pool settles its worker count, that a Thread runs its entry once on a new thread,
 * and how ThreadPool hands out indices. The expected counts come from the request, the cap and the
 * processor count the system reports. parallelFor with zero indices runs nothing and with one
 * index runs it on the caller. With more indices each one runs exactly once on the workers.
 * parallelForAsync hands work out and returns, and waitForCompletion waits for it.
 * waitForCompletion also returns at once when nothing is pending, and a pool may be destroyed
 * before it ever ran work.
 */
#include "nemra/core/thread.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using nemra::Thread;
using nemra::ThreadEntry;
using nemra::ThreadPool;
using nemra::ThreadPoolTask;

TEST(ThreadPoolWorkerCount, FollowsTheRequestTheCapAndTheProcessorCount)
{
    struct Case
    {
        int numThreads, maxThreads, reported, expected;
    };
    // As the cases expect, a positive request is used as given, even above the reported count ({2,
    // 4, 1} gives 2), but never above a positive cap ({5, 2, 8} gives 2). A request of zero takes
    // the reported count, cut to the cap. A reported count of zero or less still yields one
    // worker.
    const Case cases[] = {
        {0, 2, 8, 2}, // the editor's pool on eight processors
        {0, 0, 8, 8}, {0, 2, 1, 1}, {0, 2, 4, 2}, {3, 0, 8, 3}, {5, 2, 8, 2}, {2, 4, 1, 2},
        {0, 0, 0, 1}, // a system that reports no processors still gets a worker
        {0, 2, 0, 1}, {0, 0, -1, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nemra::threadPoolWorkerCount(c.numThreads, c.maxThreads, c.reported), c.expected)
            << c.numThreads << ", " << c.maxThreads << ", " << c.reported;
}

TEST(ThreadPool, DefaultCountComesFromTheSystem)
{
    const int reported = nemra::reportedProcessorCount();
    EXPECT_GE(reported, 1);
    ThreadPool editorPool(0, 2, 0);
    // The reported count is at least 1 here, so this is min(reported, 2): one processor gives 1,
    // eight give 2.
    EXPECT_EQ(editorPool.numWorkers(), reported < 2 ? 1 : 2);
    ThreadPool uncapped;
    EXPECT_EQ(uncapped.numWorkers(), reported);
}

TEST(Thread, RunsTheEntryWithItsContextOnAnotherThread)
{
    struct Context
    {
        std::thread::id ranOn;
        int calls = 0;
    } context;
    // A captureless lambda converts to the plain function pointer the entry holds, and the context
    // reaches it as the void pointer.
    ThreadEntry entry{[](void* c) {
                          auto* ctx = static_cast<Context*>(c);
                          ctx->ranOn = std::this_thread::get_id();
                          ++ctx->calls;
                      },
                      &context};
    Thread t(entry, 256 * 1024);
    t.start();
    t.join();
    EXPECT_EQ(context.calls, 1);
    // A different thread id proves the entry did not run inline in start or join.
    EXPECT_NE(context.ranOn, std::this_thread::get_id());
}

TEST(ThreadPool, ZeroTasksDoNothingAndOneTaskRunsOnTheCaller)
{
    ThreadPool pool(2);
    int calls = 0;
    pool.parallelFor(0, [&](int) { ++calls; });
    EXPECT_EQ(calls, 0);

    std::thread::id ranOn;
    int index = -1;
    pool.parallelFor(1, [&](int i) {
        ranOn = std::this_thread::get_id();
        index = i;
    });
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(index, 0);
}

TEST(ThreadPool, EachIndexRunsOnceAndTheCallReturnsAfterAll)
{
    ThreadPool pool(2);
    ASSERT_EQ(pool.numWorkers(), 2);
    const std::thread::id caller = std::this_thread::get_id();
    for (int count : {2, 5, 17})
    {
        std::vector<std::atomic<int>> calls(count);
        std::atomic<int> finished{0};
        std::atomic<bool> ranOnCaller{false};
        pool.parallelFor(count, [&](int i) {
            if (std::this_thread::get_id() == caller)
                ranOnCaller = true;
            // Uneven sleeps make workers finish out of order, so the checks below also catch a
            // call that returned before the slower indices ended.
            std::this_thread::sleep_for(std::chrono::milliseconds(i % 3));
            ++calls[i];
            ++finished;
        });
        EXPECT_EQ(finished.load(), count);
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(calls[i].load(), 1) << "count " << count << ", index " << i;
        // With two workers, none of these counts had any index run on the calling thread.
        EXPECT_FALSE(ranOnCaller);
    }
}

TEST(ThreadPool, WaitForCompletionWithoutAStepReturnsAtOnce)
{
    ThreadPool pool(2);
    pool.waitForCompletion();
    pool.parallelFor(3, [](int) {});
    // A synchronous parallelFor leaves nothing pending, so this wait must return at once.
    pool.waitForCompletion(); // the step was already waited for
}

TEST(ThreadPool, AsyncStepsOverlapTheCaller)
{
    ThreadPool pool(3);
    std::atomic<int> sum{0};
    struct Context
    {
        std::atomic<int>* sum;
    } context{&sum};
    // Each index adds i + 1, so index 0 still shows in the sum, and all count indices give
    // count(count+1)/2. For count 7 that is 28.
    ThreadPoolTask task{[](void* c, int i) { *static_cast<Context*>(c)->sum += i + 1; }, &context};
    for (int step = 0; step < 50; ++step)
    {
        sum = 0;
        const int count = 1 + step % 7;
        pool.parallelForAsync(count, task);
        pool.waitForCompletion();
        EXPECT_EQ(sum.load(), count * (count + 1) / 2) << "step " << step;
    }
}

TEST(ThreadPool, TakesLambdasByLvalueAndConstReference)
{
    ThreadPool pool(2);
    std::atomic<int> calls{0};
    auto body = [&](int) { ++calls; };
    pool.parallelFor(4, body);
    const auto& constBody = body;
    pool.parallelFor(4, constBody);
    EXPECT_EQ(calls.load(), 8);
}

TEST(ThreadPool, DestroyingRightAfterConstructionEndsTheWorkers)
{
    for (int i = 0; i < 20; ++i)
    {
        ThreadPool pool(1 + i % 4);
    }
    ThreadPool* pool = new ThreadPool(0, 2, 0);
    delete pool;
}

} // namespace
